/*
 * Test helpers around a real database file. LogCapture swaps in a Qt message handler that gathers
 * log lines into one shared list. StoreBuilder inserts rows through a parameterised INSERT,
 * starting from per-table defaults that the caller's values override, and returns the generated
 * ids so tests can refer back to the rows. StoreFile opens and initialises a temporary
 * mealwright.db.
 */
#include "StoreFixture.h"

#include "core/Uuid.h"

#include <gtest/gtest.h>

namespace sapor::test {
namespace {

// Shared by every LogCapture; the constructor clears it, so lines logged before a capture began
// are never seen.
QStringList capturedLines;
QtMessageHandler previousHandler = nullptr;

// Keeps only the message text and drops the type and context, so prefixes are matched against the
// raw logged text.
void capture(QtMsgType, const QMessageLogContext&, const QString& message)
{
    capturedLines.append(message);
}

// insert(map) overwrites keys already present, so caller values win over defaults. For example,
// relation({{"client_id", "patient-7"}}) keeps the generated id but replaces patient-1.
QVariantMap withDefaults(QVariantMap defaults, const QVariantMap& values)
{
    defaults.insert(values);
    return defaults;
}

} // namespace

LogCapture::LogCapture()
{
    capturedLines.clear();
    // Remembers the handler that was in place so the destructor can restore it.
    previousHandler = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previousHandler);
}

const QStringList& LogCapture::lines() const
{
    return capturedLines;
}

bool LogCapture::hasLineStartingWith(const QString& prefix) const
{
    return std::any_of(capturedLines.begin(), capturedLines.end(),
                       [&](const QString& line) { return line.startsWith(prefix); });
}

void StoreBuilder::insert(const QString& table, const QVariantMap& values)
{
    QStringList columns;
    QStringList marks;
    QVariantList params;
    // Columns and values are appended in the same pass, so each placeholder binds to its own
    // column in the map's key order.
    for (auto it = values.begin(); it != values.end(); ++it) {
        // Double quotes let reserved words such as order serve as column names.
        columns.append(QLatin1Char('"') + it.key() + QLatin1Char('"'));
        marks.append(QStringLiteral("?"));
        params.append(it.value());
    }
    m_db.execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns.join(u','), marks.join(u',')),
                 params);
}

PlanTree StoreBuilder::planTree(const QVariantMap& planValues)
{
    PlanTree tree;
    tree.planId = newUuid();
    // planValues override only the plan row; days, meals and items get just the columns set below.
    insert(QStringLiteral("meal_plans"),
           withDefaults({{"id", tree.planId}, {"professional_id", "pro-1"}, {"client_id", "patient-1"},
                         {"name", "Plan"}, {"created_at", 1000}, {"updated_at", 1000}},
                        planValues));
    // Two days, each with one lunch meal holding two items. itemIds[2d] and itemIds[2d+1]
    // therefore belong to mealIds[d], which belongs to dayIds[d].
    for (int d = 0; d < 2; ++d) {
        const QString dayId = newUuid();
        insert(QStringLiteral("meal_plan_days"),
               {{"id", dayId}, {"meal_plan_id", tree.planId}, {"day_name", QStringLiteral("Day %1").arg(d + 1)},
                {"order", d}});
        const QString mealId = newUuid();
        insert(QStringLiteral("meals"), {{"id", mealId}, {"meal_plan_day_id", dayId}, {"meal_type", "lunch"}});
        for (int i = 0; i < 2; ++i) {
            const QString itemId = newUuid();
            insert(QStringLiteral("meal_items"),
                   {{"id", itemId}, {"meal_id", mealId}, {"food_id", "food-1"}, {"order", i}});
            tree.itemIds.append(itemId);
        }
        tree.dayIds.append(dayId);
        tree.mealIds.append(mealId);
    }
    return tree;
}

QString StoreBuilder::relation(const QVariantMap& values)
{
    const QVariantMap row = withDefaults(
        {{"id", newUuid()}, {"professional_id", "pro-1"}, {"client_id", "patient-1"}, {"invited_at", 1000}}, values);
    insert(QStringLiteral("professional_clients"), row);
    return row.value(QStringLiteral("id")).toString();
}

QString StoreBuilder::profile(const QVariantMap& values)
{
    const QVariantMap row = withDefaults(
        {{"id", newUuid()}, {"email", "ana@example.com"}, {"role", "nutritionist"}, {"created_at", 1000}}, values);
    insert(QStringLiteral("profiles"), row);
    return row.value(QStringLiteral("id")).toString();
}

QString StoreBuilder::food(const QVariantMap& values)
{
    const QVariantMap row = withDefaults({{"id", newUuid()}, {"name", "Oats"}}, values);
    insert(QStringLiteral("foods"), row);
    return row.value(QStringLiteral("id")).toString();
}

StoreFile::StoreFile()
{
    // EXPECT rather than ASSERT inside a constructor; the failure is recorded and the test still
    // runs and reports it.
    EXPECT_TRUE(local.initializeDatabase());
}

} // namespace sapor::test
