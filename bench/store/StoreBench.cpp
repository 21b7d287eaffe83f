// Prints the latency of one local edit and the rate of mirror upserts through the store, each
// beside the same work done with raw prepared statements on the same file in the same run.

#include "store/LocalDatabase.h"
#include "store/SyncBookkeeping.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace sapor;

namespace {

// The edits go round robin over the items, so 5000 edits touch each of the 1000 items five times.
constexpr int itemCount = 1000;
constexpr int editCount = 5000;
constexpr int mirrorRows = 100'000;

// The store and the raw connection run the same SQL text, so only the path through which it is run
// differs.
const QString editSql = QStringLiteral("UPDATE meal_items SET quantity = ?, calories = ? WHERE id = ?");
// On an id conflict every column is updated except pending_sync, which keeps its value; new rows
// get 0.
const QString upsertSql = QStringLiteral(
    "INSERT INTO food_logs (id, client_id, food_id, meal_type, logged_at, logged_date, quantity, calories, protein, "
    "carbs, fat, synced_at, pending_sync) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0) "
    "ON CONFLICT(id) DO UPDATE SET client_id = excluded.client_id, food_id = excluded.food_id, "
    "meal_type = excluded.meal_type, logged_at = excluded.logged_at, logged_date = excluded.logged_date, "
    "quantity = excluded.quantity, calories = excluded.calories, protein = excluded.protein, "
    "carbs = excluded.carbs, fat = excluded.fat, synced_at = excluded.synced_at");

QString itemId(int i)
{
    return QStringLiteral("item-%1").arg(i);
}

// A second connection to the same file, driven through the bare C interface.
class RawConnection
{
public:
    // Opens read-write without create, so the file must already exist. The busy timeout waits up
    // to 5000 ms on locks held by the store's connection. WAL and synchronous NORMAL are set for
    // this connection.
    explicit RawConnection(const QString& path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(m_db, 5000);
        sqlite3_exec(m_db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    }
    // Every prepared statement is finalized before the connection is closed.
    ~RawConnection()
    {
        for (sqlite3_stmt* statement : m_statements)
            sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }
    // Each statement is prepared once and reused across calls. A failed prepare prints SQLite's
    // message and exits the process.
    sqlite3_stmt* prepare(const QString& sql)
    {
        sqlite3_stmt* statement = nullptr;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(m_db, text.constData(), -1, &statement, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "prepare failed: %s\n", sqlite3_errmsg(m_db));
            std::exit(1);
        }
        m_statements.push_back(statement);
        return statement;
    }
    // Steps once and expects no result rows. The reset lets the statement be bound and run again;
    // earlier bindings stay until they are replaced.
    static void run(sqlite3_stmt* statement)
    {
        if (sqlite3_step(statement) != SQLITE_DONE)
            std::fprintf(stderr, "step failed: %s\n", sqlite3_errmsg(sqlite3_db_handle(statement)));
        sqlite3_reset(statement);
    }
    static void bindText(sqlite3_stmt* statement, int index, const QByteArray& text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the QByteArray may be destroyed after
        // the call, as the per-edit ids and the "food-1" temporary are.
        sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }

private:
    sqlite3* m_db = nullptr;
    std::vector<sqlite3_stmt*> m_statements;
};

struct Percentiles
{
    double p50Us;
    double p99Us;
};

// Times each call separately in nanoseconds. The p50 is at index count/2 and the p99 at
// count*99/100, that is 2500 and 4950 for 5000 edits; both are returned in microseconds.
Percentiles measure(int count, const std::function<void(int)>& edit)
{
    std::vector<qint64> nanos;
    nanos.reserve(count);
    QElapsedTimer timer;
    for (int i = 0; i < count; ++i) {
        timer.start();
        edit(i);
        nanos.push_back(timer.nsecsElapsed());
    }
    std::sort(nanos.begin(), nanos.end());
    return {nanos[count / 2] / 1000.0, nanos[count * 99 / 100] / 1000.0};
}

// One timer runs round the whole loop, and the rate is rows divided by the elapsed seconds.
double rowsPerSecond(const std::function<void(int)>& upsert)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < mirrorRows; ++i)
        upsert(i);
    return mirrorRows / (timer.nsecsElapsed() / 1e9);
}

void benchLocalEdit(LocalDatabase& local, RawConnection& raw)
{
    Database& db = local.database();
    SyncBookkeeping sync(local);
    // Seeds the rows that both edit loops update; only the ids differ between them.
    for (int i = 0; i < itemCount; ++i) {
        db.execute(QStringLiteral("INSERT INTO meal_items (id, meal_id, food_id) VALUES (?, 'meal-1', 'food-1')"),
                   {itemId(i)});
    }
    const QString table = QStringLiteral("meal_items");
    // Store path: the update through Database, then markPendingSync for the same row.
    const Percentiles store = measure(editCount, [&](int i) {
        const QString id = itemId(i % itemCount);
        db.execute(editSql, {1.0 + i % 7, 100.0 + i, id});
        sync.markPendingSync(table, id);
    });

    // Raw path, three statements per edit: the update, setting pending_sync to 1, and deleting the
    // row's entries in sync_dead_letters.
    sqlite3_stmt* update = raw.prepare(editSql);
    sqlite3_stmt* flag = raw.prepare(QStringLiteral("UPDATE meal_items SET pending_sync = 1 WHERE id = ?"));
    sqlite3_stmt* forget = raw.prepare(QStringLiteral(
        "DELETE FROM sync_dead_letters WHERE table_name = 'meal_items' AND row_id = ?"));
    const Percentiles bare = measure(editCount, [&](int i) {
        // The id is converted once per edit and bound to all three statements.
        const QByteArray id = itemId(i % itemCount).toUtf8();
        sqlite3_bind_double(update, 1, 1.0 + i % 7);
        sqlite3_bind_double(update, 2, 100.0 + i);
        RawConnection::bindText(update, 3, id);
        RawConnection::run(update);
        RawConnection::bindText(flag, 1, id);
        RawConnection::run(flag);
        RawConnection::bindText(forget, 1, id);
        RawConnection::run(forget);
    });

    std::printf("local edit (update + markPendingSync), %d edits\n", editCount);
    std::printf("  store: p50 %8.1f us  p99 %8.1f us\n", store.p50Us, store.p99Us);
    std::printf("  raw:   p50 %8.1f us  p99 %8.1f us\n", bare.p50Us, bare.p99Us);
    std::printf("  store/raw: p50 x%.2f  p99 x%.2f  (target: store p99 under 1000 us)\n", store.p50Us / bare.p50Us,
                store.p99Us / bare.p99Us);
}

void benchMirrorUpserts(LocalDatabase& local, RawConnection& raw)
{
    Database& db = local.database();
    const QString client = QStringLiteral("patient-1");
    const QString mealType = QStringLiteral("lunch");
    const QString day = QStringLiteral("2026-03-01");

    // The raw run goes first into a food_logs table with no rows. Each call uses a new id, so
    // every upsert inserts.
    sqlite3_stmt* upsert = raw.prepare(upsertSql);
    const QByteArray rawClient = client.toUtf8();
    const QByteArray rawMealType = mealType.toUtf8();
    const QByteArray rawDay = day.toUtf8();
    const double bare = rowsPerSecond([&](int i) {
        const QByteArray id = QStringLiteral("log-%1").arg(i).toUtf8();
        RawConnection::bindText(upsert, 1, id);
        RawConnection::bindText(upsert, 2, rawClient);
        RawConnection::bindText(upsert, 3, "food-1");
        RawConnection::bindText(upsert, 4, rawMealType);
        sqlite3_bind_int64(upsert, 5, 1'772'357'400 + i);
        RawConnection::bindText(upsert, 6, rawDay);
        sqlite3_bind_double(upsert, 7, 1.5);
        sqlite3_bind_double(upsert, 8, 320.0);
        sqlite3_bind_double(upsert, 9, 12.0);
        sqlite3_bind_double(upsert, 10, 40.0);
        sqlite3_bind_double(upsert, 11, 9.0);
        sqlite3_bind_int64(upsert, 12, 1'772'357'500);
        RawConnection::run(upsert);
    });
    // Clears the raw rows and truncates the WAL, so the store run also inserts into an empty
    // table.
    db.execute(QStringLiteral("DELETE FROM food_logs"));
    db.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));

    const double store = rowsPerSecond([&](int i) {
        // The qint64 casts make the integers bind as 64-bit values.
        db.execute(upsertSql, {QStringLiteral("log-%1").arg(i), client, QStringLiteral("food-1"), mealType,
                               qint64(1'772'357'400) + i, day, 1.5, 320.0, 12.0, 40.0, 9.0, qint64(1'772'357'500)});
    });

    std::printf("mirror upserts into food_logs, %d rows one statement each\n", mirrorRows);
    std::printf("  store: %10.0f rows/s\n", store);
    std::printf("  raw:   %10.0f rows/s\n", bare);
    std::printf("  store/raw: %.2f  (target: at least 0.50)\n", store / bare);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    LocalDatabase local(dir.filePath(QStringLiteral("mealwright.db")));
    if (!local.initializeDatabase())
        return 1;
    // Opened only after initializeDatabase, so the file and schema already exist for the
    // read-write open.
    RawConnection raw(local.path());
    benchLocalEdit(local, raw);
    benchMirrorUpserts(local, raw);
    return 0;
}
