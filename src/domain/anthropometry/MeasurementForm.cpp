/*
 * Turns the measurement form's typed text into an analysis preview, and then into a record ready
 * to store. Numbers stay as text in form.numbers and are parsed only when needed, through
 * formNumber. Saving runs three steps in order: invalidFields, then previewMeasurement, then the
 * record fill. Any step can stop it with a MeasurementProblem. The preview reads sex, age, weight
 * and height, builds an AnalysisInput from the site tables and calls analyze. prepareMeasurement
 * copies that input and result into a MeasurementRecord, along with identity and metadata.
 */
#include "domain/anthropometry/MeasurementForm.h"

#include "core/CalendarDays.h"
#include "core/DecimalInput.h"
#include "core/TimeColumns.h"
#include "domain/anthropometry/Analyze.h"
#include "domain/anthropometry/AnthropometryErrors.h"
#include "domain/anthropometry/BodyFatFormulas.h"

namespace sapor {

namespace {

// Mean Gregorian year, so 7305 days of age read as just over 20 years.
constexpr double daysPerYear = 365.2425;

// Names are appended in the order of the site table, which fixes the order of numberFieldNames and
// of the kerr5 requirements.
template <class Group, std::size_t N>
void appendNames(QStringList& names, const std::array<Site<Group>, N>& sites)
{
    for (const Site<Group>& site : sites)
        names.append(site.name);
}

// Each member is set through the site's pointer-to-member from formNumber, so empty text and
// unreadable text both give the same "not given" value.
template <class Group, std::size_t N>
Group readGroup(const MeasurementForm& form, const std::array<Site<Group>, N>& sites)
{
    Group group;
    for (const Site<Group>& site : sites)
        group.*site.member = formNumber(form, site.name);
    return group;
}

QString sexKey(Sex sex)
{
    // Every value other than male is stored as "female".
    return sex == Sex::male ? QStringLiteral("male") : QStringLiteral("female");
}

std::optional<QString> unlessEmpty(const QString& text)
{
    // Empty text becomes no value, so the record holds nothing rather than an empty string.
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Joins the chosen calendar date with the current local time of day. The date is valid here only
// because prepareMeasurement checks invalidFields first; an unreadable date would give an invalid
// QDateTime.
QString measuredAtIso(const QString& date, const QDateTime& now)
{
    const QDateTime local(QDate::fromString(date, Qt::ISODate), now.toLocalTime().time());
    return isoFromMs(local.toMSecsSinceEpoch());
}

// Basics and the Harris-Benedict BMR are always copied. Body fat, the Kerr five components and the
// somatotype are copied only when the result has them. Otherwise their record fields keep their
// empty default.
void fillAnalysis(MeasurementRecord& record, const AnalysisResult& result)
{
    record.bmi = result.basics.bmi;
    record.bsa_m2 = result.basics.bsaM2;
    record.whr = result.basics.whr;
    record.ponderal_index = result.basics.ponderalIndex;
    record.bmr_kcal = result.bmr.harrisBenedict;
    record.bmr_formula = QStringLiteral("harris_benedict");
    if (result.bodyFat)
        record.body_fat_pct = result.bodyFat->bodyFatPct;
    if (const std::optional<Kerr5>& kerr = result.kerr5) {
        record.adipose_mass_kg = kerr->adipose.kg;
        record.adipose_mass_pct = kerr->adipose.pct;
        record.muscle_mass_kg = kerr->muscle.kg;
        record.muscle_mass_pct = kerr->muscle.pct;
        record.residual_mass_kg = kerr->residual.kg;
        record.residual_mass_pct = kerr->residual.pct;
        record.bone_mass_kg = kerr->bone.kg;
        record.bone_mass_pct = kerr->bone.pct;
        record.skin_mass_kg = kerr->skin.kg;
        record.skin_mass_pct = kerr->skin.pct;
    }
    if (const std::optional<Somatotype>& soma = result.somatotype) {
        record.endomorph = soma->endomorph;
        record.mesomorph = soma->mesomorph;
        record.ectomorph = soma->ectomorph;
        record.somatocarta_x = soma->x;
        record.somatocarta_y = soma->y;
    }
}

// Relaxed arm, mid thigh and max calf go to the right-side columns, and the left-side ones stay
// empty. chestMesosternal fills both chest_cm and chest_mesosternal_cm.
void fillMeasures(MeasurementRecord& record, const AnalysisInput& in)
{
    record.sex = sexKey(in.sex);
    record.age_years = in.ageYears;
    record.weight_kg = in.weightKg;
    record.height_cm = in.heightCm;
    record.sitting_height_cm = in.sittingHeightCm;

    const Perimeters& p = in.perimeters;
    record.waist_cm = p.waist;
    record.hip_cm = p.hip;
    record.chest_cm = p.chestMesosternal;
    record.arm_right_cm = p.armRelaxed;
    record.thigh_right_cm = p.thighMid;
    record.calf_right_cm = p.calfMax;
    record.head_cm = p.head;
    record.arm_flexed_tensed_cm = p.armFlexedTensed;
    record.forearm_cm = p.forearm;
    record.chest_mesosternal_cm = p.chestMesosternal;
    record.thigh_upper_cm = p.thighUpper;

    const Diameters& d = in.diameters;
    record.biacromial_cm = d.biacromial;
    record.chest_transverse_cm = d.chestTransverse;
    record.chest_anteroposterior_cm = d.chestAnteroposterior;
    record.biiliocristal_cm = d.biiliocristal;
    record.humerus_biepicondylar_cm = d.humerusBiepicondylar;
    record.femur_biepicondylar_cm = d.femurBiepicondylar;

    const Skinfolds& s = in.skinfolds;
    record.triceps_mm = s.triceps;
    record.subscapular_mm = s.subscapular;
    record.biceps_mm = s.biceps;
    record.suprailiac_mm = s.suprailiac;
    record.supraespinal_mm = s.supraespinal;
    record.abdominal_mm = s.abdominal;
    record.thigh_mm = s.frontThigh;
    record.calf_mm = s.medialCalf;
    record.chest_mm = s.chest;
    record.midaxillary_mm = s.midaxillary;
}

} // namespace

// A negative day count (the date before the birth) or an unreadable date gives nothing. For
// example, 3653 days gives about 10.002 years.
std::optional<double> ageAt(const QString& birthDate, const QString& date)
{
    const std::optional<qint64> days = calendarDaysBetween(birthDate, date);
    if (!days || *days < 0)
        return std::nullopt;
    return *days / daysPerYear;
}

// The five non-site fields come first, then diameters, perimeters and skinfolds. invalidFields
// reports problems in this same order.
QStringList numberFieldNames()
{
    QStringList names{ageOverrideField, temField, weightField, heightField, sittingHeightField};
    appendNames(names, diameterSites);
    appendNames(names, perimeterSites);
    appendNames(names, skinfoldSites);
    return names;
}

// kerr5 needs these fourteen named sites plus every diameter site. Other formulas take their
// skinfold sites from bodyFatSites, and read an unchosen sex as male.
QStringList requiredSiteFields(Formula formula, std::optional<Sex> sex)
{
    if (formula == Formula::kerr5) {
        QStringList names{QStringLiteral("triceps"),    QStringLiteral("subscapular"),     QStringLiteral("supraespinal"),
                          QStringLiteral("abdominal"),  QStringLiteral("frontThigh"),      QStringLiteral("medialCalf"),
                          QStringLiteral("head"),       QStringLiteral("armRelaxed"),      QStringLiteral("armFlexedTensed"),
                          QStringLiteral("forearm"),    QStringLiteral("chestMesosternal"), QStringLiteral("waist"),
                          QStringLiteral("thighUpper"), QStringLiteral("calfMax")};
        appendNames(names, diameterSites);
        return names;
    }
    QStringList names;
    for (SkinfoldMember site : bodyFatSites(formula, sex.value_or(Sex::male)))
        names.append(skinfoldName(site));
    return names;
}

// Number fields start empty. Protocol and caliper get fixed defaults, while scale, tape,
// anthropometrist and notes stay empty.
MeasurementForm initialMeasurementForm(const MeasurementPatient& patient, const QDate& today)
{
    MeasurementForm form;
    form.formula = patient.defaultFormula;
    form.measuredAt = today.toString(Qt::ISODate);
    form.sex = patient.sex;
    form.protocol = QStringLiteral("ISAK");
    form.caliperBrand = QStringLiteral("Harpenden");
    return form;
}

// Number text is trimmed before the check, and empty fields are never listed. Only text that is
// present but unparseable counts as invalid.
QStringList invalidFields(const MeasurementForm& form)
{
    QStringList invalid;
    if (!QDate::fromString(form.measuredAt, Qt::ISODate).isValid())
        invalid.append(QStringLiteral("measuredAt"));
    for (const QString& field : numberFieldNames()) {
        const QString text = form.numbers.value(field).trimmed();
        if (!text.isEmpty() && !parseDecimalInput(text))
            invalid.append(field);
    }
    return invalid;
}

std::optional<double> formNumber(const MeasurementForm& form, const QString& field)
{
    return parseDecimalInput(form.numbers.value(field));
}

// A readable typed age wins even when a birth date is known. Without one, both a birth date and a
// readable measurement date are needed.
std::optional<double> formAge(const MeasurementForm& form, const std::optional<QString>& birthDate)
{
    if (const std::optional<double> typed = formNumber(form, ageOverrideField))
        return typed;
    return birthDate ? ageAt(*birthDate, form.measuredAt) : std::nullopt;
}

// Checks sex, then age, then weight and height, and returns the first one missing. Sitting height
// and all sites are optional here. Only an AnthropometryError from analyze becomes analysisFailed
// carrying its kind; other exceptions pass through.
std::variant<MeasurementProblem, MeasurementAnalysis> previewMeasurement(const MeasurementForm& form,
                                                                         const MeasurementPatient& patient)
{
    if (!form.sex)
        return MeasurementProblem{MeasurementStop::missingSex, {}, QStringLiteral("no sex")};
    const std::optional<double> age = formAge(form, patient.birthDate);
    if (!age)
        return MeasurementProblem{MeasurementStop::missingAge, {}, QStringLiteral("no age")};
    const std::optional<double> weight = formNumber(form, weightField);
    const std::optional<double> height = formNumber(form, heightField);
    if (!weight || !height)
        return MeasurementProblem{MeasurementStop::missingWeightHeight, {}, QStringLiteral("no weight or height")};

    AnalysisInput input;
    input.sex = *form.sex;
    input.ageYears = *age;
    input.weightKg = *weight;
    input.heightCm = *height;
    input.sittingHeightCm = formNumber(form, sittingHeightField);
    input.diameters = readGroup(form, diameterSites);
    input.perimeters = readGroup(form, perimeterSites);
    input.skinfolds = readGroup(form, skinfoldSites);
    try {
        return MeasurementAnalysis{input, analyze(input, form.formula)};
    } catch (const AnthropometryError& error) {
        return MeasurementProblem{MeasurementStop::analysisFailed, error.kind(), error.message()};
    }
}

std::variant<MeasurementProblem, MeasurementRecord> prepareMeasurement(const MeasurementForm& form,
                                                                       const MeasurementPatient& patient,
                                                                       const QString& measuredBy,
                                                                       const QDateTime& now)
{
    // Unreadable fields stop saving before any analysis. The message lists them joined by commas,
    // e.g. "weightKg, triceps".
    if (const QStringList invalid = invalidFields(form); !invalid.isEmpty())
        return MeasurementProblem{MeasurementStop::invalidFields, {}, invalid.join(QStringLiteral(", "))};
    const auto preview = previewMeasurement(form, patient);
    if (const auto* problem = std::get_if<MeasurementProblem>(&preview))
        return *problem;
    // The bindings refer into preview, which lives until the function returns.
    const auto& [input, result] = std::get<MeasurementAnalysis>(preview);

    MeasurementRecord record;
    record.client_id = patient.clientId;
    record.measured_by = measuredBy;
    // measured_at uses the local time of day of now, not midnight of the chosen date.
    record.measured_at = measuredAtIso(form.measuredAt, now);
    fillMeasures(record, input);
    fillAnalysis(record, result);
    record.protocol = unlessEmpty(form.protocol);
    record.caliper_brand = unlessEmpty(form.caliperBrand);
    record.scale_brand = unlessEmpty(form.scaleBrand);
    record.tape_brand = unlessEmpty(form.tapeBrand);
    record.anthropometrist_name = unlessEmpty(form.anthropometristName);
    // Notes are trimmed before the emptiness check; the other metadata texts are kept exactly as
    // typed.
    record.tem_mm = formNumber(form, temField);
    record.formula_used = formulaKey(form.formula);
    record.notes = unlessEmpty(form.notes.trimmed());
    return record;
}

} // namespace sapor
