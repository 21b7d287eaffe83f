/*
 * Wraps a SyncLocalStore so that writes reach it only while the WriteGate is open. Reads always
 * pass through. When the gate is closed, clearing, hard deletes, dead-lettering and queue removal
 * do nothing. The two attempt-marking calls, which return a count, throw AppError instead.
 */
#include "sync/WriteGate.h"

#include "core/AppError.h"

namespace sapor {

void GatedLocalStore::throwWhenClosed() const
{
    if (!m_gate.isOpen())
        throw AppError(QStringLiteral("sync stopped; local writes refused"));
}

void GatedLocalStore::clearPendingSync(const QString& table, const QString& id)
{
    if (m_gate.isOpen())
        m_inner.clearPendingSync(table, id);
}

void GatedLocalStore::hardDeleteRow(const QString& table, const QString& id)
{
    if (m_gate.isOpen())
        m_inner.hardDeleteRow(table, id);
}

int GatedLocalStore::markRowAttempt(const QString& table, const QString& id)
{
    // Throws before the inner store is called, so no attempt is recorded once the gate is closed.
    throwWhenClosed();
    return m_inner.markRowAttempt(table, id);
}

void GatedLocalStore::deadLetterRow(const QString& table, const QString& id, const QString& error)
{
    if (m_gate.isOpen())
        m_inner.deadLetterRow(table, id, error);
}

void GatedLocalStore::removeQueuedRpc(const QString& id)
{
    if (m_gate.isOpen())
        m_inner.removeQueuedRpc(id);
}

int GatedLocalStore::markRpcAttempt(const QString& id)
{
    throwWhenClosed();
    return m_inner.markRpcAttempt(id);
}

void GatedLocalStore::deadLetterRpc(const QString& id, const QString& error)
{
    if (m_gate.isOpen())
        m_inner.deadLetterRpc(id, error);
}

} // namespace sapor
