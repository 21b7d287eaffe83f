/*
 * Gathers the practice's patients and splits them into chunks for reading patient logs.
 * PracticeClients takes in relation rows page by page, and patientLogChunks pairs each table
 * pruned by patient chunk with every chunk, keeping per chunk its active patients.
 */
#include "sync/PatientChunks.h"

#include "core/SyncTables.h"

#include <QJsonObject>

namespace sapor {

void PracticeClients::add(const QJsonArray& relations)
{
    for (const QJsonValue& value : relations) {
        const QJsonObject row = value.toObject();
        const QString clientId = row.value(QStringLiteral("client_id")).toString();
        // A patient with several relations is listed once, and counts as active if any of them is
        // active.
        if (!clientIds.contains(clientId))
            clientIds.append(clientId);
        if (row.value(QStringLiteral("status")).toString() == QLatin1String("active"))
            activeClientIds.insert(clientId);
    }
}

QList<QStringList> chunksOf(const QStringList& ids, int size)
{
    QList<QStringList> chunks;
    // The last chunk holds the remainder: seven ids with size 3 give chunks of 3, 3 and 1.
    for (qsizetype start = 0; start < ids.size(); start += size)
        chunks.append(ids.mid(start, size));
    return chunks;
}

QList<LogChunk> patientLogChunks(const PracticeClients& clients, int chunkSize)
{
    const QList<QStringList> chunks = chunksOf(clients.clientIds, chunkSize);
    QList<LogChunk> logChunks;
    for (const MirrorTable& table : mirrorTables()) {
        if (table.prune != PruneScope::PatientChunk)
            continue;
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            // Chunks are numbered from 1 within each table.
            LogChunk chunk{&table, chunks.at(i), {}, QStringLiteral("%1 chunk %2/%3").arg(table.name).arg(i + 1).arg(chunks.size())};
            for (const QString& clientId : chunk.clientIds) {
                if (clients.activeClientIds.contains(clientId))
                    chunk.activeClientIds.append(clientId);
            }
            logChunks.append(std::move(chunk));
        }
    }
    return logChunks;
}

} // namespace sapor
