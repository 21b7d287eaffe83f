/*
 * Wraps one SQLite connection. open configures and checks the file; prepared caches compiled
 * statements by their exact SQL text; bind maps QVariant parameters to SQLite types; run steps a
 * statement, and query, queryFirst, queryValue and execute shape its results. Each statement path
 * resets the cached statement on exit, and every SQLite error becomes a thrown DatabaseError.
 * Transaction brackets work in BEGIN IMMEDIATE and rolls back unless commit succeeded.
 */
#include "store/Database.h"

#include "core/AppError.h"

#include <QDebug>

#include <limits>
#include <sqlite3.h>

namespace sapor {
namespace {

// How long a statement waits on another connection's lock before failing with a busy error.
constexpr int busyTimeoutMs = 5000;
// Statements built with varying text (IN lists, say) must not grow the cache without end.
constexpr std::size_t maxCachedStatements = 256;

// Reads the message of the most recent failing call on the handle, so it has to be called right
// after that failure.
DatabaseError errorOf(sqlite3* handle)
{
    return DatabaseError(QString::fromUtf8(sqlite3_errmsg(handle)));
}

QVariant columnValue(sqlite3_stmt* statement, int column)
{
    // Integers come back as qint64 and NULL as an invalid QVariant. Text is read with its byte
    // length, so embedded zero characters survive.
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qint64>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                                 sqlite3_column_bytes(statement, column));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                          sqlite3_column_bytes(statement, column));
    default:
        return {};
    }
}

// Leaves a cached statement ready for its next use, whatever happened while running it.
class ResetOnExit
{
public:
    explicit ResetOnExit(sqlite3_stmt* statement) : m_statement(statement) {}
    ~ResetOnExit()
    {
        // Resetting returns the statement to its start, and clearing drops the previous call's
        // parameters. This destructor also runs when the statement throws.
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    sqlite3_stmt* m_statement;
};

} // namespace

QVariant Row::value(const QString& column) const
{
    // The first column with that name wins; an unknown name gives an invalid QVariant.
    const qsizetype index = m_columns.indexOf(column);
    return index < 0 ? QVariant() : m_values.at(index);
}

void Database::StatementDeleter::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

std::unique_ptr<Database> Database::open(const QString& path)
{
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The object owns the handle from here on, so every failure below closes it.
    std::unique_ptr<Database> db(new Database(handle, path));
    // Throws with the open error, and the destructor then closes the handle.
    if (rc != SQLITE_OK)
        db->fail();
    // A file SQLite could only open read-only is refused here rather than at its first write.
    if (sqlite3_db_readonly(handle, "main") == 1)
        throw DatabaseError(QStringLiteral("the database file is read-only"));
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, busyTimeoutMs);
    // Reading the journal mode back is the first read of the file: a file that is not a database
    // fails here, before anything is written.
    const QString journalMode = db->queryValue(QStringLiteral("PRAGMA journal_mode=WAL")).toString();
    if (journalMode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        throw DatabaseError(QStringLiteral("cannot switch the database to WAL journaling (mode %1)").arg(journalMode));
    db->execute(QStringLiteral("PRAGMA synchronous=NORMAL"));
    return db;
}

Database::Database(sqlite3* handle, QString path) : m_handle(handle), m_path(std::move(path)) {}

Database::~Database()
{
    // Statements are finalized first because sqlite3_close will not close a connection that still
    // has unfinalized statements.
    m_statements.clear();
    sqlite3_close(m_handle);
}

sqlite3_stmt* Database::prepared(const QString& sql)
{
    // Lookup is by exact text, so the same SQL spelled differently is compiled and cached twice.
    if (const auto found = m_statements.find(sql); found != m_statements.end())
        return found->second.get();
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(m_handle, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &raw, &tail)
        != SQLITE_OK)
        fail();
    StatementPtr statement(raw);
    // Success with a null statement means the text held no SQL, only whitespace or comments.
    if (!statement)
        throw DatabaseError(QStringLiteral("empty statement"));
    // Only whitespace may follow the first statement, because a second statement would never run
    // through this path.
    if (!QByteArray(tail).trimmed().isEmpty())
        throw DatabaseError(QStringLiteral("more than one statement in one query; use executeScript"));
    // No cached statement is in use between calls, so dropping them all is safe.
    if (m_statements.size() >= maxCachedStatements)
        m_statements.clear();
    return m_statements.emplace(sql, std::move(statement)).first->second.get();
}

void Database::bind(sqlite3_stmt* statement, const QVariantList& params)
{
    // The count is checked before anything is bound, so a wrong argument list changes nothing.
    if (params.size() != sqlite3_bind_parameter_count(statement))
        throw DatabaseError(QStringLiteral("statement expects %1 parameters, got %2")
                                .arg(sqlite3_bind_parameter_count(statement))
                                .arg(params.size()));
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& value = params.at(i);
        const int index = i + 1;
        int rc = SQLITE_OK;
        if (value.isNull()) {
            rc = sqlite3_bind_null(statement, index);
        } else {
            switch (value.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
                rc = sqlite3_bind_int64(statement, index, value.toLongLong());
                break;
            case QMetaType::ULongLong:
            case QMetaType::ULong:
                // Unsigned values above the signed 64-bit maximum are refused rather than wrapped
                // to negative numbers.
                if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
                    throw DatabaseError(QStringLiteral("parameter %1 does not fit a 64-bit integer").arg(index));
                rc = sqlite3_bind_int64(statement, index, value.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(statement, index, value.toDouble());
                break;
            case QMetaType::QString: {
                const QByteArray text = value.toString().toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the bytes, since the local buffer is gone
                // once this case ends.
                rc = sqlite3_bind_text64(statement, index, text.constData(), quint64(text.size()),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                rc = sqlite3_bind_blob64(statement, index, bytes.constData(), quint64(bytes.size()),
                                         SQLITE_TRANSIENT);
                break;
            }
            default:
                throw DatabaseError(QStringLiteral("parameter %1 has a type SQLite cannot store: %2")
                                        .arg(index)
                                        .arg(QString::fromLatin1(value.typeName())));
            }
        }
        if (rc != SQLITE_OK)
            fail();
    }
}

template <typename OnRow>
void Database::run(sqlite3_stmt* statement, OnRow&& onRow)
{
    for (;;) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE)
            return;
        // Any code other than a row or done, a busy timeout included, throws; the caller's
        // ResetOnExit still runs.
        if (rc != SQLITE_ROW)
            fail();
        onRow(statement);
    }
}

QList<Row> Database::query(const QString& sql, const QVariantList& params)
{
    sqlite3_stmt* statement = prepared(sql);
    ResetOnExit reset(statement);
    bind(statement, params);
    // Column names are read once, before stepping, and handed to every row.
    const int columnCount = sqlite3_column_count(statement);
    QStringList columns;
    for (int c = 0; c < columnCount; ++c)
        columns.append(QString::fromUtf8(sqlite3_column_name(statement, c)));
    QList<Row> rows;
    run(statement, [&](sqlite3_stmt* current) {
        QVariantList values;
        values.reserve(columnCount);
        for (int c = 0; c < columnCount; ++c)
            values.append(columnValue(current, c));
        rows.append(Row(columns, std::move(values)));
    });
    return rows;
}

std::optional<Row> Database::queryFirst(const QString& sql, const QVariantList& params)
{
    // The statement runs to completion and every row after the first is discarded.
    QList<Row> rows = query(sql, params);
    if (rows.isEmpty())
        return std::nullopt;
    return std::move(rows.first());
}

QVariant Database::queryValue(const QString& sql, const QVariantList& params)
{
    const std::optional<Row> row = queryFirst(sql, params);
    // No row, no column and a NULL first value all give an invalid QVariant.
    return row && !row->values().isEmpty() ? row->values().first() : QVariant();
}

ExecResult Database::execute(const QString& sql, const QVariantList& params)
{
    sqlite3_stmt* statement = prepared(sql);
    ResetOnExit reset(statement);
    bind(statement, params);
    run(statement, [](sqlite3_stmt*) {});
    return {sqlite3_changes64(m_handle), sqlite3_last_insert_rowid(m_handle)};
}

void Database::executeScript(const QByteArray& script)
{
    char* message = nullptr;
    // Runs every statement in the script in order, bypassing the cache and without parameters.
    // Statements before a failing one stay applied unless the script opens its own transaction.
    if (sqlite3_exec(m_handle, script.constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errmsg(m_handle));
        sqlite3_free(message);
        throw DatabaseError(text);
    }
}

void Database::fail() const
{
    throw errorOf(m_handle);
}

Transaction::Transaction(Database& db) : m_db(db)
{
    // IMMEDIATE takes the write lock at the start, so writes inside never have to upgrade a read
    // lock and meet a busy error midway.
    m_db.execute(QStringLiteral("BEGIN IMMEDIATE"));
}

Transaction::~Transaction()
{
    if (!m_open)
        return;
    // A destructor must not throw, so a failed rollback is only logged.
    try {
        m_db.execute(QStringLiteral("ROLLBACK"));
    } catch (const DatabaseError& error) {
        qWarning().noquote() << "[db] rollback failed:" << error.message();
    }
}

void Transaction::commit()
{
    m_db.execute(QStringLiteral("COMMIT"));
    // Cleared only after COMMIT returns; if COMMIT throws, the destructor still tries a rollback.
    m_open = false;
}

} // namespace sapor
