/*
 * Builds the body composition report's input from a patient's measurements, newest first, and an
 * optional profile. Sex and age come from the newest measurement, falling back to the profile.
 * reportNeeds tells which of the two is still missing. bodyCompositionReportInput builds nothing
 * until both are found, and takes the second-newest measurement, if there is one, as the
 * comparison.
 */
#include "domain/reports/ReportInput.h"

#include "domain/anthropometry/MeasurementForm.h"

#include <QDateTime>

namespace sapor {

namespace {

std::optional<Sex> sexOf(const MeasurementRecord& newest, const std::optional<PatientProfile>& profile)
{
    // The measurement's own sex wins; the profile's is used only when the measurement has none.
    // Any value other than "male" or "female" counts as unknown.
    QString sex = newest.sex;
    if (sex.isEmpty() && profile && profile->sex)
        sex = *profile->sex;
    if (sex == QLatin1String("male"))
        return Sex::male;
    if (sex == QLatin1String("female"))
        return Sex::female;
    return std::nullopt;
}

std::optional<double> ageOf(const MeasurementRecord& newest, const std::optional<PatientProfile>& profile)
{
    if (newest.age_years)
        return newest.age_years;
    if (!profile || !profile->birth_date)
        return std::nullopt;
    // The birth date is compared with the measurement's own local calendar date, not with today.
    const QDateTime measuredAt = QDateTime::fromString(newest.measured_at, Qt::ISODateWithMs).toLocalTime();
    return ageAt(*profile->birth_date, measuredAt.date().toString(Qt::ISODate));
}

} // namespace

ReportNeeds reportNeeds(const MeasurementRecord& newest, const std::optional<PatientProfile>& profile)
{
    // Each flag is set exactly when the value could not be found.
    return {!sexOf(newest, profile), !ageOf(newest, profile)};
}

std::optional<BodyCompositionReportInput> bodyCompositionReportInput(const QList<MeasurementRecord>& newestFirst,
                                                                     const std::optional<PatientProfile>& profile,
                                                                     const QString& noName, const QString& language)
{
    if (newestFirst.isEmpty())
        return std::nullopt;
    const MeasurementRecord& current = newestFirst.first();
    const std::optional<Sex> sex = sexOf(current, profile);
    const std::optional<double> age = ageOf(current, profile);
    if (!sex || !age)
        return std::nullopt;
    // A full name that is blank or only spaces falls back to the e-mail, and an empty e-mail falls
    // back to noName.
    QString name = noName;
    if (profile && profile->full_name && !profile->full_name->trimmed().isEmpty())
        name = *profile->full_name;
    else if (profile && !profile->email.isEmpty())
        name = profile->email;
    // The count is the number of measurements. previous stays empty when there is only one.
    BodyCompositionReportInput input{name, *age, *sex, int(newestFirst.size()), current, std::nullopt, language};
    if (newestFirst.size() > 1)
        input.previous = newestFirst[1];
    return input;
}

} // namespace sapor
