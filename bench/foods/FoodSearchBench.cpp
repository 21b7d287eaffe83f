// Prints the latency of the local food search for every keystroke of real food names typed one
// character at a time, over the whole USDA table in a mirror file, beside a plain full scan of
// the same table (every row stepped through with the bare C interface) in the same run.

#include "domain/foods/LocalFoodSearch.h"
#include "store/LocalDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <functional>
#include <vector>

using namespace sapor;

namespace {

constexpr int rounds = 5;

// What nutritionists type into the food search.
const QStringList typedWords = {
    QStringLiteral("chicken"), QStringLiteral("apple"),   QStringLiteral("rice"),    QStringLiteral("salmon"),
    QStringLiteral("yogurt"),  QStringLiteral("broccoli"), QStringLiteral("cheese"), QStringLiteral("bread"),
    QStringLiteral("oats"),    QStringLiteral("lentils"), QStringLiteral("almonds"), QStringLiteral("milk"),
    QStringLiteral("beef"),    QStringLiteral("egg"),     QStringLiteral("banana"),  QStringLiteral("tomato"),
    QStringLiteral("olive oil"), QStringLiteral("pasta"), QStringLiteral("tofu"),    QStringLiteral("quinoa")};

// Splits RFC 4180 text (comma, double-quote quoting, CRLF or LF) into records of fields.
std::vector<QStringList> parseCsv(const QString& text)
{
    std::vector<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                field.append(c);
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field.append(c);
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            record.append(std::exchange(field, QString()));
        } else if (c == u'\n') {
            record.append(std::exchange(field, QString()));
            records.push_back(std::exchange(record, QStringList()));
        } else if (c != u'\r') {
            field.append(c);
        }
    }
    if (!field.isEmpty() || !record.isEmpty()) {
        record.append(field);
        records.push_back(record);
    }
    return records;
}

QVariant numberOrNull(const QString& cell)
{
    return cell.isEmpty() ? QVariant() : QVariant(cell.toDouble());
}

// Loads the USDA table as the catalogue foods of the mirror; returns the number of foods.
int loadFoodTable(Database& db)
{
    QFile file(QStringLiteral(SAPOR_FOOD_TABLE));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", SAPOR_FOOD_TABLE);
        std::exit(1);
    }
    const std::vector<QStringList> records = parseCsv(QString::fromUtf8(file.readAll()));
    const QStringList expectedHeader = {"ndb_no",   "description",    "food_group", "energy_kcal",
                                        "protein_g", "fat_g",         "carbohydrate_g", "fiber_g",
                                        "sugars_g",  "sodium_mg",     "water_g"};
    if (records.empty() || records.front() != expectedHeader) {
        std::fprintf(stderr, "%s: unexpected header\n", SAPOR_FOOD_TABLE);
        std::exit(1);
    }
    Transaction transaction(db);
    for (auto record = records.begin() + 1; record != records.end(); ++record) {
        const QStringList& r = *record;
        db.execute(QStringLiteral("INSERT INTO foods (id, name, name_en, serving_size, serving_unit, calories, "
                                  "protein, fat, carbs, fiber, sugar, sodium, source, source_id, is_public) "
                                  "VALUES (?, ?, ?, 100, 'g', ?, ?, ?, ?, ?, ?, ?, 'usda_sr28', ?, 1)"),
                   {r[0], r[1], r[1], r[3].toDouble(), r[4].toDouble(), r[5].toDouble(), r[6].toDouble(),
                    numberOrNull(r[7]), numberOrNull(r[8]), numberOrNull(r[9]), r[0]});
    }
    transaction.commit();
    return int(records.size() - 1);
}

// Every keystroke of every word: "c", "ch", "chi", ...
QStringList keystrokes()
{
    QStringList texts;
    for (const QString& word : typedWords) {
        for (qsizetype length = 1; length <= word.size(); ++length)
            texts.append(word.left(length));
    }
    return texts;
}

// Per keystroke, in milliseconds: wall time, and processor time of this process (the machine may
// be shared, which stretches wall time only).
struct Figures
{
    double wallP50;
    double wallP99;
    double cpuP50;
    double cpuP99;
};

double percentileMs(std::vector<double>& seconds, int percent)
{
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() * percent / 100] * 1e3;
}

Figures measure(const QStringList& texts, const std::function<void(const QString&)>& run)
{
    for (const QString& text : texts) // warm-up: caches, prepared statements
        run(text);
    std::vector<double> wall;
    std::vector<double> cpu;
    QElapsedTimer timer;
    for (int round = 0; round < rounds; ++round) {
        for (const QString& text : texts) {
            const std::clock_t cpuStart = std::clock();
            timer.start();
            run(text);
            wall.push_back(timer.nsecsElapsed() / 1e9);
            cpu.push_back(double(std::clock() - cpuStart) / CLOCKS_PER_SEC);
        }
    }
    return {percentileMs(wall, 50), percentileMs(wall, 99), percentileMs(cpu, 50), percentileMs(cpu, 99)};
}

void printFigures(const char* label, const Figures& figures)
{
    std::printf("  %-10s wall p50 %7.2f ms  p99 %7.2f ms   cpu p50 %7.2f ms  p99 %7.2f ms\n", label, figures.wallP50,
                figures.wallP99, figures.cpuP50, figures.cpuP99);
}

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
                foods, static_cast<long long>(texts.size()), static_cast<long long>(typedWords.size()), rounds,
                static_cast<long long>(found), static_cast<long long>(scanned));
    printFigures("search:", search);
    printFigures("full scan:", bare);
    std::printf("  search/scan: wall p50 x%.2f p99 x%.2f, cpu p50 x%.2f p99 x%.2f  (target: search p99 under 16 ms)\n",
                search.wallP50 / bare.wallP50, search.wallP99 / bare.wallP99, search.cpuP50 / bare.cpuP50,
                search.cpuP99 / bare.cpuP99);
    return 0;
}
