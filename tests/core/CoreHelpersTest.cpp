/*
 * Table-style tests for small core helpers. Each test calls a helper directly with fixed inputs
 * and compares exact results, so the expected values spell out which forms of id, time, table
 * name, number, email, sort key and calendar text are accepted or rejected, and what each becomes.
 */
#include "core/AppError.h"
#include "core/CalendarDays.h"
#include "core/Clock.h"
#include "core/DecimalInput.h"
#include "core/Email.h"
#include "core/SortCompare.h"
#include "core/SyncTables.h"
#include "core/TimeColumns.h"
#include "core/Uuid.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace sapor;

TEST(Uuid, IsRandomLowerCaseVersion4)
{
    // Version nibble 4, variant nibble 8, 9, a or b, and lowercase hex only. The set check
    // requires 100 distinct ids.
    static const QRegularExpression v4(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const QString id = newUuid();
        EXPECT_TRUE(v4.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100);
}

TEST(TimeColumns, SecondsRoundDownAndIsoRoundTrips)
{
    EXPECT_EQ(secondsFromMs(1'700'000'000'999), 1'700'000'000);
    // Rounding goes down, not toward zero: -1 ms gives -1 s rather than 0.
    EXPECT_EQ(secondsFromMs(-1), -1);
    EXPECT_EQ(isoFromSeconds(0), QStringLiteral("1970-01-01T00:00:00.000Z"));
    EXPECT_EQ(msFromIso(QStringLiteral("2026-03-01T09:30:00.250Z")), 1'772'357'400'250);
    // The same instant written with a +01:00 offset, or with a space and no zone, gives the same
    // milliseconds, so text without a zone is read as UTC.
    EXPECT_EQ(msFromIso(QStringLiteral("2026-03-01T10:30:00+01:00")), 1'772'357'400'000);
    EXPECT_EQ(msFromIso(QStringLiteral("2026-03-01 09:30:00")), 1'772'357'400'000);
    EXPECT_FALSE(msFromIso(QStringLiteral("yesterday")).has_value());
}

TEST(Clock, OverrideIsScoped)
{
    const qint64 real = appClock().nowMs();
    {
        ManualClock fake(5'000);
        // The fake clock is in effect only while `use` lives. After the block, `appClock()` is
        // back on real time, which cannot be earlier than `real`.
        ScopedClockOverride use(fake);
        EXPECT_EQ(appClock().nowSeconds(), 5);
        fake.advanceMs(2'000);
        EXPECT_EQ(appClock().nowMs(), 7'000);
    }
    EXPECT_GE(appClock().nowMs(), real);
}

TEST(SyncTables, OrderAndGuard)
{
    EXPECT_EQ(syncTables().front(), "profiles");
    EXPECT_EQ(syncTables().back(), "anthropometry");
    EXPECT_EQ(syncTables().size(), 8);
    EXPECT_EQ(mirrorTables().size(), 10); // and the read-only patient logs
    EXPECT_NO_THROW(assertSyncTable(QStringLiteral("meal_items")));
    // The queue table and a patient log table are rejected even though they are real tables, along
    // with injected text and the empty string. The message echoes the rejected name.
    for (const char* bad : {"sync_rpc_queue", "food_logs", "profiles; DROP TABLE foods", ""}) {
        try {
            assertSyncTable(QString::fromLatin1(bad));
            ADD_FAILURE() << "accepted " << bad;
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Invalid sync table: ") + QString::fromLatin1(bad));
        }
    }
}

struct DecimalCase
{
    const char* text;
    std::optional<double> expected;
};

TEST(ParseDecimalInput, TableOfCases)
{
    // Comma and dot both work as decimal marks, and a lone separator is always decimal. A repeated
    // separator groups thousands in threes. With both kinds present, the last one is the decimal
    // mark. A single space may group threes. Signs, exponents, inf, nan, hex, units and non-ASCII
    // digits are all rejected.
    const DecimalCase cases[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"42", 42},
        {"  42  ", 42},
        {"72.5", 72.5},
        {"72,5", 72.5},
        {".5", 0.5},
        {",5", 0.5},
        {"5.", 5},
        {"5,", 5},
        {".", std::nullopt},
        {"1,234", 1.234},  // one separator is always a decimal one
        {"1.234,5", 1234.5},
        {"1.234.567", 1234567},
        {"1,234.5", 1234.5},
        {"1,234,567.25", 1234567.25},
        {"1.234,5,6", std::nullopt},
        {"1,23,456.7", std::nullopt},
        {"12.34.56", std::nullopt},
        {"1.234.5", std::nullopt},
        {"1 234", 1234},
        {"1 234 567,5", 1234567.5},
        {"12 34", std::nullopt},
        {"1  234", std::nullopt},
        {"1\t234", std::nullopt},
        {"1 2345", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {"1e3", std::nullopt},
        {"1E-2", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
        {"5 kg", std::nullopt},
        {"١٢", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = parseDecimalInput(QString::fromUtf8(c.text));
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << '"' << c.text << '"';
        if (parsed) {
            EXPECT_DOUBLE_EQ(*parsed, *c.expected) << '"' << c.text << '"';
        }
    }
}

TEST(Email, PatternAndNormalisation)
{
    EXPECT_EQ(normalizeEmail(QStringLiteral("  Ana.Ruiz@Clinic.ES ")), QStringLiteral("ana.ruiz@clinic.es"));
    for (const char* good : {"a@b.c", "ana.ruiz@clinic.co.uk", "x+tag@host.it"})
        EXPECT_TRUE(isValidEmail(QString::fromLatin1(good))) << good;
    for (const char* bad : {"", "a@b", "@b.c", "a@.c", "a@b.", "a b@c.d", "a@@b.c", " a@b.c"})
        EXPECT_FALSE(isValidEmail(QString::fromLatin1(bad))) << bad;
}

TEST(SortComparator, NumbersTextAndMissingValues)
{
    // Comparisons use Spanish collation: digits compare as numbers, accents and case are ignored,
    // and ñ sorts after n.
    const SortComparator cmp(QStringLiteral("es"));
    EXPECT_LT(cmp.compare(9, 10), 0);
    EXPECT_LT(cmp.compare(QStringLiteral("item 9"), QStringLiteral("item 10")), 0);  // numeric collation
    EXPECT_EQ(cmp.compare(QStringLiteral("Álvaro"), QStringLiteral("alvaro")), 0);  // base letters only
    EXPECT_LT(cmp.compare(QStringLiteral("nube"), QStringLiteral("ñandú")), 0);  // Spanish ñ after n
    EXPECT_GT(cmp.compare(QStringLiteral("Zoe"), QStringLiteral("ñandú")), 0);

    // Missing and NaN values end up in the last two places in both orders, while real numbers
    // follow the requested direction.
    QList<QVariant> values = {QVariant(3.0), QVariant(), QVariant(std::nan("")), QVariant(1.0), QVariant(2.0)};
    for (const auto order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        std::stable_sort(values.begin(), values.end(),
                         [&](const QVariant& a, const QVariant& b) { return cmp.lessThan(a, b, order); });
        const double first = values[0].toDouble();
        EXPECT_EQ(first, order == Qt::AscendingOrder ? 1.0 : 3.0);
        EXPECT_TRUE(!values[3].isValid() || std::isnan(values[3].toDouble()));
        EXPECT_TRUE(!values[4].isValid() || std::isnan(values[4].toDouble()));
    }
}

TEST(CalendarDays, DatesInstantsAndGarbage)
{
    EXPECT_EQ(calendarDaysBetween(QStringLiteral("2026-03-28"), QStringLiteral("2026-04-02")), 5);
    EXPECT_EQ(calendarDaysBetween(QStringLiteral("2026-04-02"), QStringLiteral("2026-03-28")), -5);
    // A daylight-saving change in between does not matter.
    EXPECT_EQ(calendarDaysBetween(QStringLiteral("2026-10-24"), QStringLiteral("2026-10-26")), 2);
    // Only the leading date part is read. Any time or trailing text is ignored, and a day that
    // does not exist in its month is rejected.
    EXPECT_EQ(calendarDaysBetween(QStringLiteral("2026-03-01T23:59"), QStringLiteral("2026-03-02 00:01")), 1);
    EXPECT_EQ(calendarDayNumber(QStringLiteral("1970-01-02 extra")), 1);
    EXPECT_FALSE(calendarDayNumber(QStringLiteral("soon")).has_value());
    EXPECT_FALSE(calendarDayNumber(QStringLiteral("2026-02-30")).has_value());
}
