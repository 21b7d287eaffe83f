/*
 * Drives a simulated patient account against the backend. `signIn` posts the account's password to
 * the Auth token endpoint and keeps the returned access token in the BackendClient and the user id
 * in `m_userId`. `logMeal` and `logWater` build rows that `insert` stamps with that user id and
 * today's local date before sending them as PostgREST inserts. `signIn` has to finish before any
 * log call, because `insert` reads `m_userId` and relies on the token already set on the client.
 */
#include "PatientSimulator.h"

#include "backend/PostgrestQuery.h"
#include "core/Clock.h"
#include "support/LocalBackend.h"

#include <QJsonArray>
#include <QJsonObject>

namespace sapor::test {

// `m_http` gets a reference to `m_transport`, which the header declares first, so the transport
// already exists when the client is built. The number is zero-padded to two digits, so 7 becomes
// "07".
PatientSimulator::PatientSimulator(BackendSettings settings, int patientNumber)
    : m_http(std::move(settings), m_transport),
      m_email(QStringLiteral("patient%1@altaviasapor.test").arg(patientNumber, 2, 10, QLatin1Char('0')))
{
}

QCoro::Task<void> PatientSimulator::signIn()
{
    BackendRequest request;
    request.method = "POST";
    request.path = QStringLiteral("auth/v1/token");
    request.query = {{QStringLiteral("grant_type"), QStringLiteral("password")}};
    QJsonObject credentials;
    credentials.insert(QStringLiteral("email"), m_email);
    credentials.insert(QStringLiteral("password"), seedSetting("SAPOR_DEMO_PASSWORD"));
    request.json = credentials;
    // Missing `access_token` or `user.id` fields read as empty strings rather than failing here.
    const QJsonObject session = (co_await m_http.call(request)).toObject();
    m_http.setAccessToken(session.value(QStringLiteral("access_token")).toString());
    m_userId = session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
}

QCoro::Task<QString> PatientSimulator::logMeal(QString mealType)
{
    QJsonObject row;
    row.insert(QStringLiteral("meal_type"), mealType);
    row.insert(QStringLiteral("calories"), 420);
    co_return co_await insert(QStringLiteral("food_logs"), row);
}

QCoro::Task<QString> PatientSimulator::logWater(double millilitres)
{
    QJsonObject row;
    row.insert(QStringLiteral("amount_ml"), millilitres);
    co_return co_await insert(QStringLiteral("water_logs"), row);
}

QCoro::Task<QString> PatientSimulator::insert(QString table, QJsonObject row)
{
    row.insert(QStringLiteral("client_id"), m_userId);
    // The date comes from `appClock()`, so a clock override in a test moves it. It is the local
    // calendar day written as yyyy-MM-dd.
    row.insert(QStringLiteral("logged_date"), appClock().now().toLocalTime().date().toString(Qt::ISODate));
    // Asking for the representation makes the server answer with the inserted rows, which is where
    // the id returned below comes from.
    const BackendRequest request =
        PostgrestQuery::insert(table, row).returning(PostgrestQuery::Returning::Representation).request();
    const QJsonValue answer = co_await m_http.call(request);
    co_return answer.toArray().first().toObject().value(QStringLiteral("id")).toString();
}

} // namespace sapor::test
