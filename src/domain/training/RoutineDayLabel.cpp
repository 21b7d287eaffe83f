/*
 * Works out how a training day is labelled. The weekday (0 Sunday to 6 Saturday) comes from the
 * stored value when there is one, otherwise from the day's name. The name itself is kept when it
 * says more than the weekday. looseDayName folds case and accents, so a name that only names a day
 * in English, Spanish or Italian is recognised and dropped beside a known weekday.
 */
#include "domain/training/RoutineDayLabel.h"

#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace sapor {
namespace {

const QStringList englishDays{QStringLiteral("sunday"),   QStringLiteral("monday"), QStringLiteral("tuesday"),
                              QStringLiteral("wednesday"), QStringLiteral("thursday"), QStringLiteral("friday"),
                              QStringLiteral("saturday")};

// Day names of the three languages without accents, as looseDayName leaves them.
const QStringList anyLanguageDays{
    QStringLiteral("sunday"),  QStringLiteral("monday"),    QStringLiteral("tuesday"), QStringLiteral("wednesday"),
    QStringLiteral("thursday"), QStringLiteral("friday"),   QStringLiteral("saturday"), QStringLiteral("domingo"),
    QStringLiteral("lunes"),   QStringLiteral("martes"),    QStringLiteral("miercoles"), QStringLiteral("jueves"),
    QStringLiteral("viernes"), QStringLiteral("sabado"),    QStringLiteral("domenica"), QStringLiteral("lunedi"),
    QStringLiteral("martedi"), QStringLiteral("mercoledi"), QStringLiteral("giovedi"), QStringLiteral("venerdi"),
    QStringLiteral("sabato")};

// Lower case without accents: "Miércoles" reads "miercoles".
QString looseDayName(const QString& text)
{
    QString folded;
    // NFD decomposition splits "é" into "e" and a combining mark, and the category test drops the
    // mark.
    for (const QChar c : text.normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing)
            folded.append(c.toLower());
    return folded;
}

std::optional<int> weekdayFromName(const QString& name)
{
    static const QRegularExpression dayIndex(QStringLiteral("^day-([0-6])$"));
    const QRegularExpressionMatch match = dayIndex.match(name);
    if (match.hasMatch())
        return (match.captured(1).toInt() + 1) % 7;
    // Only exact lower-case English names match here; capitals and other languages give no
    // weekday.
    const qsizetype index = englishDays.indexOf(name);
    return index >= 0 ? std::optional(int(index)) : std::nullopt;
}

std::optional<int> givenWeekday(const QJsonValue& weekday)
{
    // A non-number reads as −1 and fails; 2.5 fails the whole-number test; 3.0 gives 3.
    const double value = weekday.toDouble(-1);
    if (weekday.isDouble() && value >= 0 && value <= 6 && std::floor(value) == value)
        return int(value);
    return std::nullopt;
}

} // namespace

RoutineDayLabel routineDayLabel(const QString& name, const QJsonValue& weekday)
{
    const QString trimmed = name.trimmed();
    // Any stored weekday other than null or missing, even an invalid one, stops the name from
    // being read as a weekday.
    const bool weekdayGiven = !weekday.isNull() && !weekday.isUndefined();
    RoutineDayLabel label;
    label.weekday = weekdayGiven ? givenWeekday(weekday) : weekdayFromName(trimmed);
    // A name that is itself a weekday marker ("day-k" or an English day) is never kept as the own
    // name, even when the stored weekday differs from it.
    if (!trimmed.isEmpty() && !weekdayFromName(trimmed))
        label.ownName = trimmed;
    // "Lunes" beside a known weekday is dropped as a repeat; without a weekday it stays as the
    // only label.
    if (label.weekday && label.ownName && anyLanguageDays.contains(looseDayName(*label.ownName)))
        label.ownName.reset();
    return label;
}

QString weekdayKey(int weekday)
{
    // An index outside 0–6 gives an empty string.
    return englishDays.value(weekday);
}

} // namespace sapor
