#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace sapor {

// A row the last pushes rejected (or a local failure no push can clear, when sticky).
struct PushFailure
{
    QString table;
    QString rowId; // "(unknown)" when the row had no id
    QString message;
    QDateTime at;
    bool sticky = false;
    std::optional<QString> subjectId; // the patient the row belongs to
};

// The in-memory list of push failures, newest first.
class PushFailureList : public QObject
{
    Q_OBJECT
public:
    static constexpr int CAP_PER_KIND = 50;

    using QObject::QObject;

    const QList<PushFailure>& entries() const { return m_entries; }

    // Replaces the row's previous entry; stickiness and a known subject carry over. Keeps the
    // CAP_PER_KIND newest sticky and the CAP_PER_KIND newest other entries.
    void record(PushFailure entry);
    // The table's entries that are not sticky.
    void clearTable(const QString& table);
    // Every entry, sticky or not.
    void clearAll();
    void remove(const QString& table, const QString& rowId);

Q_SIGNALS:
    void changed();

private:
    QList<PushFailure> m_entries;
};

// The process-wide list.
PushFailureList& pushFailures();

} // namespace sapor
