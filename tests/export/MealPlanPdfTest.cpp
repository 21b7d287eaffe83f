/*
 * Checks the meal-plan PDF export. mealPlanReport turns the plan tree into a ReportDocument with a
 * title, a subtitle, a meta line and one section per meal holding a table. reportPdf draws that
 * document, and exportMealPlanPdf saves it under the name from pdfFileName. Results are read back
 * through test::pdfText, either as plain text or with the layout kept, with pages separated by
 * form feeds. Language bundles a translator with its memory store, and the builder helpers make
 * plans of known shape. The last test writes first pages for a person to look at.
 */
#include "MealPlanExportFixture.h"
#include "PdfTools.h"

#include "core/AppError.h"
#include "core/KeyValueStore.h"
#include "export/MealPlanPdf.h"
#include "export/ReportPdf.h"
#include "i18n/QStringPrinter.h"
#include "i18n/Translator.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace sapor {
namespace {

// A fixed UTC time gives every saved file the same date in its name.
const QDateTime kExportTime(QDate(2026, 3, 5), QTime(10, 0), Qt::UTC);

struct Language
{
    // keys is declared before translator, so it is built first. The translator's constructor can
    // therefore be handed a live store, and the language is set once both exist.
    explicit Language(const QString& code) { translator.setLanguage(code); }
    MemoryKeyValueStore keys;
    Translator translator{keys};
};

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qsizetype pageCount(const QString& text)
{
    // This counts form feeds, assuming the extracted text has one per page.
    return text.count(u'\f');
}

// A meal of test items named "<prefix> 1", "<prefix> 2", ...
MealPlanExportMeal numberedMeal(const QString& label, int items)
{
    MealPlanExportMeal meal{QStringLiteral("lunch"), label, {}};
    for (int i = 1; i <= items; ++i)
        meal.items << MealPlanExportItem{QStringLiteral("Test food %1").arg(i, 3, 10, QLatin1Char('0')), 100, "g", 1, 1, 1, 1};
    return meal;
}

MealPlanExportInput oneMealPlan(const QString& planName, const MealPlanExportMeal& meal)
{
    MealPlanExportInput input;
    input.plan.name = planName;
    // There is a single Monday holding the one meal, with English column labels and no patient
    // name or targets line.
    input.plan.meal_plan_days = {{QStringLiteral("monday"), {meal}}};
    input.content.columns = {"Food", "Quantity", "Calories", "Protein (g)", "Carbs (g)", "Fat (g)"};
    return input;
}

TEST(MealPlanPdf, TheDocumentFollowsThePlanTree)
{
    MealPlanExportInput input;
    input.plan.name = "Test plan";
    const MealPlanExportItem chicken{"Test chicken", 150, "g", 300, 46.5, 0, 5.4};
    const MealPlanExportItem noUnit{"Test oats", 40.25, std::nullopt, 150, 5, 27.1, 2.6};
    const MealPlanExportItem blankUnit{"Test milk", 1, " ", 1, 0.1, 0.2, 0.3};
    const MealPlanExportItem cup{"Test tea", 2, "cup", 0, 0, 0, 0};
    input.plan.meal_plan_days = {
        {"monday", {{"lunch", "Lunch", {chicken, noUnit}}, {"dinner", "Dinner", {}}}},
        {"tuesday", {}},
        {"Cheat day", {{"my snack", "my snack", {blankUnit, cup}}}},
    };
    input.content.patientName = "Test Patient";
    input.content.columns = {"F", "Q", "C", "P", "H", "G"};
    input.content.targetsLine = "Targets line";
    // Only "monday" is translated. Other day names, including the user's own "Cheat day", come
    // back unchanged.
    input.content.localizeDay = [](const QString& day) { return day == "monday" ? QString("Lunes") : day; };

    const QStringList columns{"F", "Q", "C", "P", "H", "G"};
    ReportDocument expected;
    expected.title = "Test plan";
    expected.subtitle = "Test Patient";
    expected.meta = {"Targets line"};
    // The day label is attached only to the first meal of the day, so Dinner has none. A day with
    // no meals, such as "tuesday", gives no section. A missing or blank unit prints as "g", and
    // numbers use their shortest decimal: 40.25, 46.5, 0.
    expected.sections = {
        {"Lunes", "Lunch",
         {columns, {{"Test chicken", "150 g", "300", "46.5", "0", "5.4"}, {"Test oats", "40.25 g", "150", "5", "27.1", "2.6"}}}},
        {std::nullopt, "Dinner", {columns, {}}},
        {"Cheat day", "my snack",
         {columns, {{"Test milk", "1 g", "1", "0.1", "0.2", "0.3"}, {"Test tea", "2 cup", "0", "0", "0", "0"}}}},
    };
    EXPECT_EQ(mealPlanReport(input), expected);

    input.content.patientName.reset();
    input.content.targetsLine.reset();
    // Without a patient name and targets line, there is no subtitle and no meta line.
    const ReportDocument templateDocument = mealPlanReport(input);
    EXPECT_FALSE(templateDocument.subtitle.has_value());
    EXPECT_TRUE(templateDocument.meta.isEmpty());
}

TEST(MealPlanPdf, TargetsLineNeedsACalorieTarget)
{
    struct Case
    {
        QString language;
        std::optional<double> calories, protein, carbs, fat;
        std::optional<QString> line;
    };
    const Case cases[] = {
        {"en", 1800, 120, 200, std::nullopt, "Targets: 1800 kcal | 120g P | 200g C | 0g F"},
        {"en", std::nullopt, 120, 200, 60, std::nullopt},
        {"en", 1750.5, 0.25, std::nullopt, std::nullopt, "Targets: 1750.5 kcal | 0.25g P | 0g C | 0g F"},
        {"es", 2000, 90, 250, 70, "Objetivos: 2000 kcal | 90 g P | 250 g HC | 70 g G"},
    };
    for (const Case& c : cases) {
        Language language(c.language);
        MealPlanExportPlan plan;
        plan.target_calories = c.calories;
        plan.target_protein = c.protein;
        plan.target_carbs = c.carbs;
        plan.target_fat = c.fat;
        EXPECT_EQ(mealPlanPdfTargetsLine(language.translator, plan), c.line);
    }
    // Index 3 of the columns is the protein header.
    EXPECT_EQ(mealPlanPdfColumns(Language("it").translator)[3], "Proteine (g)");
}

TEST(MealPlanPdf, FileNameIsTheSlugAndTheUtcDate)
{
    struct Case
    {
        QString name;
        QDateTime time;
        QString fileName;
    };
    const Case cases[] = {
        {"Week 1 — Keto", kExportTime, "week-1-keto-2026-03-05.pdf"},
        {"Dieta Mediterránea", kExportTime, "dieta-mediterr-nea-2026-03-05.pdf"},
        {"  --Plan   A--  ", kExportTime, "plan-a-2026-03-05.pdf"},
        {"!!! ???", kExportTime, "meal-plan-2026-03-05.pdf"},
        {"", kExportTime, "meal-plan-2026-03-05.pdf"},
        {"../../etc/passwd", kExportTime, "etc-passwd-2026-03-05.pdf"},
        {"Late", QDateTime(QDate(2026, 3, 5), QTime(23, 30), Qt::OffsetFromUTC, -5 * 3600), "late-2026-03-06.pdf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pdfFileName(c.name, c.time), c.fileName) << c.name.toStdString();
}

// Every day, meal, food and item value of a plan reads back from the saved file as text, each
// item on one line of the extracted layout.
TEST(MealPlanPdf, TheSavedFileHoldsThePlanAsText)
{
    for (const QString code : {"en", "es", "it"}) {
        Language language(code);
        // Each language gets 3 days of 6 meals with 3 foods each.
        const MealPlanExportInput input = test::tablePlan(language.translator, 3, 6, 3);
        test::TempDir downloads;

        const SavedExportFile saved = exportMealPlanPdf(downloads.path(), input, kExportTime);

        EXPECT_EQ(saved.fileName, "week-1-mediterranean-2026-03-05.pdf");
        // The folder holds only the PDF, so no temporary file is left next to it.
        EXPECT_EQ(QDir(downloads.path()).entryList(QDir::Files), QStringList{saved.fileName});
        const QByteArray pdf = readFile(saved.path);
        ASSERT_TRUE(pdf.startsWith("%PDF-")) << code.toStdString();
        const QString text = test::pdfText(pdf);
        const QString layout = test::pdfText(pdf, true);
        // Empty text means the extractor could not run, so the test fails here with a hint rather
        // than with dozens of misses.
        ASSERT_FALSE(text.isEmpty()) << "pdftotext (poppler-utils) is needed";

        for (const QString& expected : {input.plan.name, *input.content.patientName, *input.content.targetsLine})
            EXPECT_TRUE(text.contains(expected)) << expected.toStdString();
        for (const QString& column : input.content.columns)
            EXPECT_TRUE(text.contains(column)) << column.toStdString();
        for (const MealPlanExportDay& day : input.plan.meal_plan_days) {
            EXPECT_TRUE(text.contains(input.content.localizeDay(day.day_name))) << day.day_name.toStdString();
            for (const MealPlanExportMeal& meal : day.meals)
                EXPECT_TRUE(text.contains(meal.name)) << meal.name.toStdString();
        }
        // The rows come from mealPlanReport, so the expected cells are formatted exactly as the
        // PDF draws them.
        for (const ReportSection& section : mealPlanReport(input).sections) {
            for (const QStringList& row : section.table.rows) {
                // The food name may wrap; its first word starts the line of the item's values.
                QStringList values;
                for (const QString& cell : row.mid(1))
                    values << QRegularExpression::escape(cell);
                // The pattern is the first word of the food name, any text, then the five value
                // cells separated by whitespace, ending at a line break. Escaping keeps the "." in
                // "46.5" literal.
                const QRegularExpression line(QRegularExpression::escape(row[0].section(u' ', 0, 0))
                                              + QStringLiteral(".*\\s") + values.join(QStringLiteral("\\s+"))
                                              + QStringLiteral("\\n"));
                EXPECT_TRUE(line.match(layout).hasMatch()) << row.join(" | ").toStdString();
                // simplified joins a wrapped name back into one line, so the full name is found.
                EXPECT_TRUE(text.simplified().contains(row[0])) << row[0].toStdString();
            }
        }
    }
}

// A table longer than a page continues on the next pages under its header row, every row once
// and in order.
TEST(MealPlanPdf, LongTablesContinueUnderTheirHeaderRow)
{
    const QString text = test::pdfText(reportPdf(mealPlanReport(oneMealPlan("Test plan", numberedMeal("Lunch", 150)))));

    const qsizetype pages = pageCount(text);
    EXPECT_GE(pages, 3);
    // The header text appears once per page, so the header row repeats on every page the table
    // reaches.
    EXPECT_EQ(text.count("Protein (g)"), pages);
    // Each name must be found after the one before it, which checks the order across pages.
    qsizetype previous = -1;
    for (int i = 1; i <= 150; ++i) {
        const QString name = QStringLiteral("Test food %1").arg(i, 3, 10, QLatin1Char('0'));
        EXPECT_EQ(text.count(name), 1) << name.toStdString();
        EXPECT_GT(text.indexOf(name), previous) << name.toStdString();
        previous = text.indexOf(name);
    }
}

// A day or meal label never ends a page: it moves to the page of its table.
TEST(MealPlanPdf, LabelsStayWithTheirTables)
{
    // The meal is only a carrier for the column labels; the days are replaced below.
    MealPlanExportInput input = oneMealPlan("Test plan", numberedMeal("Label", 0));
    input.plan.meal_plan_days.clear();
    for (int d = 1; d <= 20; ++d) {
        MealPlanExportDay day{QStringLiteral("Day label %1").arg(d), {}};
        for (int m = 1; m <= 3; ++m)
            day.meals << numberedMeal(QStringLiteral("Meal label %1.%2").arg(d).arg(m), d % 3 + 1);
        input.plan.meal_plan_days << day;
    }

    const QString text = test::pdfText(reportPdf(mealPlanReport(input)), true);

    const QStringList pages = text.split(u'\f', Qt::SkipEmptyParts);
    EXPECT_GE(pages.size(), 4);
    for (const QString& page : pages) {
        // The last non-blank line of each page is taken. Lower-case "label" matches the day and
        // meal labels but not the "Test food" rows.
        const QString lastLine = page.trimmed().section(u'\n', -1).trimmed();
        EXPECT_FALSE(lastLine.contains("label")) << lastLine.toStdString();
    }
}

// Ten thousand characters in any text of the document wrap within the page, over several pages
// where needed: every character reads back once.
TEST(MealPlanPdf, VeryLongTextsWrapWithoutLoss)
{
    // The result is 1000 words of nine x's each, 9000 x's with a break chance after each word. The
    // unbroken text has 10000 x's and no break chance at all.
    QString words;
    for (int i = 0; i < 1000; ++i)
        words += QStringLiteral("xxxxxxxxx ");
    const QString unbroken(10'000, u'x');
    using Place = void (*)(MealPlanExportInput&, const QString&);
    const std::pair<const char*, Place> places[] = {
        {"food name", [](MealPlanExportInput& in, const QString& t) { in.plan.meal_plan_days[0].meals[0].items[1].food_name = t; }},
        {"plan name", [](MealPlanExportInput& in, const QString& t) { in.plan.name = t; }},
        {"patient name", [](MealPlanExportInput& in, const QString& t) { in.content.patientName = t; }},
        {"meal label", [](MealPlanExportInput& in, const QString& t) { in.plan.meal_plan_days[0].meals[0].name = t; }},
        {"day label", [](MealPlanExportInput& in, const QString& t) { in.plan.meal_plan_days[0].day_name = t; }},
    };
    for (const auto& [place, put] : places) {
        for (const QString& longText : {unbroken, words}) {
            MealPlanExportInput input = oneMealPlan("Test plan", numberedMeal("Lunch", 3));
            put(input, longText);
            test::TempDir downloads;

            const SavedExportFile saved = exportMealPlanPdf(downloads.path(), input, kExportTime);

            const QString text = test::pdfText(readFile(saved.path));
            // No other text in the document contains an x, so equal counts mean nothing was lost
            // or doubled.
            EXPECT_EQ(text.count(u'x'), longText.count(u'x')) << place;
            qsizetype longestLine = 0;
            for (const QString& line : text.split(u'\n'))
                longestLine = std::max(longestLine, line.size());
            // A line under 200 characters shows the text was wrapped rather than drawn past the
            // page edge.
            EXPECT_LT(longestLine, 200) << place;
            // The foods around the long text are still printed.
            EXPECT_TRUE(text.contains("Test food 001") && text.contains("Test food 003")) << place;
        }
    }
}

// Names are shown as typed: no markup is read, line feeds break lines, accents and other
// scripts read back.
TEST(MealPlanPdf, TextIsDrawnAsGiven)
{
    // The names include markup, an entity, a formula, accents, Greek script, a line feed and
    // placeholder-like text. Each must read back verbatim.
    const QStringList names = {"<b>Test</b> &amp; <i>beans</i>", "=HYPERLINK(\"http://example.test\")",
                               "Açaí – jalapeño ½ crème brûlée", "Ελληνικό γιαούρτι", "Cous\ncous %1 {{kcal}}"};
    MealPlanExportMeal meal = numberedMeal("Lunch", 0);
    for (const QString& name : names)
        meal.items << MealPlanExportItem{name, 1, "g", 1, 1, 1, 1};

    // The plan name carries markup too, and must appear as typed.
    const QString text = test::pdfText(reportPdf(mealPlanReport(oneMealPlan("<h1>Plan</h1>", meal))));

    EXPECT_TRUE(text.contains("<h1>Plan</h1>"));
    for (const QString& name : names)
        EXPECT_TRUE(text.contains(name)) << name.toStdString();
}

TEST(MealPlanPdf, AFolderThatCannotTakeTheFileFailsAndLeavesNothing)
{
    test::TempDir downloads;
    const QString missing = downloads.path("missing");
    // A folder that does not exist must throw, and the parent must stay empty afterwards.
    EXPECT_THROW(exportMealPlanPdf(missing, oneMealPlan("Test plan", numberedMeal("Lunch", 1)), kExportTime), AppError);
    EXPECT_TRUE(QDir(downloads.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

void writeForReview(const QString& name, const ReportDocument& document)
{
    // The PDF and its rendered first page share this base path.
    const QString base = QDir(test::reviewFolder()).filePath(name);
    QFile file(base + ".pdf");
    // ASSERT inside a void helper returns only from the helper; the calling test carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(reportPdf(document));
    file.close();
    EXPECT_TRUE(test::renderFirstPage(file.fileName(), base)) << base.toStdString();
}

// Writes first pages for a person to look at under <build>/screenshots/export: a week's plan
// in each language, and one with a 10,000-character food name (rerun with
// --gtest_filter=*Review*).
TEST(MealPlanPdf, FirstPagesRenderForReview)
{
    for (const QString code : {"en", "es", "it"}) {
        Language language(code);
        // Each language gets a full week of 6 meals with 4 foods each.
        writeForReview("meal-plan-" + code, mealPlanReport(test::tablePlan(language.translator, 7, 6, 4)));
    }
    Language english("en");
    MealPlanExportInput input = test::tablePlan(english.translator, 1, 2, 3);
    QString words;
    for (int i = 0; i < 1000; ++i)
        words += QStringLiteral("Longname%1 ").arg(i % 10);
    input.plan.meal_plan_days[0].meals[0].items[1].food_name = words;
    writeForReview("meal-plan-long-name", mealPlanReport(input));
}

} // namespace
} // namespace sapor
