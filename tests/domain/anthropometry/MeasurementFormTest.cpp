/*
 * Tests how the measurement dialog's form becomes a saved record: age from the birth date, the
 * fields each formula requires, parsing of typed numbers, the order in which saving stops, and how
 * the analysis fills the record's columns. The helpers build a complete form with comma decimals
 * and run prepareMeasurement with a fixed patient, user and clock. They return either the stop or
 * the record, and record a test failure when the other outcome appears. Round trips of the formula
 * keys are checked at the end.
 */
#include "domain/anthropometry/AnthropometryErrors.h"
#include "domain/anthropometry/MeasurementForm.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace sapor;

namespace {

// Born 2000-03-01, with kerr5 as the default formula; tests that need no birth date copy this
// patient and clear the date.
const MeasurementPatient patient{QStringLiteral("client-1"), Sex::female, QStringLiteral("2000-03-01"), Formula::kerr5};

// The dialog as a nutritionist fills it for a full Kerr profile, decimals typed with commas.
MeasurementForm kerrForm()
{
    // Starting from initialMeasurementForm keeps the patient's sex, the formula and the form
    // defaults; only the numbers are replaced.
    MeasurementForm form = initialMeasurementForm(patient, QDate(2025, 3, 1));
    form.numbers = {
        {"weightKg", "75"},        {"heightCm", "178"},       {"sittingHeightCm", "93"},  {"tem", "1,5"},
        {"biacromial", "40,5"},    {"chestTransverse", "29"}, {"chestAnteroposterior", "19,5"},
        {"biiliocristal", "28,5"}, {"humerusBiepicondylar", "7"}, {"femurBiepicondylar", "9,8"},
        {"head", "57"},            {"armRelaxed", "31"},      {"armFlexedTensed", "33,5"}, {"forearm", "27,5"},
        {"chestMesosternal", "98"}, {"waist", "82"},          {"hip", "97"},              {"thighUpper", "58"},
        {"thighMid", "53"},        {"calfMax", "37,5"},       {"triceps", "10"},          {"subscapular", "12"},
        {"biceps", "5"},           {"suprailiac", "15"},      {"supraespinal", "9"},      {"abdominal", "18"},
        {"frontThigh", "14"},      {"medialCalf", "8"},       {"chest", "8"},             {"midaxillary", "10"},
    };
    return form;
}

// Only the clock time of this value reaches the saved timestamp; the date comes from the form, as
// the basic record test shows.
const QDateTime now(QDate(2025, 3, 2), QTime(14, 30, 15, 250));

// After flagging the failure it returns a default-constructed problem, so the calling test keeps
// running.
MeasurementProblem problemOf(const MeasurementForm& form)
{
    const auto outcome = prepareMeasurement(form, patient, QStringLiteral("user-1"), now);
    if (const auto* problem = std::get_if<MeasurementProblem>(&outcome))
        return *problem;
    ADD_FAILURE() << "saved";
    return {};
}

// Unlike problemOf, a stop here is reported and then std::get throws, which ends the test.
MeasurementRecord recordOf(const MeasurementForm& form)
{
    const auto outcome = prepareMeasurement(form, patient, QStringLiteral("user-1"), now);
    if (const auto* problem = std::get_if<MeasurementProblem>(&outcome))
        ADD_FAILURE() << "stopped: " << problem->message.toStdString();
    return std::get<MeasurementRecord>(outcome);
}

} // namespace

TEST(AgeAt, DecimalYearsOfMeanGregorianLength)
{
    // 2000-03-01 to 2025-03-01: 25 × 365 + 6 leap days = 9131 days; 9131 / 365.2425 = 24.999829
    EXPECT_NEAR(*ageAt(QStringLiteral("2000-03-01"), QStringLiteral("2025-03-01")), 24.999828880812, 1e-9);
    // The result is strictly below 25 because 25 mean years come to 9131.06 days, so the age is
    // never rounded up to the birthday.
    EXPECT_LT(*ageAt(QStringLiteral("2000-03-01"), QStringLiteral("2025-03-01")), 25);
    EXPECT_EQ(ageAt(QStringLiteral("2000-03-01"), QStringLiteral("2000-03-01")), 0.0);
    // A measurement date before birth, an impossible date and an empty birth date each give no
    // age, rather than a negative or zero one.
    EXPECT_FALSE(ageAt(QStringLiteral("2000-03-01"), QStringLiteral("2000-02-29")));
    EXPECT_FALSE(ageAt(QStringLiteral("2000-02-30"), QStringLiteral("2025-03-01")));
    EXPECT_FALSE(ageAt(QString(), QStringLiteral("2025-03-01")));
}

TEST(MeasurementForm, FieldsEachFormulaNeeds)
{
    const auto required = [](Formula formula, std::optional<Sex> sex) { return requiredSiteFields(formula, sex); };
    EXPECT_TRUE(required(Formula::basic, Sex::male).isEmpty());
    EXPECT_EQ(required(Formula::jacksonPollock3, Sex::male), QStringList({"chest", "abdominal", "frontThigh"}));
    EXPECT_EQ(required(Formula::jacksonPollock3, Sex::female), QStringList({"triceps", "suprailiac", "frontThigh"}));
    // Without a sex, the male site list is used.
    EXPECT_EQ(required(Formula::jacksonPollock3, std::nullopt), required(Formula::jacksonPollock3, Sex::male));
    EXPECT_EQ(required(Formula::parrillo, Sex::female).size(), 8);

    const QStringList kerr = required(Formula::kerr5, Sex::female);
    // Twenty fields. The probes below show the list mixes girths, breadths and skinfolds while
    // leaving out sites such as hip and biceps.
    EXPECT_EQ(kerr.size(), 6 + 8 + 6);
    for (const char* name : {"armFlexedTensed", "humerusBiepicondylar", "medialCalf", "waist"})
        EXPECT_TRUE(kerr.contains(QLatin1String(name))) << name;
    for (const char* name : {"hip", "thighMid", "biceps", "chest"})
        EXPECT_FALSE(kerr.contains(QLatin1String(name))) << name;

    const QStringList all = numberFieldNames();
    EXPECT_EQ(all.size(), 31);
    // Building a set from the list checks that none of the 31 names repeats.
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), 31);
}

TEST(MeasurementForm, StartsFromThePatientAndToday)
{
    const MeasurementForm form = initialMeasurementForm(patient, QDate(2025, 3, 1));
    EXPECT_EQ(form.formula, Formula::kerr5);
    EXPECT_EQ(form.measuredAt, QStringLiteral("2025-03-01"));
    EXPECT_EQ(form.sex, Sex::female);
    EXPECT_EQ(form.protocol, QStringLiteral("ISAK"));
    EXPECT_EQ(form.caliperBrand, QStringLiteral("Harpenden"));
    EXPECT_TRUE(form.numbers.isEmpty());
}

TEST(MeasurementForm, TypedNumbers)
{
    MeasurementForm form = kerrForm();
    EXPECT_EQ(formNumber(form, QStringLiteral("calfMax")), 37.5); // "37,5"
    EXPECT_TRUE(invalidFields(form).isEmpty());

    const struct
    {
        const char* text;
        bool valid;
    } cases[] = {{"12,5", true}, {"12.5", true}, {" 53 ", true}, {"", true},       {"12a", false},
                 {"1e309", false}, {"NaN", false}, {"-3", false}, {"1,2,3", false}};
    for (const auto& c : cases) {
        form.numbers[QStringLiteral("thighMid")] = QLatin1String(c.text);
        // Each pass edits only this one field, so the rest of the form stays valid and only this
        // field can be reported.
        EXPECT_EQ(invalidFields(form).contains(QStringLiteral("thighMid")), !c.valid) << c.text;
    }
}

TEST(MeasurementForm, SavingStopsInOrder)
{
    MeasurementForm form = kerrForm();
    form.numbers[QStringLiteral("thighMid")] = QStringLiteral("12a"); // not used by Kerr, still blocks
    form.sex.reset();
    // With both an unparsable field and no sex, the invalid field is reported first, and the
    // message is that field's name.
    EXPECT_EQ(problemOf(form).stop, MeasurementStop::invalidFields);
    EXPECT_EQ(problemOf(form).message, QStringLiteral("thighMid"));

    form.numbers[QStringLiteral("thighMid")] = QStringLiteral("53");
    // Once the number parses, the missing sex becomes the first stop.
    EXPECT_EQ(problemOf(form).stop, MeasurementStop::missingSex);

    form.sex = Sex::female;
    MeasurementPatient unborn = patient;
    unborn.birthDate.reset();
    const auto noAge = prepareMeasurement(form, unborn, QStringLiteral("user-1"), now);
    // With no birth date there is no age; adding a typed ageOverride then lets the same form save.
    EXPECT_EQ(std::get<MeasurementProblem>(noAge).stop, MeasurementStop::missingAge);
    form.numbers[QStringLiteral("ageOverride")] = QStringLiteral("41");
    EXPECT_TRUE(std::holds_alternative<MeasurementRecord>(prepareMeasurement(form, unborn, QStringLiteral("user-1"), now)));

    form.numbers.remove(QStringLiteral("heightCm"));
    // The override from above stays in the form, so removing the height now reaches the
    // weight/height stop.
    EXPECT_EQ(problemOf(form).stop, MeasurementStop::missingWeightHeight);

    const struct
    {
        const char* field;
        const char* text;
        const char* kind;
    } analysisErrors[] = {
        {"heightCm", "300", "AnthropometryRangeError"},
        {"sittingHeightCm", "", "KerrInputError"},
        {"triceps", "0", "AnthropometryRangeError"},
    };
    // Each case starts from a fresh complete form, so only one value is spoilt. Failures inside
    // the analysis surface as analysisFailed, with the error's type name in errorKind.
    for (const auto& c : analysisErrors) {
        MeasurementForm spoilt = kerrForm();
        spoilt.numbers[QLatin1String(c.field)] = QLatin1String(c.text);
        const MeasurementProblem problem = problemOf(spoilt);
        EXPECT_EQ(problem.stop, MeasurementStop::analysisFailed) << c.field;
        EXPECT_EQ(problem.errorKind, QLatin1String(c.kind)) << c.field;
    }
}

TEST(MeasurementForm, AgeFromBirthDateSelectsTheTwentiesRow)
{
    // Born 2000-03-01, measured 2025-03-01: 24.999829 years, female 20–30 row.
    // S = 5 + 10 + 12 + 15 = 42; D = 1.1599 − 0.0717 × 1.6232493 = 1.0435130; 495 / D − 450 = 24.359196
    MeasurementForm form = kerrForm();
    form.formula = Formula::durninWomersley;
    const MeasurementRecord record = recordOf(form);
    EXPECT_NEAR(*record.age_years, 24.999828880812, 1e-9);
    EXPECT_NEAR(*record.body_fat_pct, 24.359196027562, 1e-9);

    form.numbers[QStringLiteral("ageOverride")] = QStringLiteral("15,9");
    // The override replaces the birth-date age, and the analysis rejects 15.9 years with an age
    // error.
    const MeasurementProblem problem = problemOf(form);
    EXPECT_EQ(problem.errorKind, QStringLiteral("AnthropometryAgeError"));
}

TEST(MeasurementForm, BasicRecordOfSeventyKgOneSeventyFive)
{
    MeasurementForm form = initialMeasurementForm(patient, QDate(2025, 3, 1));
    form.formula = Formula::basic;
    form.sex = Sex::male;
    // The basic formula needs no sites, and the age comes from the override, so the patient's
    // birth date plays no part here.
    form.numbers = {{"weightKg", "70"}, {"heightCm", "175"}, {"ageOverride", "30"}};
    form.notes = QStringLiteral("  after training \n");
    const MeasurementRecord record = recordOf(form);

    EXPECT_TRUE(record.id.isEmpty());
    EXPECT_EQ(record.client_id, QStringLiteral("client-1"));
    EXPECT_EQ(record.measured_by, QStringLiteral("user-1"));
    EXPECT_EQ(record.measured_at,
              QDateTime(QDate(2025, 3, 1), QTime(14, 30, 15, 250)).toUTC().toString(Qt::ISODateWithMs));
    EXPECT_EQ(record.sex, QStringLiteral("male"));
    EXPECT_EQ(record.age_years, 30.0);
    // 70 / 1.75² = 70 / 3.0625 = 22.857142857.
    EXPECT_NEAR(*record.bmi, 22.857142857142858, 1e-12);
    EXPECT_EQ(record.bmr_kcal, 1701.875); // 66.5 + 962.5 + 875.525 − 202.65
    EXPECT_EQ(record.bmr_formula, QStringLiteral("harris_benedict"));
    EXPECT_EQ(record.formula_used, QStringLiteral("basic"));
    // The basic formula leaves the composition, ratio and somatotype columns empty.
    EXPECT_FALSE(record.body_fat_pct);
    EXPECT_FALSE(record.adipose_mass_kg);
    EXPECT_FALSE(record.skin_mass_pct);
    EXPECT_FALSE(record.whr);
    EXPECT_FALSE(record.endomorph);
    EXPECT_EQ(record.protocol, QStringLiteral("ISAK"));
    EXPECT_EQ(record.caliper_brand, QStringLiteral("Harpenden"));
    EXPECT_FALSE(record.tape_brand);
    EXPECT_FALSE(record.anthropometrist_name);
    EXPECT_FALSE(record.tem_mm);
    // Leading and trailing whitespace is trimmed from the notes.
    EXPECT_EQ(record.notes, QStringLiteral("after training"));
    EXPECT_FALSE(record.pending_sync);
}

TEST(MeasurementForm, KerrRecordMapsEveryColumn)
{
    MeasurementForm form = kerrForm();
    form.numbers.remove(QStringLiteral("humerusBiepicondylar")); // the bone mass needs it
    // Without that breadth the Kerr analysis cannot run, so saving stops instead of storing
    // partial masses.
    EXPECT_EQ(problemOf(form).errorKind, QStringLiteral("KerrInputError"));

    form = kerrForm();
    form.tapeBrand = QStringLiteral("Lufkin");
    const MeasurementRecord record = recordOf(form);
    EXPECT_EQ(record.formula_used, QStringLiteral("kerr5"));
    EXPECT_EQ(record.tem_mm, 1.5);
    EXPECT_EQ(record.tape_brand, QStringLiteral("Lufkin"));
    EXPECT_EQ(record.chest_cm, 98.0);
    // Both chest girth columns come from the chestMesosternal value, while the chest skinfold
    // fills chest_mm.
    EXPECT_EQ(record.chest_mesosternal_cm, 98.0);
    // The right-side girth columns take the relaxed arm, the mid thigh and the maximum calf; the
    // left-side columns stay empty.
    EXPECT_EQ(record.arm_right_cm, 31.0);
    EXPECT_EQ(record.thigh_right_cm, 53.0);
    EXPECT_EQ(record.thigh_upper_cm, 58.0);
    EXPECT_EQ(record.calf_right_cm, 37.5);
    // Among the skinfold columns, frontThigh fills thigh_mm and medialCalf fills calf_mm.
    EXPECT_EQ(record.thigh_mm, 14.0);
    EXPECT_EQ(record.calf_mm, 8.0);
    EXPECT_EQ(record.chest_mm, 8.0);
    EXPECT_EQ(record.femur_biepicondylar_cm, 9.8);
    EXPECT_FALSE(record.arm_left_cm);
    EXPECT_FALSE(record.thigh_left_cm);
    EXPECT_FALSE(record.calf_left_cm);
    EXPECT_FALSE(record.photo_front_url);
    // Kerr reports masses, not a body fat percentage.
    EXPECT_FALSE(record.body_fat_pct);
    EXPECT_NEAR(*record.whr, 82.0 / 97.0, 1e-12);
    // The five component masses add back up to the 75 kg body weight.
    EXPECT_NEAR(*record.adipose_mass_kg + *record.muscle_mass_kg + *record.residual_mass_kg + *record.bone_mass_kg
                    + *record.skin_mass_kg,
                75, 1e-9);
    EXPECT_NEAR(*record.mesomorph, 5.0965, 1e-9);
    // Female, 24.999829 y: 655.1 + 9.563 × 75 (717.225) + 1.85 × 178 (329.3) − 4.676 × 24.999829
    // (116.8992) = 1584.7258
    EXPECT_NEAR(*record.bmr_kcal, 1584.725800153, 1e-9);
}

TEST(MeasurementForm, SomatotypeGapDoesNotBlockSaving)
{
    MeasurementForm form = kerrForm();
    form.formula = Formula::faulkner;
    form.numbers.remove(QStringLiteral("humerusBiepicondylar"));
    // The body fat is still computed when the breadth the somatotype needs is missing; only the
    // somatotype columns stay empty.
    const MeasurementRecord record = recordOf(form);
    EXPECT_FALSE(record.endomorph);
    EXPECT_FALSE(record.somatocarta_y);
    EXPECT_NEAR(*record.body_fat_pct, 14.198, 1e-9);
}

TEST(FormulaKeys, RoundTripAndPatientDefault)
{
    const QStringList keys{"kerr5", "faulkner", "yuhasz6", "durnin_womersley", "jackson_pollock_3", "jackson_pollock_7", "parrillo"};
    // formulaList holds seven formulas with these keys, and basic is not among them.
    ASSERT_EQ(int(formulaList.size()), keys.size());
    for (std::size_t i = 0; i < formulaList.size(); ++i) {
        EXPECT_EQ(formulaKey(formulaList[i]), keys[int(i)]);
        EXPECT_EQ(formulaFromKey(keys[int(i)]), formulaList[i]);
    }
    // The patient default accepts basic as well as the listed keys.
    EXPECT_EQ(defaultFormulaFromKey(QStringLiteral("basic")), Formula::basic);
    EXPECT_EQ(defaultFormulaFromKey(QStringLiteral("parrillo")), Formula::parrillo);
    // A key that differs only in case, and a missing key, both give kerr5.
    EXPECT_EQ(defaultFormulaFromKey(QStringLiteral("Kerr5")), Formula::kerr5);
    EXPECT_EQ(defaultFormulaFromKey(std::nullopt), Formula::kerr5);
    // An unknown key gives no formula rather than a default.
    EXPECT_FALSE(formulaFromKey(QStringLiteral("bmi")));
}
