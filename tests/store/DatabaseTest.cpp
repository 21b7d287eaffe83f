/*
 * Checks the SQLite wrapper and the app's local database on throwaway files under a TempDir. The
 * Database tests cover how values bind and come back typed, named and ordered; that a failed
 * statement throws DatabaseError while its cached statement stays usable; and that a Transaction
 * is rolled back unless commit() is called. The LocalDatabase tests feed initializeDatabase a file
 * that is not SQLite, and one made read-only. They expect it to refuse, log why, and leave the
 * file's bytes exactly as they were.
 */
#include "StoreFixture.h"

#include <QFile>
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sapor;
using namespace sapor::test;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // Returns an empty array when the file cannot be opened, so a comparison with the original
    // bytes fails instead of throwing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // An ASSERT inside a void helper returns only from the helper, so the calling test goes on and
    // is marked failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(Database, BindsParametersAndReturnsRowsInStatementOrder)
{
    TempDir dir;
    std::unique_ptr<Database> db = Database::open(dir.path("plain.db"));
    db->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, z TEXT, a REAL, m BLOB, n INTEGER)");

    // Binds text with non-ASCII letters, a double, a blob that contains a zero byte and a null
    // QVariant. In an empty table the first INTEGER PRIMARY KEY row gets id 1.
    const ExecResult first = db->execute("INSERT INTO t (z, a, m, n) VALUES (?, ?, ?, ?)",
                                         {QStringLiteral("ñandú"), 1.5, QByteArray("\0\1", 2), QVariant()});
    EXPECT_EQ(first.rowsAffected, 1);
    EXPECT_EQ(first.lastInsertId, 1);
    // The second row uses a null QString, an int 2 in the REAL column, an empty blob and a bool,
    // which comes back as the integer 1.
    db->execute("INSERT INTO t (z, a, m, n) VALUES (?, ?, ?, ?)", {QString(), 2, QByteArray(), true});

    const QList<Row> rows = db->query("SELECT z, n, a, m, id FROM t ORDER BY id");
    ASSERT_EQ(rows.size(), 2);
    // Column names follow the SELECT list, not the table's column order.
    EXPECT_EQ(rows[0].columns(), QStringList({"z", "n", "a", "m", "id"}));
    EXPECT_EQ(rows[0]["z"].toString(), QStringLiteral("ñandú"));
    // A stored NULL reads back as an invalid QVariant, just like an unknown column name below, so
    // neither case throws.
    EXPECT_FALSE(rows[0]["n"].isValid());
    EXPECT_EQ(rows[0]["a"].typeId(), QMetaType::Double);
    EXPECT_EQ(rows[0]["m"].toByteArray(), QByteArray("\0\1", 2));
    EXPECT_EQ(rows[1]["n"].typeId(), QMetaType::LongLong);
    EXPECT_EQ(rows[1]["n"].toLongLong(), 1);
    EXPECT_FALSE(rows[1]["no_such_column"].isValid());

    // rowsAffected counts every row the UPDATE touched, here both.
    EXPECT_EQ(db->execute("UPDATE t SET n = 7").rowsAffected, 2);
    // queryFirst returns an empty optional when no row matches, rather than throwing.
    EXPECT_FALSE(db->queryFirst("SELECT id FROM t WHERE id = ?", {99}).has_value());
}

TEST(Database, FailuresThrowAndLeaveCachedStatementsReusable)
{
    TempDir dir;
    std::unique_ptr<Database> db = Database::open(dir.path("plain.db"));
    db->execute("CREATE TABLE t (id TEXT PRIMARY KEY)");
    const QString insert = QStringLiteral("INSERT INTO t (id) VALUES (?)");
    db->execute(insert, {"a"});

    // A manual try/catch instead of EXPECT_THROW, so the error's message can be checked.
    try {
        db->execute(insert, {"a"});
        ADD_FAILURE() << "duplicate key accepted";
    } catch (const DatabaseError& error) {
        EXPECT_TRUE(error.message().contains("UNIQUE constraint failed")) << error.message().toStdString();
    }
    db->execute(insert, {"b"}); // the same cached statement works after the failure
    EXPECT_EQ(db->queryValue("SELECT COUNT(*) FROM t").toInt(), 2);

    EXPECT_THROW(db->execute(insert), DatabaseError);                               // too few parameters
    EXPECT_THROW(db->execute(insert, {QVariant::fromValue(QStringList{"x"})}), DatabaseError); // unstorable
    EXPECT_THROW(db->query("SELECT 1; DELETE FROM t"), DatabaseError);             // a second statement
    EXPECT_THROW(db->query("SELECT nope FROM t"), DatabaseError);
    // The count is still 2, so none of the four rejected calls wrote anything, including the
    // DELETE given as a second statement.
    EXPECT_EQ(db->queryValue("SELECT COUNT(*) FROM t").toInt(), 2);
}

TEST(Database, TransactionRollsBackUnlessCommitted)
{
    TempDir dir;
    std::unique_ptr<Database> db = Database::open(dir.path("plain.db"));
    db->execute("CREATE TABLE t (id TEXT)");
    {
        // This transaction goes out of scope without commit(), so its insert is rolled back.
        Transaction transaction(*db);
        db->execute("INSERT INTO t VALUES ('dropped')");
    }
    {
        Transaction transaction(*db);
        db->execute("INSERT INTO t VALUES ('kept')");
        transaction.commit();
    }
    // group_concat over the single remaining row gives only "kept".
    EXPECT_EQ(db->queryValue("SELECT group_concat(id) FROM t").toString(), "kept");
}

TEST(LocalDatabase, AFileThatIsNotSqliteIsRefusedAndLeftUntouched)
{
    TempDir dir;
    const QString path = dir.path("mealwright.db");
    QByteArray text;
    // 200 lines of 44 bytes each make an 8800-byte text file.
    for (int i = 0; i < 200; ++i)
        text += "these are a patient's notes, not a database\n";
    writeFile(path, text);

    LogCapture log;
    LocalDatabase local(path);
    EXPECT_FALSE(local.initializeDatabase());
    // A second call is refused in the same way, so the first refusal did not change the file into
    // something usable.
    EXPECT_FALSE(local.initializeDatabase());
    EXPECT_TRUE(log.hasLineStartingWith("[db] initializeDatabase failed: file is not a database"))
        << log.lines().join(u'\n').toStdString();
    // The bytes are identical, so the file was neither rewritten nor replaced.
    EXPECT_EQ(readAll(path), text);
}

// Root ignores file modes, so the check runs in a child that first gives up its privileges.
TEST(LocalDatabaseDeathTest, AReadOnlyFileIsRefusedAndLeftUntouched)
{
    // The "threadsafe" style re-runs the test binary in the child, not just forking the current
    // process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    const QString path = dir.path("mealwright.db");
    QByteArray original;
    {
        LocalDatabase writable(path);
        ASSERT_TRUE(writable.initializeDatabase());
        // A TRUNCATE checkpoint moves the WAL contents into the main file, so the snapshot taken
        // below holds all the data.
        writable.database().execute("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    original = readAll(path);
    // The directory stays readable for other users, so an unprivileged child can still reach the
    // file, which is made read-only for everyone.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);

    const auto initializeAsUnprivilegedUser = [&] {
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            // Exit code 2 means the drop to "nobody" failed, which fails the expected exit code 0
            // and is not mistaken for a passing check.
            if (!nobody || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
                ::_exit(2);
        }
        LocalDatabase local(path);
        const bool refused = !local.initializeDatabase();
        ::_exit(refused && readAll(path) == original ? 0 : 1);
    };
    // The regex must match the child's stderr, so the log line is part of what passes.
    EXPECT_EXIT(initializeAsUnprivilegedUser(), ::testing::ExitedWithCode(0),
                "\\[db\\] initializeDatabase failed: the database file is read-only");
    // The parent checks the bytes again, outside the child.
    EXPECT_EQ(readAll(path), original);
}
