/*
 * Checks the food-log CSV. foodLogsCsv writes a fixed header line and one line per row. Text
 * fields are quoted where needed, formula-like text is prefixed with an apostrophe, and numbers
 * are printed with plainDecimal, with a missing value left as an empty field. exportFoodLogsCsv
 * saves that text under a name built from the patient and a date. onlyLine checks the header and
 * returns the single row's line.
 */
#include "export/FoodLogCsv.h"
#include "export/PlainDecimal.h"
#include "i18n/QStringPrinter.h"
#include "support/TempDir.h"

#include <QFile>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace sapor {
namespace {

// The eight columns follow the field order of FoodLogCsvRow: date, meal type, food, then five
// numbers.
const QString kHeader = QStringLiteral("Date,Meal Type,Food,Quantity (g),Calories,Protein (g),Carbs (g),Fat (g)");

FoodLogCsvRow namedRow(const QString& foodName)
{
    return {"2026-03-05T08:30:00Z", "breakfast", foodName, 150, 300, 46.5, 0, 5.4};
}

QString onlyLine(const FoodLogCsvRow& row)
{
    const QString csv = foodLogsCsv({row});
    EXPECT_TRUE(csv.startsWith(kHeader + u'\n'));
    // Skipping the header and its line feed leaves just the row, because no final line feed
    // follows.
    return csv.mid(kHeader.size() + 1);
}

TEST(FoodLogCsv, TextFieldsAreQuotedWhenTheyMustBe)
{
    struct Case
    {
        QString foodName;
        QString field;
    };
    // A field is quoted when it holds a comma, a quote, a line feed or a carriage return. Inner
    // quotes are doubled, so 2" piece becomes "2"" piece". Apostrophes and non-ASCII text stay
    // bare, and an empty name stays empty.
    const Case cases[] = {
        {"Oats", "Oats"},
        {"Rice, white", "\"Rice, white\""},
        {"2\" piece", "\"2\"\" piece\""},
        {"Line\nbreak", "\"Line\nbreak\""},
        {"Carriage\rreturn", "\"Carriage\rreturn\""},
        {"Café 'crème' ½", "Café 'crème' ½"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(onlyLine(namedRow(c.foodName)), "2026-03-05T08:30:00Z,breakfast," + c.field + ",150,300,46.5,0,5.4")
            << c.foodName.toStdString();
    }
}

// A spreadsheet reads a cell starting with one of these as a formula; the apostrophe makes it
// text, in every text column.
TEST(FoodLogCsv, FormulaLikeTextReachesTheSpreadsheetAsText)
{
    struct Case
    {
        QString text;
        QString field;
    };
    const Case cases[] = {
        {"=HYPERLINK(\"http://example.test\",\"Oats\")", "\"'=HYPERLINK(\"\"http://example.test\"\",\"\"Oats\"\")\""},
        {"=1+1", "'=1+1"},
        {"+41 food", "'+41 food"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
        {"\t=1+1", "'\t=1+1"},
        {"\r=1+1", "\"'\r=1+1\""},
        {"Oats =1+1", "Oats =1+1"},
    };
    for (const Case& c : cases) {
        // The same text goes into the date, meal type and food fields to show that every text
        // column is guarded.
        const FoodLogCsvRow row{c.text, c.text, c.text, 1, 2, 3, 4, 5};
        EXPECT_EQ(onlyLine(row), QStringList({c.field, c.field, c.field, "1", "2", "3", "4", "5"}).join(u','))
            << c.text.toStdString();
    }
}

TEST(FoodLogCsv, NumbersArePlainDecimalsAndMissingOnesEmpty)
{
    FoodLogCsvRow row{"2026-03-05T12:00:00Z", "lunch", "Soup", 0.1 + 0.2, std::nullopt, 1e21, -0.0, 1e-7};
    // 0.1 + 0.2 is printed with its full round-trip digits. 1e21 is written out without an
    // exponent, -0.0 prints as "0", 1e-7 prints as 0.0000001, and a missing calorie value leaves
    // an empty field.
    EXPECT_EQ(onlyLine(row), "2026-03-05T12:00:00Z,lunch,Soup,0.30000000000000004,,1000000000000000000000,0,0.0000001");

    row = {"2026-03-05T12:00:00Z", "lunch", "Soup", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(onlyLine(row), "2026-03-05T12:00:00Z,lunch,Soup,,,,,");

    // A value that is not finite prints as an empty field, the same as a missing one.
    EXPECT_EQ(plainDecimal(std::numeric_limits<double>::quiet_NaN()), "");
    EXPECT_EQ(plainDecimal(std::numeric_limits<double>::infinity()), "");
    EXPECT_EQ(plainDecimal(-3), "-3");
}

TEST(FoodLogCsv, TheFileHoldsTheHeaderAndOneLinePerRowWithoutFinalLineFeedOrBom)
{
    test::TempDir downloads;
    const QList<FoodLogCsvRow> rows = {namedRow("Oats"), namedRow("Rice, white")};

    const SavedExportFile saved = exportFoodLogsCsv(downloads.path(), rows, "Lucía Fernández", "2026-03-05");

    // The file name is "food-logs-", then the patient, then the date, then ".csv", with accents
    // and spaces kept.
    EXPECT_EQ(saved.fileName, "food-logs-Lucía Fernández-2026-03-05.csv");
    QFile file(saved.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Comparing the whole decoded file shows there is no line feed after the last row.
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              kHeader + "\n2026-03-05T08:30:00Z,breakfast,Oats,150,300,46.5,0,5.4"
                        "\n2026-03-05T08:30:00Z,breakfast,\"Rice, white\",150,300,46.5,0,5.4");
    // With no rows, the text is the header alone, with no line feed.
    EXPECT_EQ(foodLogsCsv({}), kHeader);
}

} // namespace
} // namespace sapor
