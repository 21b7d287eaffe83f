/*
 * Fills the foods table of a given database from the USDA CSV named by SAPOR_FOOD_TABLE, inside
 * one transaction. It also builds the keystroke texts (every prefix of a fixed list of food names)
 * and times a callback per text. Each timing yields pooled wall-clock and process-CPU percentiles
 * in milliseconds. Callers load the table first, then call measure once per way of searching; each
 * call warms up with one untimed pass over the texts.
 */
#include "FoodTable.h"

#include "store/Database.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <vector>

using namespace sapor;

namespace bench {
namespace {

// Splits RFC 4180 text (comma, double-quote quoting, CRLF or LF) into records of fields.
std::vector<QStringList> parseCsv(const QString& text)
{
    // A character-by-character state machine. The quoted flag decides whether commas, newlines and
    // carriage returns are data or separators, so a quoted field may hold all three.
    std::vector<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Inside quotes a doubled quote is one literal quote: "a""b" yields a"b. The extra ++i
            // skips the second quote.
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
            // std::exchange appends the field and leaves it empty for the next one in the same
            // step.
            record.append(std::exchange(field, QString()));
        } else if (c == u'\n') {
            record.append(std::exchange(field, QString()));
            records.push_back(std::exchange(record, QStringList()));
        } else if (c != u'\r') {
            field.append(c);
        }
    }
    // Keeps a last record that has no final newline. When the text ends with a newline, field and
    // record are both empty here and nothing is added.
    if (!field.isEmpty() || !record.isEmpty()) {
        record.append(field);
        records.push_back(record);
    }
    return records;
}

QVariant numberOrNull(const QString& cell)
{
    // An empty cell becomes a null QVariant, so the column is stored as NULL rather than 0. A
    // non-empty cell that does not parse becomes 0.
    return cell.isEmpty() ? QVariant() : QVariant(cell.toDouble());
}

} // namespace

int loadFoodTable(Database& db)
{
    QFile file(QStringLiteral(SAPOR_FOOD_TABLE));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", SAPOR_FOOD_TABLE);
        std::exit(1);
    }
    const std::vector<QStringList> records = parseCsv(QString::fromUtf8(file.readAll()));
    // The header must match exactly and in this order, because each record below is read by
    // position: r[0] is ndb_no, r[9] is sodium_mg.
    const QStringList expectedHeader = {"ndb_no",   "description",    "food_group", "energy_kcal",
                                        "protein_g", "fat_g",         "carbohydrate_g", "fiber_g",
                                        "sugars_g",  "sodium_mg",     "water_g"};
    if (records.empty() || records.front() != expectedHeader) {
        std::fprintf(stderr, "%s: unexpected header\n", SAPOR_FOOD_TABLE);
        std::exit(1);
    }
    // All inserts share one transaction, committed only after the last row.
    Transaction transaction(db);
    for (auto record = records.begin() + 1; record != records.end(); ++record) {
        const QStringList& r = *record;
        // The ndb number serves as both id and source_id, and the description fills both name and
        // name_en. Calories, protein, fat and carbs turn an empty cell into 0, while fiber, sugar
        // and sodium turn it into NULL. The food group and water columns are not stored.
        db.execute(QStringLiteral("INSERT INTO foods (id, name, name_en, serving_size, serving_unit, calories, "
                                  "protein, fat, carbs, fiber, sugar, sodium, source, source_id, is_public) "
                                  "VALUES (?, ?, ?, 100, 'g', ?, ?, ?, ?, ?, ?, ?, 'usda_sr28', ?, 1)"),
                   {r[0], r[1], r[1], r[3].toDouble(), r[4].toDouble(), r[5].toDouble(), r[6].toDouble(),
                    numberOrNull(r[7]), numberOrNull(r[8]), numberOrNull(r[9]), r[0]});
    }
    transaction.commit();
    // The count excludes the header record.
    return int(records.size() - 1);
}

const QStringList& typedWords()
{
    // Built once on first call and shared by keystrokes() and the callers' printouts.
    static const QStringList words = {
        QStringLiteral("chicken"), QStringLiteral("apple"),   QStringLiteral("rice"),    QStringLiteral("salmon"),
        QStringLiteral("yogurt"),  QStringLiteral("broccoli"), QStringLiteral("cheese"), QStringLiteral("bread"),
        QStringLiteral("oats"),    QStringLiteral("lentils"), QStringLiteral("almonds"), QStringLiteral("milk"),
        QStringLiteral("beef"),    QStringLiteral("egg"),     QStringLiteral("banana"),  QStringLiteral("tomato"),
        QStringLiteral("olive oil"), QStringLiteral("pasta"), QStringLiteral("tofu"),    QStringLiteral("quinoa")};
    return words;
}

// Every prefix of every word, in list order: "egg" gives "e", "eg", "egg". "olive oil" includes
// "olive " with its trailing space. The total is the sum of the word lengths.
QStringList keystrokes()
{
    QStringList texts;
    for (const QString& word : typedWords()) {
        for (qsizetype length = 1; length <= word.size(); ++length)
            texts.append(word.left(length));
    }
    return texts;
}

namespace {

// Sorts the caller's vector in place and picks by index, converting seconds to milliseconds. For
// 500 samples, p99 is element 495.
double percentileMs(std::vector<double>& seconds, int percent)
{
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() * percent / 100] * 1e3;
}

} // namespace

// The warm-up pass is not recorded. Samples from all rounds and all texts go into one pool, so
// each percentile covers rounds × texts calls.
Figures measure(const QStringList& texts, const std::function<void(const QString&)>& run)
{
    for (const QString& text : texts) // warm-up: caches, prepared statements
        run(text);
    std::vector<double> wall;
    std::vector<double> cpu;
    QElapsedTimer timer;
    for (int round = 0; round < rounds; ++round) {
        for (const QString& text : texts) {
            // std::clock counts processor time of the whole process, so a busy machine stretches
            // only the wall figure.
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

} // namespace bench
