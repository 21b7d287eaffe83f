/*
 * Maps addresses to screens. resolveRoute reduces an address to its path with pathOnly and looks
 * it up in the signed-in table or the short signed-out set. Unknown paths fall back to the
 * dashboard or the login page. Router holds the current route and emits it through show whenever
 * navigation or a sign-in change replaces it.
 */
#include "ui/shell/Routes.h"

#include <QRegularExpression>
#include <QUrlQuery>
#include <optional>

namespace sapor {

namespace {

QString pathOnly(const QString& address)
{
    QString path = address.trimmed();
    const qsizetype cut = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0)
        path.truncate(cut);
    // One trailing slash is dropped except on the root, so "/patients/?x=1" gives "/patients" and
    // "/" stays "/".
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

std::optional<Route> signedInRoute(const QString& path)
{
    static const QHash<QString, Screen> fixed = {
        {QStringLiteral("/"), Screen::Dashboard},
        {QStringLiteral("/patients"), Screen::Patients},
        {QStringLiteral("/meal-plans"), Screen::MealPlans},
        {QStringLiteral("/meal-plans/new"), Screen::MealPlanNew},
        {QStringLiteral("/foods"), Screen::Foods},
        {QStringLiteral("/settings"), Screen::Settings},
    };
    // Exact paths are tried first, so "/meal-plans/new" is the new-plan screen and never an edit
    // of a plan with the id "new".
    if (const auto found = fixed.constFind(path); found != fixed.constEnd())
        return Route{path, *found, {}};
    const QStringList parts = path.split(u'/');
    // "/patients/7" splits into "", "patients" and "7"; deeper paths or an empty id match nothing.
    if (parts.size() == 3 && parts[0].isEmpty() && !parts[2].isEmpty()) {
        if (parts[1] == QLatin1String("patients"))
            return Route{path, Screen::PatientDetail, {{QStringLiteral("patientId"), parts[2]}}};
        if (parts[1] == QLatin1String("meal-plans"))
            return Route{path, Screen::MealPlanEdit, {{QStringLiteral("planId"), parts[2]}}};
    }
    return std::nullopt;
}

// The `client` value of the address's query, decoded; empty when absent.
QString clientQueryValue(const QString& address)
{
    const qsizetype start = address.indexOf(u'?');
    if (start < 0)
        return {};
    QString query = address.mid(start + 1);
    if (const qsizetype fragment = query.indexOf(u'#'); fragment >= 0)
        query.truncate(fragment);
    // "/meal-plans/new?client=a%20b#x" gives "a b".
    return QUrlQuery(query).queryItemValue(QStringLiteral("client"), QUrl::FullyDecoded).trimmed();
}

} // namespace

bool isInAppPath(const QString& address)
{
    return address.startsWith(u'/') && !address.startsWith(QLatin1String("//"));
}

Route resolveRoute(const QString& address, bool signedIn)
{
    const QString path = pathOnly(address);
    if (signedIn) {
        Route route = signedInRoute(path).value_or(Route{QStringLiteral("/"), Screen::Dashboard, {}});
        // Only the new-plan screen keeps the client value.
        if (const QString client = clientQueryValue(address); route.screen == Screen::MealPlanNew && !client.isEmpty())
            route.params.insert(QStringLiteral("client"), client);
        return route;
    }
    if (path == QLatin1String("/register"))
        return Route{path, Screen::Register, {}};
    return Route{QStringLiteral("/login"), Screen::Login, {}};
}

Router::Router(QObject* parent)
    : QObject(parent)
    , m_current(resolveRoute(QStringLiteral("/login"), false))
{
}

void Router::navigate(const QString& path)
{
    show(resolveRoute(path, m_signedIn));
}

void Router::setSignedIn(bool signedIn)
{
    // An unchanged state emits nothing.
    if (signedIn == m_signedIn)
        return;
    m_signedIn = signedIn;
    // The stored path has no query, so a client value is not carried over. "/register" re-resolved
    // after signing in becomes the dashboard at "/".
    show(resolveRoute(m_current.path, signedIn));
}

void Router::show(const Route& route)
{
    m_current = route;
    // This emits even for an unchanged route; ScreenHost decides whether to rebuild.
    Q_EMIT routeChanged(route);
}

} // namespace sapor
