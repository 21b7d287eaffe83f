#pragma once

#include "store/LocalDatabase.h"
#include "support/TempDir.h"

#include <QStringList>
#include <QVariantMap>

namespace sapor::test {

// Collects every qDebug/qWarning line while alive.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const;
    // True when some line starts with the prefix.
    bool hasLineStartingWith(const QString& prefix) const;
};

// A meal plan tree: one plan, two days, a meal per day, two items per meal.
struct PlanTree
{
    QString planId;
    QStringList dayIds;
    QStringList mealIds;
    QStringList itemIds;
};

// Inserts rows into a fresh local database file; synced_at stays NULL unless given.
class StoreBuilder
{
public:
    explicit StoreBuilder(Database& db) : m_db(db) {}

    // Inserts one row; `values` maps column names to values.
    void insert(const QString& table, const QVariantMap& values);
    PlanTree planTree(const QVariantMap& planValues = {});
    QString relation(const QVariantMap& values = {});
    QString profile(const QVariantMap& values = {});
    QString food(const QVariantMap& values = {});

private:
    Database& m_db;
};

// A temporary mealwright.db, opened and initialised.
struct StoreFile
{
    TempDir dir;
    LocalDatabase local{dir.path(QStringLiteral("mealwright.db"))};

    StoreFile();
    Database& db() { return local.database(); }
    StoreBuilder build() { return StoreBuilder(db()); }
};

} // namespace sapor::test
