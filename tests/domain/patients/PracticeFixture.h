#pragma once

#include "i18n/QStringPrinter.h"
#include "store/StoreFixture.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QVariantMap>

namespace sapor::test {

// The day every patients test runs on; "now" is its local noon.
inline const QDate kFixtureToday(2025, 3, 15);
QDateTime fixtureNow();
// yyyy-mm-dd of the day that many days before the fixture's today (negative: ahead).
QString daysAgo(int days);
// Seconds since the epoch of local noon that many days before today.
qint64 noonSecondsDaysAgo(int days);

inline const QString kProfessionalId = QStringLiteral("pro-1");

// The patient built by monthOfLogs.
struct FixturePatient
{
    QString clientId;
    QString relationId;
    QString planId;
};

// Rows of one nutritionist's practice in a local mirror, relative to the fixture's today.
class PracticeBuilder
{
public:
    explicit PracticeBuilder(Database& db) : m_db(db), m_rows(db) {}

    // A client profile and its nutrition relation with pro-1; returns the client id.
    QString patient(const QString& fullName, const QVariantMap& relationValues = {});
    // An active plan with daily targets (and its tree of days, meals and items); returns its id.
    QString plan(const QString& clientId, const QVariantMap& values = {});
    // Three food logs (breakfast, lunch, dinner) on each of the days.
    void foodLogs(const QString& clientId, const QList<int>& daysBack);
    void waterLog(const QString& clientId, int daysBack, double amountMl, bool undone = false);
    QString measurement(const QString& clientId, int daysBack, const QVariantMap& values = {});

    // Goal "lose"; an active plan (2000 kcal, 2500 ml of water) ending in 5 days; food logs
    // from 29 to 3 days ago; 1000 ml of water a day over the month; measurements 70 and 40
    // days ago with body fat rising 0.6 points.
    FixturePatient monthOfLogs(const QString& fullName = QStringLiteral("Ana López"));

private:
    Database& m_db;
    StoreBuilder m_rows;
};

// A SQLite statement that fails on one table while alive ("INSERT", "UPDATE" or "DELETE"), the way
// a full disk or a locked file would.
class FailingStatement
{
public:
    FailingStatement(Database& db, const QString& action, const QString& table);
    ~FailingStatement();
    FailingStatement(const FailingStatement&) = delete;
    FailingStatement& operator=(const FailingStatement&) = delete;

private:
    Database& m_db;
};

} // namespace sapor::test
