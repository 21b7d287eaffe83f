#pragma once

#include "HttpMessage.h"

#include <QByteArrayList>
#include <functional>

namespace sapor::gateway {

// Maps method + path to a handler. A pattern ending in "/*" matches every path below it and
// hands the handler the remainder; other patterns match exactly.
class Router
{
public:
    using Handler = std::function<HttpResponse(const HttpRequest& request, const QString& remainder)>;

    void add(QByteArrayList methods, QString pattern, Handler handler);

    // Never throws: HttpFailure becomes its response, anything else a 500.
    HttpResponse dispatch(const HttpRequest& request) const;

private:
    struct Route
    {
        QByteArrayList methods;
        QString pattern;
        Handler handler;
    };
    QList<Route> m_routes;
};

} // namespace sapor::gateway
