/*
 * Formats the invite texts that depend on time. One function gives a medium-length date in a given
 * language through ICU. The other gives how many local calendar days ago an invite was sent.
 */
#include "ui/invitations/InviteTexts.h"

#include "core/CalendarDays.h"
#include "core/Clock.h"
#include "core/TimeColumns.h"
#include "i18n/IcuText.h"
#include "i18n/Translator.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>

namespace sapor {

QString mediumDateText(const QString& iso, const QString& language)
{
    // Text that does not parse as an instant gives an empty string, as does a failed ICU
    // formatter.
    const std::optional<qint64> ms = msFromIso(iso);
    if (!ms)
        return {};
    const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale(language.toLatin1().constData())));
    if (!format)
        return {};
    icu::UnicodeString text;
    format->format(UDate(*ms), text);
    return icutext::fromIcu(text);
}

QString invitationAgeText(const std::optional<QString>& invitedAtIso)
{
    if (!invitedAtIso)
        return {};
    // Days are counted between the invite time and the current time from `appClock`.
    const std::optional<qint64> days = calendarDaysBetween(*invitedAtIso, isoFromMs(appClock().nowMs()));
    if (!days)
        return {};
    // A future invite time clamps to 0 and reads as today. For example, 3 days goes to the plural
    // text with a count of 3.
    const qint64 age = std::max<qint64>(0, *days);
    if (age == 0)
        return translate(QStringLiteral("mealwright.invitedToday"));
    if (age == 1)
        return translate(QStringLiteral("mealwright.invitedYesterday"));
    TranslateOptions options;
    options.count = age;
    return translate(QStringLiteral("mealwright.invitedDaysAgo"), options);
}

} // namespace sapor
