/*
 * Keeps the open patient's measurement history and its body metrics in a State and emits changed
 * after every update. Each public operation runs setLoading, does its work, then reload, which
 * reads the rows, recomputes the metrics and clears the loading flag; any exception goes through
 * fail, which records a friendly message and rethrows. The store is reachable process-wide once
 * installAnthropometryStore has been called.
 */
#include "domain/anthropometry/AnthropometryStore.h"

#include "backend/ErrorRules.h"
#include "core/AppError.h"
#include "core/Clock.h"
#include "core/Uuid.h"
#include "domain/anthropometry/MeasurementColumns.h"
#include "store/Database.h"
#include "store/LocalDatabase.h"
#include "store/LocalWrite.h"

namespace sapor {

namespace {

const QString table = QStringLiteral("anthropometry");

AnthropometryStore* processStore = nullptr;

} // namespace

AnthropometryStore::AnthropometryStore(LocalDatabase& local, QObject* parent) : QObject(parent), m_local(local) {}

QList<MeasurementRecord> AnthropometryStore::readHistory(const QString& clientId)
{
    // Of two measurements at the same instant, the one written later counts as newer.
    const QList<Row> rows = m_local.database().query(
        QStringLiteral("SELECT %1 FROM anthropometry WHERE client_id = ? AND deleted_at IS NULL "
                       "ORDER BY measured_at DESC, rowid DESC")
            .arg(measurementColumnList()),
        {clientId});
    QList<MeasurementRecord> measurements;
    measurements.reserve(rows.size());
    for (const Row& row : rows)
        measurements.append(measurementFromRow(row));
    return measurements;
}

void AnthropometryStore::setLoading()
{
    m_state.isLoading = true;
    m_state.error.reset();
    Q_EMIT changed();
}

void AnthropometryStore::fail(const std::exception& error)
{
    m_state.error = friendlyErrorMessage(error);
    m_state.isLoading = false;
    Q_EMIT changed();
    // A bare throw rethrows the exception being handled, so fail must only be called from inside a
    // catch block.
    throw;
}

void AnthropometryStore::reload(const QString& clientId)
{
    const quint64 request = ++m_state.historyRequestId;
    QList<MeasurementRecord> measurements = readHistory(clientId);
    // A later reload bumped the counter meanwhile, so this older result is dropped and the loading
    // flag is left for the newer one.
    if (request != m_state.historyRequestId)
        return;
    // Metrics are computed before the list is moved into the state.
    m_state.metrics = bodyMetrics(measurements, appClock().now());
    m_state.measurements = std::move(measurements);
    m_state.isLoading = false;
    Q_EMIT changed();
}

void AnthropometryStore::getHistory(const QString& clientId)
{
    setLoading();
    try {
        reload(clientId);
    } catch (const std::exception& error) {
        fail(error);
    }
}

QString AnthropometryStore::addMeasurement(MeasurementRecord record)
{
    setLoading();
    try {
        // Rejected before anything is written; the reload afterwards needs the client to re-read
        // its history.
        if (record.client_id.isEmpty())
            throw AppError(QStringLiteral("a measurement needs its client"));
        if (record.id.isEmpty())
            record.id = newUuid();
        LocalWrite(m_local).insert(table, measurementRow(record));
        reload(record.client_id);
    } catch (const std::exception& error) {
        fail(error);
    }
    // Reached only on success, since fail never returns.
    return record.id;
}

void AnthropometryStore::deleteMeasurement(const QString& id, const QString& clientId)
{
    setLoading();
    try {
        // A missing row only warns; the history is still reloaded.
        if (!LocalWrite(m_local).tombstone(table, id))
            qWarning().noquote() << "[anthropometry] no measurement to delete:" << id;
        reload(clientId);
    } catch (const std::exception& error) {
        fail(error);
    }
}

void AnthropometryStore::reset()
{
    // Also returns historyRequestId to zero.
    m_state = initialAnthropometryState;
    Q_EMIT changed();
}

AnthropometryStore& useAnthropometryStore()
{
    Q_ASSERT_X(processStore, "useAnthropometryStore", "the application installs the anthropometry store at start-up");
    return *processStore;
}

void installAnthropometryStore(AnthropometryStore* store)
{
    processStore = store;
}

} // namespace sapor
