/*
 * Renders the body composition report with a text function that writes back each catalogue key and
 * its placeholders, so assertions can match the HTML structure without a translation catalogue.
 * The helpers build a kerr5 measurement and a report input around it. The tests cover escaping of
 * every text field, the height row and change cells, a record with no masses, the risk table by
 * sex, locale decimals, and ReportNumbers rounding and deltas.
 */
#include "domain/reports/BodyCompositionReport.h"
#include "domain/reports/ReportFormat.h"

#include <gtest/gtest.h>

using namespace sapor;

namespace {

// Shows each catalogue key with its filled placeholders, so the document's structure is visible.
QString keyText(const QString& key, const QHash<QString, QString>& values)
{
    // Each value is appended as {name=value} in QHash iteration order, which has no fixed order,
    // so a key with several placeholders has no predictable text.
    QString text = key;
    for (auto it = values.begin(); it != values.end(); ++it)
        text += QStringLiteral("{%1=%2}").arg(it.key(), it.value());
    return text;
}

MeasurementRecord kerrMeasurement()
{
    // A kerr5 record with masses and percents filled in; fields not set here keep the record's
    // defaults.
    MeasurementRecord r;
    r.measured_at = QStringLiteral("2025-03-01T10:00:00.000Z");
    r.weight_kg = 75;
    r.height_cm = 178;
    r.sitting_height_cm = 93;
    r.triceps_mm = 10;
    r.adipose_mass_kg = 19;
    r.adipose_mass_pct = 25.3;
    r.muscle_mass_kg = 35.4;
    r.muscle_mass_pct = 47.2;
    r.residual_mass_kg = 8.5;
    r.residual_mass_pct = 11.3;
    r.bone_mass_kg = 8.3;
    r.bone_mass_pct = 11.1;
    r.skin_mass_kg = 3.8;
    r.skin_mass_pct = 5.1;
    r.formula_used = QStringLiteral("kerr5");
    return r;
}

BodyCompositionReportInput reportOf(const MeasurementRecord& current, Sex sex = Sex::male)
{
    // There is no previous measurement, so change cells start empty, and the language is en.
    return {QStringLiteral("Ana"), 30, sex, 2, current, std::nullopt, QStringLiteral("en")};
}

QString html(const BodyCompositionReportInput& input)
{
    // keyText stands in for a translator.
    return bodyCompositionReportHtml(input, keyText);
}

} // namespace

TEST(BodyCompositionReport, EscapesEveryValueFromTheRecord)
{
    // One value is markup that would run script and the other has quotes and an ampersand; each
    // goes into every text field of the record and into the patient name.
    for (const QString& hostile : {QStringLiteral("<img src=x onerror=alert(1)>"), QStringLiteral("O'Brien & \"Co\"")}) {
        MeasurementRecord record = kerrMeasurement();
        record.anthropometrist_name = hostile;
        record.protocol = hostile;
        record.caliper_brand = hostile;
        record.formula_used = hostile;
        BodyCompositionReportInput input = reportOf(record);
        input.patientName = hostile;
        const QString document = html(input);
        EXPECT_FALSE(document.contains(hostile)) << hostile.toStdString();
        // The only images are the charts, carried inside the document.
        EXPECT_EQ(document.count(QLatin1String("<img")), document.count(QLatin1String("<img src=\"data:image/png;base64,")));
        // The escaped form must appear in place of the raw text.
        EXPECT_TRUE(document.contains(htmlEscape(hostile)));
        EXPECT_TRUE(document.contains(QStringLiteral("<title>anthropometry.report.documentTitle{patient=%1}</title>")
                                          .arg(htmlEscape(hostile))));
    }
    // Apostrophes, ampersands, double quotes and angle brackets all become entities.
    EXPECT_EQ(htmlEscape(QStringLiteral("O'Brien & \"Co\" <b>")), QStringLiteral("O&#39;Brien &amp; &quot;Co&quot; &lt;b&gt;"));
}

TEST(BodyCompositionReport, HeightRowIsThePhantomAndChangesNeedAPreviousMeasurement)
{
    const QString document = html(reportOf(kerrMeasurement()));
    // 178 × 170.18 / 178 = 170.18, z 0; no previous measurement: an empty change cell.
    EXPECT_TRUE(document.contains(QStringLiteral(
        "<td>anthropometry.report.labels.height</td><td class=\"num\">178.00</td><td class=\"num\">170.18</td>"
        "<td class=\"num up\"></td><td class=\"num\">0.00</td>")));

    // A previous weight of 76.5 against the current 75 gives the change cell checked below.
    BodyCompositionReportInput compared = reportOf(kerrMeasurement());
    compared.previous = kerrMeasurement();
    compared.previous->weight_kg = 76.5;
    // 75 − 76.5: a fall, in red.
    EXPECT_TRUE(html(compared).contains(QStringLiteral("<td class=\"num down\">-1.50</td>")));
}

TEST(BodyCompositionReport, SingleEquationMeasurementHasNoKerrMasses)
{
    // A record with only weight, height and a single body fat percent, and no masses.
    MeasurementRecord record;
    record.weight_kg = 70;
    record.height_cm = 175;
    record.body_fat_pct = 18;
    record.formula_used = QStringLiteral("faulkner");
    const QString document = html(reportOf(record));
    EXPECT_TRUE(document.contains(
        QStringLiteral("<tr><td>anthropometry.report.masses.adipose</td><td class=\"num\">—</td><td class=\"num\">—</td></tr>")));
    EXPECT_TRUE(document.contains(QStringLiteral("<td class=\"num\">0.00</td><td class=\"num\">100.00</td>")));
    // The size attributes of the ring image, which appears only for the kerr5 record that has
    // masses.
    const QLatin1String ring("width=\"200\" height=\"200\"");
    EXPECT_FALSE(document.contains(ring));
    EXPECT_TRUE(html(reportOf(kerrMeasurement())).contains(ring));
}

TEST(BodyCompositionReport, RiskTableOfThePatientsSexAndLocaleNumbers)
{
    MeasurementRecord record = kerrMeasurement();
    // A waist-hip ratio fills the risk table, whose bands depend on the patient's sex.
    record.whr = 0.8;
    const QString female = html(reportOf(record, Sex::female));
    // The band text is escaped, so < appears as &lt;.
    EXPECT_TRUE(female.contains(QStringLiteral("<td>20-29</td><td class=\"num\">&lt; 0.71</td>")));
    EXPECT_FALSE(female.contains(QStringLiteral("0.83 - 0.88")));
    EXPECT_TRUE(html(reportOf(record, Sex::male)).contains(QStringLiteral("0.83 - 0.88")));

    BodyCompositionReportInput spanish = reportOf(record);
    spanish.language = QStringLiteral("es");
    // In es, 170.18 is printed with a decimal comma.
    EXPECT_TRUE(html(spanish).contains(QStringLiteral("<td class=\"num\">170,18</td>")));
}

TEST(ReportNumbers, RoundsHalvesAwayFromZeroWithoutGrouping)
{
    const ReportNumbers numbers(QStringLiteral("en"));
    // Halves round away from zero. The default is two decimals, and -0.001 prints with no minus
    // sign.
    EXPECT_EQ(numbers.num(2.5, 0), QStringLiteral("3"));
    EXPECT_EQ(numbers.num(-2.5, 0), QStringLiteral("-3"));
    EXPECT_EQ(numbers.num(12345.678, 1), QStringLiteral("12345.7"));
    EXPECT_EQ(numbers.num(-0.001), QStringLiteral("0.00"));
    EXPECT_EQ(numbers.num(std::nullopt), QStringLiteral("—"));
    // delta rounds the difference, so 0.004 prints as 0. Positive changes carry a plus, and a
    // missing base gives an empty string.
    EXPECT_EQ(numbers.delta(70.004, 70), QStringLiteral("0"));
    EXPECT_EQ(numbers.delta(71.25, 70), QStringLiteral("+1.25"));
    EXPECT_EQ(numbers.delta(70, std::nullopt), QString());
}
