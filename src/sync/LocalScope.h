#pragma once

#include "store/Database.h"
#include "sync/ServerIds.h"
#include "sync/TreePrune.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace sapor {

struct MirrorTable;

// Reads the local side of the pull's reconciles on the logic thread, in slices, letting the event
// loop run between slices so the window stays responsive: a scope can hold a patient chunk's
// year of logs.
class LocalScope
{
public:
    static constexpr int SLICE = 500;
    static constexpr qint64 SLICE_MS = 16; // the longest the event loop waits

    explicit LocalScope(Database& database) : m_db(database) { m_sinceBreath.start(); }

    // The unprotected rows of the user's relations that the server did not return.
    QCoro::Task<QStringList> relationsMissingFrom(const ServerIds& returned, QString userId);
    // The unprotected logs of the table of these patients that the server did not return.
    QCoro::Task<QStringList> logsMissingFrom(const ServerIds& returned, const MirrorTable& table, QStringList clientIds);
    // The user's plans and all their days, meals and items.
    QCoro::Task<LocalTree> mealPlanTree(QString userId);

private:
    using SliceTaker = std::function<void(const QList<Row>&)>;

    // Runs the select in slices ordered by idColumn, handing each slice to `take`. The statements
    // steer SQLite onto the id index (a unary + on other filters, CROSS JOIN for the order), so a
    // slice walks the table in id order instead of sorting the whole scope each time.
    QCoro::Task<void> forEachSlice(QString sql, QString idColumn, QVariantList params, SliceTaker take);
    QCoro::Task<QStringList> missingFrom(const ServerIds& returned, QString sql, QVariantList params);
    QCoro::Task<QList<LocalChild>> children(QString sql, QString idColumn, QString userId);

    Database& m_db;
    QElapsedTimer m_sinceBreath;
};

} // namespace sapor
