/*
 * Runs the CLI's analyze command as a child process. A JSON profile is written to stdin, and
 * stdout is parsed as one JSON object. The tests check which top-level keys each formula prints,
 * the exact or near numeric results, and that failures exit with 1 and print an error kind and
 * message.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct CliRun
{
    // The exit code stays -1 if the process never reports one. `output` is empty when stdout is
    // not a JSON object, and `raw` keeps the text for failure messages.
    int exitCode = -1;
    QJsonObject output;
    QByteArray raw;
};

CliRun runAnalyze(const QString& formula, const QByteArray& input)
{
    QProcess cli;
    // `SAPOR_CLI_PATH` has to be defined at build time as the path to the executable.
    cli.start(QStringLiteral(SAPOR_CLI_PATH), {QStringLiteral("analyze"), QStringLiteral("--formula"), formula});
    cli.write(input);
    // Closing stdin marks the end of input; a CLI reading to end of input would otherwise never
    // finish.
    cli.closeWriteChannel();
    // A timeout is recorded as a failure, but whatever output exists is still read.
    if (!cli.waitForFinished(30000))
        ADD_FAILURE() << "sapor-cli did not finish";
    CliRun run;
    run.exitCode = cli.exitCode();
    run.raw = cli.readAllStandardOutput();
    run.output = QJsonDocument::fromJson(run.raw).object();
    return run;
}

// The lean 30-year-old of the domain tests: 75 kg, 178 cm, every site given.
const QByteArray fullProfile = R"({
  "sex": "male", "ageYears": 30, "weightKg": 75, "heightCm": 178, "sittingHeightCm": 93,
  "diameters": {"biacromial": 40.5, "chestTransverse": 29, "chestAnteroposterior": 19.5, "biiliocristal": 28.5,
                "humerusBiepicondylar": 7, "femurBiepicondylar": 9.8},
  "perimeters": {"head": 57, "armRelaxed": 31, "armFlexedTensed": 33.5, "forearm": 27.5, "chestMesosternal": 98,
                 "waist": 82, "hip": 97, "thighUpper": 58, "thighMid": 53, "calfMax": 37.5},
  "skinfolds": {"triceps": 10, "subscapular": 12, "biceps": 5, "suprailiac": 15, "supraespinal": 9,
                "abdominal": 18, "frontThigh": 14, "medialCalf": 8, "chest": 8, "midaxillary": 10}
})";

} // namespace

TEST(AnalyzeCli, BasicPrintsOnlyBasicsAndBmrUnrounded)
{
    const CliRun run = runAnalyze(QStringLiteral("basic"),
                                  R"({"sex": "male", "ageYears": 30, "weightKg": 70, "heightCm": 175})");
    ASSERT_EQ(run.exitCode, 0) << run.raw.toStdString();
    // One newline means the result is printed as a single compact JSON line.
    EXPECT_EQ(run.raw.count('\n'), 1);
    EXPECT_EQ(run.output.keys(), QStringList({"basics", "bmr"}));
    const QJsonObject basics = run.output.value("basics").toObject();
    // BMI is not rounded. `whr` is null because no waist or hip perimeter was given.
    EXPECT_EQ(basics.value("bmi").toDouble(), 70 / (1.75 * 1.75)); // 22.857142857142858, every digit
    EXPECT_TRUE(basics.value("whr").isNull());
    // 66.5 + 13.75 × 70 + 5.003 × 175 − 6.755 × 30 = 1701.875.
    EXPECT_EQ(run.output.value("bmr").toObject().value("harrisBenedict").toDouble(), 1701.875);
}

TEST(AnalyzeCli, KerrAndSingleEquationResults)
{
    const CliRun kerr = runAnalyze(QStringLiteral("kerr5"), fullProfile);
    ASSERT_EQ(kerr.exitCode, 0) << kerr.raw.toStdString();
    EXPECT_EQ(kerr.output.keys(), QStringList({"basics", "bmr", "kerr5", "somatotype"}));
    const QJsonObject masses = kerr.output.value("kerr5").toObject();
    // The five Kerr masses add up to the 75 kg body weight.
    EXPECT_NEAR(masses.value("totalKg").toDouble(), 75, 1e-9);
    EXPECT_NEAR(masses.value("muscle").toObject().value("kg").toDouble(), 35.410338881963, 1e-9);
    EXPECT_NEAR(kerr.output.value("somatotype").toObject().value("mesomorph").toDouble(), 5.0965, 1e-9);

    const CliRun faulkner = runAnalyze(QStringLiteral("faulkner"), fullProfile);
    ASSERT_EQ(faulkner.exitCode, 0) << faulkner.raw.toStdString();
    const QJsonObject fat = faulkner.output.value("bodyFat").toObject();
    EXPECT_NEAR(fat.value("bodyFatPct").toDouble(), 14.198, 1e-9); // 0.153 × 55 + 5.783
    EXPECT_EQ(fat.value("formula").toString(), QStringLiteral("faulkner"));
    // A single-equation formula prints `bodyFat` without the Kerr fractionation.
    EXPECT_FALSE(faulkner.output.contains("kerr5"));
}

TEST(AnalyzeCli, ErrorsPrintTheirKindAndExitWithOne)
{
    QJsonObject tall = QJsonDocument::fromJson(fullProfile).object();
    tall.insert("heightCm", 300);
    QJsonObject seated = QJsonDocument::fromJson(fullProfile).object();
    seated.remove("sittingHeightCm");
    QJsonObject teenager = QJsonDocument::fromJson(fullProfile).object();
    teenager.insert("ageYears", 15.9);
    QJsonObject typedAsText = QJsonDocument::fromJson(fullProfile).object();
    typedAsText.insert("weightKg", "75");
    const auto json = [](const QJsonObject& o) { return QJsonDocument(o).toJson(); };

    const struct
    {
        const char* formula;
        QByteArray input;
        const char* kind;
    } cases[] = {
        {"kerr5", json(tall), "AnthropometryRangeError"},
        {"kerr5", json(seated), "KerrInputError"},
        {"durnin_womersley", json(teenager), "AnthropometryAgeError"},
        {"faulkner", R"({"sex": "female", "ageYears": 30, "weightKg": 60, "heightCm": 165})", "AnthropometryFormulaError"},
        // JSON numbers beyond the double range are not JSON numbers to the reader.
        {"basic", R"({"sex": "male", "ageYears": 30, "weightKg": 1e309, "heightCm": 175})", "InvalidInput"},
        {"basic", json(typedAsText), "InvalidInput"},
        {"basic", R"({"sex": "male", "ageYears": 30, "weightKg": 70, "heightCm": 175, "skinfolds": {"tricep": 9}})",
         "InvalidInput"},
        {"basic", R"({"sex": "other", "ageYears": 30, "weightKg": 70, "heightCm": 175})", "InvalidInput"},
        {"basic", R"({"sex": "male", "weightKg": 70, "heightCm": 175})", "InvalidInput"},
        {"basic", "not json", "InvalidInput"},
        {"bmi", R"({"sex": "male", "ageYears": 30, "weightKg": 70, "heightCm": 175})", "InvalidInput"},
    };
    for (const auto& c : cases) {
        const CliRun run = runAnalyze(QLatin1String(c.formula), c.input);
        EXPECT_EQ(run.exitCode, 1) << c.input.toStdString();
        EXPECT_EQ(run.output.keys(), QStringList({"error", "message"})) << run.raw.toStdString();
        EXPECT_EQ(run.output.value("error").toString(), QLatin1String(c.kind)) << run.raw.toStdString();
    }
}
