#pragma once

#include <QJsonArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace sapor {

struct MirrorTable;

// The patients of the user's relations: every client id once, in first-seen order, and those
// whose relation is active.
struct PracticeClients
{
    QStringList clientIds;
    QSet<QString> activeClientIds;

    // Takes in a page of relation rows.
    void add(const QJsonArray& relations);
};

// The ids in consecutive chunks of at most `size`.
QList<QStringList> chunksOf(const QStringList& ids, int size);

// One chunk of one patient-log table: the patients it reads, those of them whose logs a
// complete read may prune (the active ones), and its label in log lines.
struct LogChunk
{
    const MirrorTable* table = nullptr;
    QStringList clientIds;
    QStringList activeClientIds;
    QString label; // "food_logs chunk 2/3"
};

// Every patient-log table's chunks, table by table in registry order (anthropometry, food_logs,
// water_logs).
QList<LogChunk> patientLogChunks(const PracticeClients& clients, int chunkSize);

} // namespace sapor
