/*
 * Keeps the process-wide list of push failures, emitting changed after each call that altered it.
 */
#include "sync/PushFailures.h"

namespace sapor {

void PushFailureList::record(PushFailure entry)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const PushFailure& previous = m_entries.at(i);
        // An older entry for the same row is removed, after passing its stickiness and any known
        // subject to the new one.
        if (previous.table == entry.table && previous.rowId == entry.rowId) {
            entry.sticky = entry.sticky || previous.sticky;
            if (!entry.subjectId)
                entry.subjectId = previous.subjectId;
            m_entries.removeAt(i);
            break;
        }
    }
    m_entries.prepend(std::move(entry));
    int sticky = 0;
    int other = 0;
    // Counting from the newest, each kind keeps its first 50 entries; the 51st sticky and 51st
    // other entry onward are dropped.
    m_entries.removeIf([&](const PushFailure& failure) {
        return ++(failure.sticky ? sticky : other) > CAP_PER_KIND;
    });
    Q_EMIT changed();
}

void PushFailureList::clearTable(const QString& table)
{
    // Sticky entries survive a table clear; only clearAll or remove drops them.
    if (m_entries.removeIf([&](const PushFailure& f) { return f.table == table && !f.sticky; }) > 0)
        Q_EMIT changed();
}

void PushFailureList::clearAll()
{
    if (m_entries.isEmpty())
        return;
    m_entries.clear();
    Q_EMIT changed();
}

void PushFailureList::remove(const QString& table, const QString& rowId)
{
    if (m_entries.removeIf([&](const PushFailure& f) { return f.table == table && f.rowId == rowId; }) > 0)
        Q_EMIT changed();
}

PushFailureList& pushFailures()
{
    static PushFailureList list;
    return list;
}

} // namespace sapor
