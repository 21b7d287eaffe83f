/*
 * Tests the relative-time and clock-time formatters in English, Spanish and Italian. Without an
 * explicit reference time, formatTimeAgo measures from an overridable clock. The cases walk
 * through the minute, hour, yesterday, day, week and month steps, plus the dash for an invalid
 * time. formatDaysAgo takes a fractional day count and falls back to English for an unknown
 * language. formatClockTime gives the same two-digit 24-hour text in every language.
 */
#include "core/Clock.h"
#include "i18n/TimeFormat.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>
#include <limits>

using namespace sapor;

namespace {

// Mid-June, far from any daylight-saving change, in the machine's own time zone.
QDateTime localTime(int day, int hour, int minute)
{
    // Qt::LocalTime keeps every case in one zone, so calendar-day differences match the wall
    // clock.
    return QDateTime(QDate(2024, 6, day), QTime(hour, minute), Qt::LocalTime);
}

TEST(FormatTimeAgo, ReadsTheSameInEachLanguage)
{
    // Pins "now" to 13:00 on the 15th; useClock makes the two-argument formatTimeAgo measure from
    // this instant.
    const ManualClock clock(localTime(15, 13, 0).toMSecsSinceEpoch());
    const ScopedClockOverride useClock(clock);
    struct Case
    {
        QDateTime then;
        const char* en;
        const char* es;
        const char* it;
    };
    // 12:59:30 is 30 seconds back and reads "now". 11:30 is 90 minutes back and reads "1 hour". 1
    // May is 45 days back, giving 6 weeks, and 1 March is 106 days back, giving 3 months. An
    // invalid QDateTime reads as a dash.
    const Case cases[] = {
        {localTime(15, 12, 59).addSecs(30), "now", "ahora", "ora"},
        {localTime(15, 13, 5), "now", "ahora", "ora"},  // a moment in the future
        {localTime(15, 12, 55), "5 minutes ago", "hace 5 minutos", "5 minuti fa"},
        {localTime(15, 11, 30), "1 hour ago", "hace 1 hora", "1 ora fa"},
        {localTime(15, 0, 5), "12 hours ago", "hace 12 horas", "12 ore fa"},
        {localTime(14, 12, 0), "yesterday", "ayer", "ieri"},
        {localTime(14, 23, 30), "yesterday", "ayer", "ieri"},  // 90 minutes, but the day before
        {localTime(11, 9, 0), "4 days ago", "hace 4 días", "4 giorni fa"},
        {localTime(2, 9, 0), "13 days ago", "hace 13 días", "13 giorni fa"},
        {QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::LocalTime), "6 weeks ago", "hace 6 semanas", "6 settimane fa"},
        {QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::LocalTime), "3 months ago", "hace 3 meses", "3 mesi fa"},
        {QDateTime(), "—", "—", "—"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatTimeAgo(c.then, QStringLiteral("en")), QString::fromUtf8(c.en)) << c.then.toString().toStdString();
        EXPECT_EQ(formatTimeAgo(c.then, QStringLiteral("es")), QString::fromUtf8(c.es)) << c.then.toString().toStdString();
        EXPECT_EQ(formatTimeAgo(c.then, QStringLiteral("it")), QString::fromUtf8(c.it)) << c.then.toString().toStdString();
    }
}

TEST(FormatTimeAgo, StepsAtTheHourAndTheDayBoundaries)
{
    // At 23:30, a time 23 hours back is still on the 15th (00:30), while 24 hours back falls on
    // the 14th.
    const QDateTime now = localTime(15, 23, 30);
    struct Case
    {
        qint64 minutesAgo;
        const char* en;
        const char* es;
        const char* it;
    };
    const Case cases[] = {
        {59, "59 minutes ago", "hace 59 minutos", "59 minuti fa"},
        {60, "1 hour ago", "hace 1 hora", "1 ora fa"},
        {61, "1 hour ago", "hace 1 hora", "1 ora fa"},
        {23 * 60, "23 hours ago", "hace 23 horas", "23 ore fa"},
        {24 * 60, "yesterday", "ayer", "ieri"},
    };
    for (const Case& c : cases) {
        // An explicit "now" is passed, so no clock override is needed; minutes are converted to
        // seconds.
        const QDateTime then = now.addSecs(-60 * c.minutesAgo);
        // 61 minutes still reads "1 hour", so hours are counted in whole units, dropping the
        // remainder.
        EXPECT_EQ(formatTimeAgo(then, QStringLiteral("en"), now), QString::fromUtf8(c.en)) << c.minutesAgo;
        EXPECT_EQ(formatTimeAgo(then, QStringLiteral("es"), now), QString::fromUtf8(c.es)) << c.minutesAgo;
        EXPECT_EQ(formatTimeAgo(then, QStringLiteral("it"), now), QString::fromUtf8(c.it)) << c.minutesAgo;
    }
}

TEST(FormatDaysAgo, StepsFromDaysToWeeksToMonths)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double days;
        const char* en;
        const char* it;
    };
    // Negative days read "today" and 1.9 reads "yesterday", so the fraction is dropped before the
    // unit is chosen. 14 days is the first week count, 59 days gives 8 weeks, 60 gives 2 months
    // and 390 gives 13 months, so months never roll over into years. NaN reads as the dash.
    const Case cases[] = {
        {-3, "today", "oggi"},         {1.9, "yesterday", "ieri"},
        {13, "13 days ago", "13 giorni fa"}, {14, "2 weeks ago", "2 settimane fa"},
        {59, "8 weeks ago", "8 settimane fa"}, {60, "2 months ago", "2 mesi fa"},
        {35, "5 weeks ago", "5 settimane fa"}, {30 * 13, "13 months ago", "13 mesi fa"},
        {nan, "—", "—"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatDaysAgo(c.days, QStringLiteral("en")), QString::fromUtf8(c.en)) << c.days;
        EXPECT_EQ(formatDaysAgo(c.days, QStringLiteral("it")), QString::fromUtf8(c.it)) << c.days;
    }
    // A language the locale data does not know reads English.
    EXPECT_EQ(formatDaysAgo(1, QStringLiteral("zz")), QStringLiteral("yesterday"));
}

TEST(FormatClockTime, TwoDigitTwentyFourHourClock)
{
    for (const char* language : {"en", "es", "it", "zz"}) {
        // Hours and minutes are zero-padded, as 9:07 becoming "09:07" shows.
        EXPECT_EQ(formatClockTime(localTime(15, 14, 5), QString::fromLatin1(language)), QStringLiteral("14:05")) << language;
        EXPECT_EQ(formatClockTime(localTime(15, 9, 7), QString::fromLatin1(language)), QStringLiteral("09:07")) << language;
    }
    // An invalid time gives the shared NO_TIME_TEXT instead of a clock reading.
    EXPECT_EQ(formatClockTime(QDateTime(), QStringLiteral("en")), NO_TIME_TEXT);
}

} // namespace
