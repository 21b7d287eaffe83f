/*
 * Keeps routes in the order they were added and answers each request with the first route whose
 * pattern and method both fit, turning any exception from a handler into a response. A path that
 * fits some pattern but no method gets 405; a path that fits none gets 404.
 */
#include "Router.h"

#include <QDebug>

namespace sapor::gateway {

void Router::add(QByteArrayList methods, QString pattern, Handler handler)
{
    m_routes.append({std::move(methods), std::move(pattern), std::move(handler)});
}

HttpResponse Router::dispatch(const HttpRequest& request) const
{
    bool pathKnown = false;
    for (const Route& route : m_routes) {
        QString remainder;
        if (route.pattern.endsWith(QStringLiteral("/*"))) {
            const QString base = route.pattern.chopped(1);
            if (!request.path.startsWith(base) || request.path.size() == base.size())
                continue;
            remainder = request.path.mid(base.size());
        } else if (request.path != route.pattern) {
            continue;
        }
        pathKnown = true;
        if (!route.methods.contains(request.method))
            continue;
        try {
            return route.handler(request, remainder);
        } catch (const HttpFailure& failure) {
            return failure.response;
        } catch (const std::exception& error) {
            qWarning().noquote() << "[gateway] unexpected failure on" << request.path << ':' << error.what();
            return gatewayError(500, QStringLiteral("internal error"));
        }
    }
    return pathKnown ? gatewayError(405, QStringLiteral("method not allowed"))
                     : gatewayError(404, QStringLiteral("no route matched with those values"));
}

} // namespace sapor::gateway
