/*
 * Reads and writes the signed-in user's row in the local profiles table. A read turns every column
 * into a JSON record and converts the whole-seconds columns to ISO text. A write accepts only a
 * fixed set of columns and sets pending_sync in the same UPDATE. It then records the row in the
 * sync bookkeeping, so the next push carries it.
 */
#include "app/LocalProfileRow.h"

#include "core/AppError.h"
#include "core/TimeColumns.h"
#include "store/LocalDatabase.h"
#include "store/SyncBookkeeping.h"

#include <QStringList>

namespace sapor {

namespace {

const QString PROFILES = QStringLiteral("profiles");
const QStringList WRITABLE_COLUMNS = {QStringLiteral("full_name"), QStringLiteral("email"),
                                      QStringLiteral("avatar_url"), QStringLiteral("language")};
// Whole seconds locally; updated_at is already ISO text as the backend sent it.
const QStringList SECONDS_COLUMNS = {QStringLiteral("created_at"), QStringLiteral("synced_at")};

// Null stays JSON null for any column. created_at and synced_at hold whole seconds and become ISO
// text. Every other value passes through as its variant.
QJsonValue recordValue(const QString& column, const QVariant& value)
{
    if (value.isNull())
        return QJsonValue::Null;
    if (SECONDS_COLUMNS.contains(column))
        return isoFromSeconds(value.toLongLong());
    return QJsonValue::fromVariant(value);
}

} // namespace

std::optional<QJsonObject> LocalProfileRow::read(const QString& userId)
{
    const std::optional<Row> row =
        m_local.database().queryFirst(QStringLiteral("SELECT * FROM profiles WHERE id = ?"), {userId});
    if (!row)
        return std::nullopt;
    QJsonObject record;
    // SELECT * means the record carries every column the table has, not only the writable ones.
    for (const QString& column : row->columns())
        record.insert(column, recordValue(column, row->value(column)));
    return record;
}

void LocalProfileRow::write(const QString& userId, const QJsonObject& columns)
{
    QStringList assignments;
    QVariantList params;
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        // One key outside the writable set refuses the whole object before any SQL runs, so a
        // partly valid write changes nothing.
        if (!WRITABLE_COLUMNS.contains(it.key()))
            throw DatabaseError(QStringLiteral("profiles column not writable here: ") + it.key());
        assignments << it.key() + QStringLiteral(" = ?");
        params << it.value().toVariant();
    }
    // An empty object does nothing at all: no UPDATE, no pending flag and no bookkeeping entry.
    if (assignments.isEmpty())
        return;
    // The id goes last to match the trailing WHERE placeholder. For example, {full_name, language}
    // gives "full_name = ?, language = ?" with params [name, language, id].
    params << userId;
    const ExecResult result = m_local.database().execute(
        QStringLiteral("UPDATE profiles SET %1, pending_sync = 1 WHERE id = ?").arg(assignments.join(QStringLiteral(", "))),
        params);
    // Zero affected rows means there is no row for this id. That case is thrown; no row is
    // created.
    if (result.rowsAffected == 0)
        throw DatabaseError(QStringLiteral("no local profile row for the signed-in user"));
    m_bookkeeping.markPendingSync(PROFILES, userId);
}

bool LocalProfileRow::isPending(const QString& userId)
{
    // Only a stored value of exactly 1 counts as pending.
    return m_local.database()
               .queryValue(QStringLiteral("SELECT pending_sync FROM profiles WHERE id = ?"), {userId})
               .toInt()
        == 1;
}

} // namespace sapor
