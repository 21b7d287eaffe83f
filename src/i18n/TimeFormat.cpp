/*
 * Turns instants and day counts into relative texts and 24-hour clock texts through ICU
 * formatters, built lazily for each requested language and then shared. formatTimeAgo picks a unit
 * from the elapsed minutes and the local calendar days, and hands longer gaps to formatDaysAgo;
 * both end in relative(). formatClockTime moves a time to local wall-clock fields and formats them
 * with a pattern whose zone is UTC. Any failure along the way yields NO_TIME_TEXT.
 */
#include "i18n/TimeFormat.h"

#include "i18n/IcuText.h"

#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <cmath>
#include <memory>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace sapor {

namespace {

// The language itself when ICU has locale data for it, else English.
icu::Locale formattingLocale(const QString& language)
{
    // Built once, on the first call, from the language part of every locale ICU has data for.
    static const QSet<QString> known = [] {
        QSet<QString> languages;
        int32_t count = 0;
        const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
        for (int32_t i = 0; i < count; ++i)
            languages.insert(QString::fromLatin1(locales[i].getLanguage()));
        return languages;
    }();
    return icu::Locale(known.contains(language) ? language.toLatin1().constData() : "en");
}

// ICU formatters are costly to build and immutable once built: one per language, shared.
template<typename Formatter, typename Make>
std::shared_ptr<const Formatter> cachedFor(const QString& language, Make make)
{
    // Each Formatter type gets its own mutex and cache. Keys are the requested codes, so two
    // unknown codes each build their own English formatter.
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<const Formatter>> cache;
    const QMutexLocker lock(&mutex);
    auto it = cache.constFind(language);
    if (it == cache.constEnd())
        it = cache.insert(language, make(formattingLocale(language)));
    return *it;
}

std::shared_ptr<const icu::RelativeDateTimeFormatter> relativeFormatter(const QString& language)
{
    return cachedFor<icu::RelativeDateTimeFormatter>(language, [](const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        auto formatter = std::make_shared<icu::RelativeDateTimeFormatter>(
            locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_FAILURE(status)) {
            qWarning() << "[i18n] no relative-time patterns:" << u_errorName(status);
            return std::shared_ptr<icu::RelativeDateTimeFormatter>();
        }
        return formatter;
    });
}

// The offset is negative for the past; named forms ("yesterday") come first where the
// language has one.
QString relative(double offset, URelativeDateTimeUnit unit, const QString& language)
{
    const auto formatter = relativeFormatter(language);
    if (!formatter)
        return NO_TIME_TEXT;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text;
    formatter->format(offset, unit, text, status);
    return U_SUCCESS(status) ? icutext::fromIcu(text) : NO_TIME_TEXT;
}

// The wall-clock pattern the language writes for two-digit 24-hour hours and minutes. It
// formats wall-clock fields handed over as UTC, so local time stays Qt's business.
std::shared_ptr<const icu::SimpleDateFormat> clockFormat(const QString& language)
{
    return cachedFor<icu::SimpleDateFormat>(language, [](const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        const icu::UnicodeString pattern = U_SUCCESS(status)
            ? generator->getBestPattern(icu::UnicodeString(u"HHmm"), UDATPG_MATCH_HOUR_FIELD_LENGTH, status)
            : icu::UnicodeString();
        auto format = std::make_shared<icu::SimpleDateFormat>(
            U_SUCCESS(status) ? pattern : icu::UnicodeString(u"HH:mm"), locale, status);
        if (U_FAILURE(status)) {
            qWarning() << "[i18n] no clock-time pattern:" << u_errorName(status);
            return std::shared_ptr<icu::SimpleDateFormat>();
        }
        // The zone is UTC so that the wall-clock fields formatClockTime passes in are printed
        // unshifted.
        format->adoptTimeZone(icu::TimeZone::createTimeZone(u"UTC"));
        return format;
    });
}

} // namespace

QString formatTimeAgo(const QDateTime& then, const QString& language, const QDateTime& now)
{
    if (!then.isValid() || !now.isValid())
        return NO_TIME_TEXT;
    // Whole minutes, rounded down, with a future time clamped to 0. So 59 seconds gives 0 and the
    // "now" form.
    const qint64 minutes = std::max<qint64>(0, then.msecsTo(now) / 60000);
    if (minutes < 1)
        return relative(0, UDAT_REL_UNIT_SECOND, language);
    if (minutes < 60)
        return relative(-double(minutes), UDAT_REL_UNIT_MINUTE, language);
    const QDate thenDay = then.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    // The day test only runs past the first hour. From 23:50 yesterday to 00:20 today still reads
    // "30 minutes ago", while 22:00 to 01:00 (180 minutes) crosses a local day and becomes
    // formatDaysAgo(1).
    if (thenDay == today)
        return relative(-double(minutes / 60), UDAT_REL_UNIT_HOUR, language);
    return formatDaysAgo(double(thenDay.daysTo(today)), language);
}

QString formatDaysAgo(double days, const QString& language)
{
    if (!std::isfinite(days))
        return NO_TIME_TEXT;
    // Fractions are dropped and negative counts read as today. For example, 13.7 gives 13 days, 20
    // gives 2 weeks, 59 gives 8 weeks and 75 gives 2 months.
    const double whole = std::max(0.0, std::floor(days));
    if (whole < 14)
        return relative(-whole, UDAT_REL_UNIT_DAY, language);
    if (whole < 60)
        return relative(-std::floor(whole / 7), UDAT_REL_UNIT_WEEK, language);
    return relative(-std::floor(whole / 30), UDAT_REL_UNIT_MONTH, language);
}

QString formatClockTime(const QDateTime& time, const QString& language)
{
    const auto format = clockFormat(language);
    if (!time.isValid() || !format)
        return NO_TIME_TEXT;
    const QDateTime local = time.toLocalTime();
    // The local date and time are relabelled as UTC, not converted. So 14:05 local becomes 14:05
    // UTC, which the UTC formatter prints as "14:05".
    const QDateTime wallClock(local.date(), local.time(), Qt::UTC);
    icu::UnicodeString text;
    format->format(UDate(wallClock.toMSecsSinceEpoch()), text);
    return icutext::fromIcu(text);
}

} // namespace sapor
