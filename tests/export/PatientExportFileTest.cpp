/*
 * Exercises savePatientExport and patientExportFileName end to end against a fixture database.
 * Each test builds a practice with a nutritionist and patients, adjusts rows with SQL, saves an
 * export into a temporary downloads folder, then checks the file name and the JSON read back from
 * disk. Every export is stamped with one fixed UTC moment, which fixes both the date in every file
 * name and the exportedAt field.
 */
#include "domain/patients/PatientExport.h"
#include "domain/patients/PracticeFixture.h"
#include "export/PatientExportFile.h"
#include "i18n/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

#include <gtest/gtest.h>

namespace sapor {
namespace {

const QDateTime kExportTime(QDate(2025, 1, 31), QTime(10, 0), Qt::UTC);

class PatientExportFile : public ::testing::Test
{
protected:
    test::StoreFile file;
    // Declared after file because it takes file's database, and members are initialized in
    // declaration order.
    test::PracticeBuilder practice{file.db()};
    test::TempDir downloads;

    // Reads the whole saved file. A failed open is recorded as a test failure but still returns,
    // and the empty bytes then fail the later checks.
    QByteArray readBack(const SavedExportFile& saved)
    {
        QFile exported(saved.path);
        EXPECT_TRUE(exported.open(QIODevice::ReadOnly));
        return exported.readAll();
    }
};

TEST_F(PatientExportFile, TheDocumentReadBackFromTheDownloadsFolder)
{
    const test::FixturePatient patient = practice.monthOfLogs("José Núñez");
    // Sets sex and birth date so the patient object can be compared field by field below.
    file.db().execute("UPDATE profiles SET sex = 'male', birth_date = '1990-05-02' WHERE id = ?", {patient.clientId});
    file.build().insert("foods", {{"id", "food-1"}, {"name", "Oats"}});
    const QString firstDay = file.db().queryValue(
        "SELECT id FROM meal_plan_days WHERE meal_plan_id = ? AND \"order\" = 0", {patient.planId}).toString();
    // Soft-deletes the plan's first day (order 0), so the export must skip it and keep only Day 2.
    file.db().execute("UPDATE meal_plan_days SET deleted_at = 9 WHERE id = ?", {firstDay});
    // A second, soft-deleted plan named Dropped must not appear among the meal plans.
    practice.plan(patient.clientId, {{"deleted_at", 9}, {"name", "Dropped"}});
    // Taken by another professional, so it is left out.
    practice.measurement(patient.clientId, 5, {{"measured_by", "pro-2"}});
    practice.measurement(patient.clientId, 4, {{"deleted_at", 9}});
    // Newest kept reading: its stored bmi is 0 and pending_sync is set. The derived values must
    // therefore come from weight and height, and the sync columns must not reach the export.
    practice.measurement(patient.clientId, 2, {{"weight_kg", 80.0}, {"height_cm", 200.0}, {"bmi", 0.0},
                                               {"waist_cm", 90.0}, {"hip_cm", 100.0}, {"pending_sync", 1}});

    const auto saved = savePatientExport(file.db(), downloads.path(), test::kProfessionalId, patient.clientId,
                                         kExportTime);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->fileName, "altavia-patient-jose-nunez-2025-01-31.json");
    const QByteArray text = readBack(*saved);
    // The file is written with two-space indentation and exportedAt as its first key.
    EXPECT_TRUE(text.startsWith("{\n  \"exportedAt\"")) << text.left(40).toStdString();

    const QJsonObject document = QJsonDocument::fromJson(text).object();
    EXPECT_EQ(document["format"], "altavia-patient-export");
    EXPECT_EQ(document["version"], 1);
    EXPECT_EQ(document["exportedAt"], "2025-01-31T10:00:00.000Z");
    EXPECT_EQ(document["patient"].toObject(),
              (QJsonObject{{"id", patient.clientId}, {"fullName", "José Núñez"},
                           {"email", file.db().queryValue("SELECT email FROM profiles WHERE id = ?",
                                                          {patient.clientId}).toString()},
                           {"sex", "male"}, {"birthDate", "1990-05-02"}, {"goal", "lose"},
                           {"defaultAnthroFormula", QJsonValue::Null}}));

    const QJsonArray measurements = document["measurements"].toArray();
    ASSERT_EQ(measurements.size(), 3);  // neither another nutritionist's nor a deleted one
    // Measurements run oldest first: index 0 is the fixture's reading from 70 days ago, and index
    // 2 is the one from 2 days ago.
    EXPECT_EQ(measurements[0]["measuredAt"], QDateTime::fromSecsSinceEpoch(test::noonSecondsDaysAgo(70), Qt::UTC)
                                                 .toString(Qt::ISODateWithMs));
    EXPECT_EQ(measurements[0]["bodyFatPct"], 24.4);
    const QJsonObject newest = measurements[2].toObject();
    EXPECT_EQ(newest["weightKg"], 80.0);
    // Sync bookkeeping fields are dropped, while body fields with no value, such as calfMm, are
    // still present as keys.
    EXPECT_FALSE(newest.contains("pendingSync") || newest.contains("syncedAt") || newest.contains("deletedAt"));
    EXPECT_TRUE(newest.contains("calfMm") && newest.contains("bsaM2"));
    const QJsonObject derived = newest["derived"].toObject();
    // Computed from weight and height rather than the stored 0: 80 / 2.0² = 20.
    EXPECT_DOUBLE_EQ(derived["bmi"].toDouble(), 20.0);
    // A 90 cm waist over a 100 cm hip gives 0.9.
    EXPECT_DOUBLE_EQ(derived["whr"].toDouble(), 0.9);
    // Body surface area is 0.007184 × weight^0.425 × height^0.725, here with 80 kg and 200 cm.
    EXPECT_NEAR(derived["bsaM2"].toDouble(), 0.007184 * std::pow(80, 0.425) * std::pow(200, 0.725), 1e-12);
    // Height over the cube root of weight: 200 / cbrt(80) ≈ 46.4.
    EXPECT_NEAR(derived["ponderalIndex"].toDouble(), 200 / std::cbrt(80), 1e-12);
    // Derived values can be null, as the oldest reading's BMI is.
    EXPECT_EQ(measurements[0]["derived"]["bmi"], QJsonValue::Null);

    const QJsonArray plans = document["mealPlans"].toArray();
    // Only the fixture's live plan remains once Dropped is excluded.
    ASSERT_EQ(plans.size(), 1);
    EXPECT_EQ(plans[0]["targetCalories"], 2000.0);
    EXPECT_EQ(plans[0]["isActive"], true);
    // A negative day count means five days ahead, so the plan is still running.
    EXPECT_EQ(plans[0]["endDate"], test::daysAgo(-5));
    const QJsonArray days = plans[0]["days"].toArray();
    ASSERT_EQ(days.size(), 1);  // the deleted first day is left out
    EXPECT_EQ(days[0]["dayName"], "Day 2");
    const QJsonArray items = days[0]["meals"][0]["items"].toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]["foodName"], "Oats");
    EXPECT_EQ(items[0]["servingUnit"], "g");
}

// A patient is exported only through a live professional_clients link to the asking nutritionist.
// A different professional id, and then a soft-deleted link, both yield no result and leave the
// folder empty.
TEST_F(PatientExportFile, APatientOfAnotherNutritionistExportsNothing)
{
    const test::FixturePatient patient = practice.monthOfLogs();
    EXPECT_FALSE(savePatientExport(file.db(), downloads.path(), "pro-2", patient.clientId, kExportTime));
    file.db().execute("UPDATE professional_clients SET deleted_at = 9 WHERE id = ?", {patient.relationId});
    EXPECT_FALSE(savePatientExport(file.db(), downloads.path(), test::kProfessionalId, patient.clientId, kExportTime));
    EXPECT_TRUE(QDir(downloads.path()).isEmpty());
}

TEST_F(PatientExportFile, FileNamesFromAwkwardNames)
{
    struct Case
    {
        QString fullName;
        QString fileName;
    };
    const Case cases[] = {
        {"José Núñez", "altavia-patient-jose-nunez-2025-01-31.json"},
        {"Zoë 🍎 O'Brien", "altavia-patient-zoe-o-brien-2025-01-31.json"},
        {"../../etc/passwd", "altavia-patient-etc-passwd-2025-01-31.json"},
        {"a/b\\c", "altavia-patient-a-b-c-2025-01-31.json"},
        {"!!! ???", "altavia-patient-2025-01-31.json"},
        {QString(300, QLatin1Char('x')), "altavia-patient-" + QString(100, QLatin1Char('x')) + "-2025-01-31.json"},
        {QString(10'000, QChar(0x00f1)), "altavia-patient-" + QString(100, QLatin1Char('n')) + "-2025-01-31.json"},
        {QStringLiteral("Ana\n\t\u0001L\u00f3pez\u001b[2J\u0000"), "altavia-patient-ana-lopez-2j-2025-01-31.json"},
    };
    // Each case adds its own patient with a distinct name, so no clash suffix appears.
    for (const Case& c : cases) {
        const QString id = practice.patient(c.fullName);
        const auto saved = savePatientExport(file.db(), downloads.path(), test::kProfessionalId, id, kExportTime);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->fileName, c.fileName);
        // Confirms the file landed inside the downloads folder; '../../etc/passwd', for example,
        // becomes etc-passwd there.
        EXPECT_TRUE(QFile::exists(downloads.path(c.fileName)));
    }
}

// With an empty full name the email is slugged, with dots and @ becoming hyphens. With neither
// name nor email, the profile id is used, lowercased. A second save on the same day finds the
// first file and adds ' (2)' before the extension.
TEST_F(PatientExportFile, NameFallsBackToTheEmailThenTheIdAndClashesGetASuffix)
{
    const QString withEmail = practice.patient("");
    file.db().execute("UPDATE profiles SET email = 'Ana.Ruiz@Example.com' WHERE id = ?", {withEmail});
    const QJsonObject noProfile{{"patient", QJsonObject{{"id", "4f1c-Ab"}, {"fullName", QJsonValue::Null},
                                                        {"email", ""}}}};
    // patientExportFileName works from an export document alone, reading its patient object.
    EXPECT_EQ(patientExportFileName(noProfile, kExportTime), "altavia-patient-4f1c-ab-2025-01-31.json");

    const auto first = savePatientExport(file.db(), downloads.path(), test::kProfessionalId, withEmail, kExportTime);
    const auto second = savePatientExport(file.db(), downloads.path(), test::kProfessionalId, withEmail, kExportTime);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->fileName, "altavia-patient-ana-ruiz-example-com-2025-01-31.json");
    EXPECT_EQ(second->fileName, "altavia-patient-ana-ruiz-example-com-2025-01-31 (2).json");
}

} // namespace
} // namespace sapor
