// Prints the latency of the local food search for every keystroke of real food names typed one
// character at a time, over the whole USDA table in a mirror file, beside a plain full scan of
// the same table (every row stepped through with the bare C interface) in the same run.

#include "FoodTable.h"

#include "domain/foods/LocalFoodSearch.h"
#include "store/LocalDatabase.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

using namespace sapor;
using namespace bench;

namespace {

// The baseline: a second connection stepping through every row of foods, reading the columns the
// search looks at, with the bare C interface.
class FullScan
{
public:
    explicit FullScan(const QString& path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        if (sqlite3_prepare_v2(m_db, "SELECT name, name_en, brand FROM foods", -1, &m_statement, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "prepare failed: %s\n", sqlite3_errmsg(m_db));
            std::exit(1);
        }
    }
    ~FullScan()
    {
        sqlite3_finalize(m_statement);
        sqlite3_close(m_db);
    }
    // Returns the bytes read, so the reads cannot be left out.
    qint64 run()
    {
        qint64 bytes = 0;
        while (sqlite3_step(m_statement) == SQLITE_ROW) {
            for (int column = 0; column < 3; ++column) {
                sqlite3_column_text(m_statement, column);
                bytes += sqlite3_column_bytes(m_statement, column);
            }
        }
        sqlite3_reset(m_statement);
        return bytes;
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    LocalDatabase local(dir.filePath(QStringLiteral("mealwright.db")));
    if (!local.initializeDatabase())
        return 1;
    Database& db = local.database();
    const int foods = loadFoodTable(db);
    const QStringList texts = keystrokes();

    const QString language = QStringLiteral("en");
    qint64 found = 0;
    const Figures search = measure(texts, [&](const QString& text) {
        found += searchLocalFoods(db, text, language).size();
    });
    FullScan scan(local.path());
    qint64 scanned = 0;
    const Figures bare = measure(texts, [&](const QString&) { scanned += scan.run(); });

    std::printf("local food search, %d foods, %lld keystrokes of %lld words, %d rounds (%lld results, %lld bytes scanned)\n",
                foods, static_cast<long long>(texts.size()), static_cast<long long>(typedWords().size()), rounds,
                static_cast<long long>(found), static_cast<long long>(scanned));
    printFigures("search:", search);
    printFigures("full scan:", bare);
    std::printf("  search/scan: wall p50 x%.2f p99 x%.2f, cpu p50 x%.2f p99 x%.2f  (target: search p99 under 16 ms)\n",
                search.wallP50 / bare.wallP50, search.wallP99 / bare.wallP99, search.cpuP50 / bare.cpuP50,
                search.cpuP99 / bare.cpuP99);
    return 0;
}
