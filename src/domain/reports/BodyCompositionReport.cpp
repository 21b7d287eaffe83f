/*
 * Builds the body composition report as one HTML string. ReportWriter appends to m_html page by
 * page in a fixed order, each page opening with header, which counts pages so that only the first
 * has no page break. Static tables tie each printed row to a MeasurementRecord column (a member
 * pointer) and a PhantomVariable. Adjusted values and z-scores are computed against the current
 * record's height. Charts come from chartImageHtml as inline images, and every text comes from the
 * ReportText callback under the "anthropometry.report." prefix.
 */
#include "domain/reports/BodyCompositionReport.h"

#include "domain/anthropometry/Phantom.h"
#include "domain/reports/ChartImage.h"
#include "domain/reports/ReportCharts.h"
#include "domain/reports/ReportFormat.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace sapor {

namespace {

using Number = std::optional<double>;
using Column = Number MeasurementRecord::*;
using R = MeasurementRecord;
using V = PhantomVariable;

// One printed measurement: label is the catalogue key suffix, column is read from both the current
// and the previous record, and reference drives the adjusted value and the z-score.
struct MeasureRow
{
    const char* label;
    Column column;
    PhantomVariable reference;
};

// key names the heading (under "sections." for results, "zSections." for z-scores). The results
// tables leave colour empty, as that page draws no bars.
struct MeasureGroup
{
    const char* key;
    const char* colour; // of the z-score bars
    std::vector<MeasureRow> rows;
};

// Built once on first call. Row order is the order of the results table. Unlike zScoreGroups it
// includes height and biceps. Its labels are looked up under "labels.", which is why a row such as
// waist reads "waistMin" here and "waist" there.
const std::vector<MeasureGroup>& resultSections()
{
    static const std::vector<MeasureGroup> sections{
        {"basics", "", {{"weight", &R::weight_kg, V::weight}, {"height", &R::height_cm, V::height},
                        {"sittingHeight", &R::sitting_height_cm, V::sittingHeight}}},
        {"diameters", "", {{"biacromial", &R::biacromial_cm, V::biacromial},
                           {"chestTransverse", &R::chest_transverse_cm, V::chestTransverse},
                           {"chestAp", &R::chest_anteroposterior_cm, V::chestAnteroposterior},
                           {"biiliocristal", &R::biiliocristal_cm, V::biiliocristal},
                           {"humerus", &R::humerus_biepicondylar_cm, V::humerusBiepicondylar},
                           {"femur", &R::femur_biepicondylar_cm, V::femurBiepicondylar}}},
        {"perimeters", "", {{"head", &R::head_cm, V::head},
                            {"armRelaxed", &R::arm_right_cm, V::armRelaxed},
                            {"armFlexedTensed", &R::arm_flexed_tensed_cm, V::armFlexedTensed},
                            {"forearm", &R::forearm_cm, V::forearm},
                            {"chestMeso", &R::chest_mesosternal_cm, V::chestMesosternal},
                            {"waistMin", &R::waist_cm, V::waist},
                            {"hipMax", &R::hip_cm, V::hip},
                            {"thighUpper", &R::thigh_upper_cm, V::thighUpper},
                            {"thighMid", &R::thigh_right_cm, V::thighMid},
                            {"calfMax", &R::calf_right_cm, V::calfMax}}},
        {"skinfolds", "", {{"triceps", &R::triceps_mm, V::triceps},
                           {"subscapular", &R::subscapular_mm, V::subscapular},
                           {"biceps", &R::biceps_mm, V::biceps},
                           {"supraespinal", &R::supraespinal_mm, V::supraspinale},
                           {"abdominal", &R::abdominal_mm, V::abdominal},
                           {"thighMedial", &R::thigh_mm, V::frontThigh}}},
    };
    return sections;
}

// The z-score page's rows. Height and biceps are absent, so they never get a bar, and labels
// resolve under "zLabels.".
const std::vector<MeasureGroup>& zScoreGroups()
{
    static const std::vector<MeasureGroup> groups{
        {"basics", "#10B981", {{"weight", &R::weight_kg, V::weight},
                               {"sittingHeight", &R::sitting_height_cm, V::sittingHeight}}},
        {"diameters", "#3B82F6", {{"biacromial", &R::biacromial_cm, V::biacromial},
                                  {"chestTransverse", &R::chest_transverse_cm, V::chestTransverse},
                                  {"chestAp", &R::chest_anteroposterior_cm, V::chestAnteroposterior},
                                  {"biiliocristal", &R::biiliocristal_cm, V::biiliocristal},
                                  {"humerus", &R::humerus_biepicondylar_cm, V::humerusBiepicondylar},
                                  {"femur", &R::femur_biepicondylar_cm, V::femurBiepicondylar}}},
        {"perimeters", "#EF4444", {{"head", &R::head_cm, V::head},
                                   {"armRelaxed", &R::arm_right_cm, V::armRelaxed},
                                   {"armFlexedTensed", &R::arm_flexed_tensed_cm, V::armFlexedTensed},
                                   {"forearm", &R::forearm_cm, V::forearm},
                                   {"chestMeso", &R::chest_mesosternal_cm, V::chestMesosternal},
                                   {"waist", &R::waist_cm, V::waist},
                                   {"hip", &R::hip_cm, V::hip},
                                   {"thighUpper", &R::thigh_upper_cm, V::thighUpper},
                                   {"thighMid", &R::thigh_right_cm, V::thighMid},
                                   {"calf", &R::calf_right_cm, V::calfMax}}},
        {"skinfolds", "#7C3AED", {{"triceps", &R::triceps_mm, V::triceps},
                                  {"subscapular", &R::subscapular_mm, V::subscapular},
                                  {"supraespinal", &R::supraespinal_mm, V::supraspinale},
                                  {"abdominal", &R::abdominal_mm, V::abdominal},
                                  {"thighMedial", &R::thigh_mm, V::frontThigh}}},
    };
    return groups;
}

// The kg and pct columns of the same fraction. colour is shared by the ring segment and the legend
// square, so they match.
struct KerrMass
{
    const char* key;
    const char* colour;
    Column kg;
    Column pct;
};

// This order is the ring's segment order, the legend order and the table's row order.
constexpr KerrMass kerrMasses[] = {
    {"adipose", "#F59E0B", &R::adipose_mass_kg, &R::adipose_mass_pct},
    {"muscle", "#EF4444", &R::muscle_mass_kg, &R::muscle_mass_pct},
    {"residual", "#8B5CF6", &R::residual_mass_kg, &R::residual_mass_pct},
    {"bone", "#64748B", &R::bone_mass_kg, &R::bone_mass_pct},
    {"skin", "#7C3AED", &R::skin_mass_kg, &R::skin_mass_pct},
};

// Waist-to-hip risk bounds by age band.
struct WhrRiskBand
{
    const char* ages;
    // A row prints as: low below moderateFrom, moderate moderateFrom–moderateTo, high
    // highFrom–highTo, very high above highTo. For male 20-29 that is below 0.83, 0.83–0.88,
    // 0.89–0.94, above 0.94.
    double moderateFrom, moderateTo, highFrom, highTo;
};

// Used only when patientSex is male; every other Sex value takes femaleWhrBands.
constexpr WhrRiskBand maleWhrBands[] = {
    {"20-29", 0.83, 0.88, 0.89, 0.94}, {"30-39", 0.84, 0.91, 0.92, 0.96}, {"40-49", 0.88, 0.95, 0.96, 1},
    {"50-59", 0.9, 0.96, 0.97, 1.02},  {"60-69", 0.91, 0.98, 0.99, 1.03},
};
constexpr WhrRiskBand femaleWhrBands[] = {
    {"20-29", 0.71, 0.77, 0.78, 0.82}, {"30-39", 0.72, 0.78, 0.79, 0.84}, {"40-49", 0.73, 0.79, 0.8, 0.87},
    {"50-59", 0.74, 0.81, 0.82, 0.88}, {"60-69", 0.76, 0.83, 0.84, 0.9},
};

// Within what both a browser and Qt's rich-text engine lay out: pages break before each page
// header, and boxes, bars and columns are table cells.
const char* const styleSheet = R"(
body { font-family: "Segoe UI", Roboto, Arial, sans-serif; color: #111827; font-size: 12px; }
h1 { font-size: 22px; color: #065F46; margin: 0 0 4px 0; }
h3 { font-size: 13px; margin: 12px 0 4px 0; }
.meta { font-size: 12px; color: #6B7280; }
table.header { margin-bottom: 16px; }
td.header { border-bottom: 2px solid #10B981; padding-bottom: 8px; vertical-align: top; }
table.data { border-collapse: collapse; font-size: 11px; }
table.data td, table.data th { border: 1px solid #E5E7EB; padding: 3px 6px; }
td.num, th.num { text-align: right; }
tr.section td { background-color: #ECFDF5; color: #065F46; font-weight: bold; }
.up { color: #16A34A; }
.down { color: #BE3834; }
.zhigh { color: #A8322F; font-weight: bold; }
table.boxes { margin: 10px 0 0 0; }
td.box { background-color: #F9FAFB; border-left: 3px solid #10B981; padding: 10px 14px; }
.value { font-size: 28px; font-weight: bold; }
table.zbars { font-size: 11px; }
td.zlabel { padding: 2px 0; }
td.zbar { padding: 2px 0; }
)";

// The z-score track beside its 130 px label, filling the rest of a printed line.
constexpr QSize zTrackSize(500, 18);
// Sizes are in CSS pixels; chartImageHtml draws at four times that, so this ring is an 800×800
// image shown at 200×200.
constexpr QSize kerrRingSize(200, 200);
constexpr QSize somatochartSize(320, 320);

// Holds references to the input and the text callback, so it must not outlive them. m_html and
// m_pages start empty and zero only at construction; bodyCompositionReportHtml makes a fresh
// writer for each report.
class ReportWriter
{
public:
    // m_numbers formats numbers, dates and deltas in the report's language.
    ReportWriter(const BodyCompositionReportInput& input, const ReportText& text)
        : m_in(input), m_text(text), m_numbers(input.language)
    {
    }

    // The order of these page calls is the page order; whichever runs first gets the only header
    // without a page break.
    QString document()
    {
        const QString name = htmlEscape(m_in.patientName);
        // The language code and patient name are escaped. The style sheet and the catalogue title
        // go in raw, with the escaped name filling the title's patient placeholder.
        m_html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\"><head><meta charset=\"UTF-8\"><title>%2</title>"
                                 "<style>%3</style></head><body>\n")
                      .arg(htmlEscape(m_in.language), t("documentTitle", {{"patient", name}}),
                           QLatin1String(styleSheet));
        resultsPage();
        kerrPage();
        zScorePage();
        energyPage();
        somatotypePage();
        m_html += QStringLiteral("</body></html>\n");
        return m_html;
    }

private:
    // Every key gets the report prefix here, so call sites pass only the suffix; placeholder
    // filling is left to the callback.
    QString t(const QString& key, const QHash<QString, QString>& values = {}) const
    {
        return m_text(QStringLiteral("anthropometry.report.") + key, values);
    }

    QString num(Number value, int decimals = 2) const { return m_numbers.num(value, decimals); }

    // Empty instead of "—" for a missing adjusted value or z-score.
    QString numOrEmpty(Number value, int decimals = 2) const { return value ? num(value, decimals) : QString(); }

    const MeasurementRecord& current() const { return m_in.current; }

    // Scales a value to the reference size: value × (phantomLength(scale) / height)^d. A missing
    // value or height, or a height of zero or less, gives none, so the division never runs on
    // zero. With a reference length of 170 and d of 1, a 30 at height 180 gives 30 × 170/180 ≈
    // 28.33.
    Number adjusted(Number value, PhantomVariable variable) const
    {
        const Number height = current().height_cm;
        if (!value || !height || *height <= 0)
            return std::nullopt;
        const PhantomReference reference = phantomReference(variable);
        return *value * std::pow(phantomLength(reference.scale) / *height, reference.d);
    }

    // Shares adjusted's guard; a missing or non-positive height yields no z-score, and the row
    // then prints an empty cell.
    Number zScore(Number value, PhantomVariable variable) const
    {
        const Number height = current().height_cm;
        if (!value || !height || *height <= 0)
            return std::nullopt;
        return phantomZ(variable, *value, *height);
    }

    QString measurementNumber() const
    {
        return t("measurementNumber", {{"n", QString::number(m_in.measurementNumber)}});
    }

    // A page's header: its title over meta lines, with a column at the right when given. Every
    // page but the first begins on a new sheet.
    void header(const char* titleKey, const QString& metaLines, const QString& right = {})
    {
        // True only on the first call, as the post-increment compares the old count.
        const bool firstPage = m_pages++ == 0;
        m_html += QStringLiteral("<table class=\"header\" width=\"100%\" cellspacing=\"0\"%1><tr>"
                                 "<td class=\"header\"><h1>%2</h1>%3</td>")
                      .arg(QLatin1String(firstPage ? "" : " style=\"page-break-before: always\""), t(titleKey),
                           metaLines);
        if (!right.isEmpty())
            m_html += QStringLiteral("<td class=\"header meta\" align=\"right\">%1</td>").arg(right);
        m_html += QStringLiteral("</tr></table>\n");
    }

    // The patient and the measurement number, under the title of pages 2 to 5.
    void headerWithNameLine(const char* titleKey, const QString& extraMeta = {})
    {
        header(titleKey, QStringLiteral("<div class=\"meta\">%1 · %2</div>").arg(htmlEscape(m_in.patientName), measurementNumber())
                             + extraMeta);
    }

    // The right column joins anthropometrist and protocol with a line break. When neither is set
    // it is empty, and header then omits that cell.
    void resultsPage()
    {
        QStringList right;
        if (current().anthropometrist_name)
            right << htmlEscape(*current().anthropometrist_name);
        if (current().protocol)
            right << htmlEscape(*current().protocol);
        header("title",
               QStringLiteral("<div class=\"meta\">%1 <strong>%2</strong> · %3 %4</div><div class=\"meta\">%5 · %6 %7</div>")
                   .arg(t("patient"), htmlEscape(m_in.patientName), t("age"), num(m_in.patientAge, 1),
                        measurementNumber(), t("date"), htmlEscape(m_numbers.shortDate(current().measured_at))),
               right.join(QLatin1String("<br>")));
        m_html += QStringLiteral("<table class=\"data\" width=\"100%\" cellspacing=\"0\"><tr><th></th><th class=\"num\">%1</th>"
                                 "<th class=\"num\">%2</th><th class=\"num\">%3</th><th class=\"num\">%4</th></tr>\n")
                      .arg(t("colValue"), t("colAdjusted"), t("colDiff"), t("colScoreZ"));
        for (const MeasureGroup& section : resultSections()) {
            m_html += QStringLiteral("<tr class=\"section\"><td colspan=\"5\">%1</td></tr>\n")
                          .arg(t(QStringLiteral("sections.") + QLatin1String(section.key)));
            for (const MeasureRow& row : section.rows)
                resultRow(row);
        }
        m_html += QStringLiteral("</table>\n");
    }

    void resultRow(const MeasureRow& row)
    {
        const Number value = current().*row.column;
        // Without a previous record every previous value is none, and the delta cell shows
        // whatever m_numbers.delta gives for that.
        const Number previous = m_in.previous ? (*m_in.previous).*row.column : std::nullopt;
        // Missing values count as 0 here: value 70 with no previous gives "up", and two missing
        // values give 0 > 0, false, so "down".
        const bool rose = value.value_or(0) > previous.value_or(0);
        const Number z = zScore(value, row.reference);
        // Strictly above 1 in size: a z of -1.2 is marked zhigh, while exactly 1 or -1 is not.
        const bool outstanding = z && std::abs(*z) > 1;
        m_html += QStringLiteral("<tr><td>%1</td><td class=\"num\">%2</td><td class=\"num\">%3</td>"
                                 "<td class=\"num %4\">%5</td><td class=\"num%6\">%7</td></tr>\n")
                      .arg(t(QStringLiteral("labels.") + QLatin1String(row.label)), num(value),
                           numOrEmpty(adjusted(value, row.reference)), QLatin1String(rose ? "up" : "down"),
                           m_numbers.delta(value, previous), QLatin1String(outstanding ? " zhigh" : ""),
                           numOrEmpty(z));
    }

    // Only fractions with a kg value feed the ring, the legend and the total, and the ring is
    // drawn only when that total is above 0. The table below lists all five regardless, with
    // missing ones in num's missing form.
    void kerrPage()
    {
        headerWithNameLine("kerrTitle");
        double total = 0;
        std::vector<RingSegment> segments;
        QString legend;
        for (const KerrMass& mass : kerrMasses) {
            const Number kg = current().*mass.kg;
            if (!kg)
                continue;
            total += *kg;
            segments.push_back({QColor(QLatin1String(mass.colour)), *kg});
            legend += QStringLiteral("<div><span style=\"color:%1\">■</span> %2: <strong>%3%</strong></div>\n")
                          .arg(QLatin1String(mass.colour), massLabel(mass), num(current().*mass.pct, 1));
        }
        if (total > 0) {
            // segments is captured by reference; this is safe because chartImageHtml calls the
            // painter before it returns.
            const QString ring = chartImageHtml(kerrRingSize, [&segments](QPainter& painter, const QRectF& bounds) {
                paintKerrRing(painter, bounds, segments);
            });
            m_html += QStringLiteral("<table class=\"chart\" cellspacing=\"0\" cellpadding=\"8\"><tr><td>%1</td>"
                                     "<td valign=\"middle\">%2</td></tr></table>\n")
                          .arg(ring, legend);
        }
        m_html += QStringLiteral("<table class=\"data\" width=\"100%\" cellspacing=\"0\">");
        for (const KerrMass& mass : kerrMasses) {
            m_html += QStringLiteral("<tr><td>%1</td><td class=\"num\">%2</td><td class=\"num\">%3</td></tr>\n")
                          .arg(massLabel(mass), num(current().*mass.kg), num(current().*mass.pct, 2));
        }
        m_html += QStringLiteral("<tr class=\"section\"><td>%1</td><td class=\"num\">%2</td><td class=\"num\">%3</td></tr>"
                                 "</table>\n<p class=\"meta\">%4</p>\n")
                      .arg(t("total"), num(total), num(100.0), t("kerrNote"));
    }

    QString massLabel(const KerrMass& mass) const { return t(QStringLiteral("masses.") + QLatin1String(mass.key)); }

    // A row without a z-score is skipped. A group's heading and table appear only if at least one
    // of its rows produced a bar.
    void zScorePage()
    {
        headerWithNameLine("phantomTitle", QStringLiteral("<div class=\"meta\">%1</div>").arg(t("phantomCaption")));
        for (const MeasureGroup& group : zScoreGroups()) {
            const QColor colour(QLatin1String(group.colour));
            QString bars;
            for (const MeasureRow& row : group.rows) {
                const Number z = zScore(current().*row.column, row.reference);
                if (!z)
                    continue;
                // z and colour are captured by reference and used synchronously inside
                // chartImageHtml, while both are still in scope.
                const QString bar = chartImageHtml(zTrackSize, [&](QPainter& painter, const QRectF& bounds) {
                    paintZScoreBar(painter, bounds, *z, colour, num(z));
                });
                bars += QStringLiteral("<tr><td class=\"zlabel\" width=\"130\" valign=\"middle\">%1</td><td class=\"zbar\">%2</td></tr>\n")
                            .arg(t(QStringLiteral("zLabels.") + QLatin1String(row.label)), bar);
            }
            if (bars.isEmpty())
                continue;
            m_html += QStringLiteral("<h3 style=\"color:%1\">%2</h3>\n<table class=\"zbars\" cellspacing=\"0\">%3</table>\n")
                          .arg(QLatin1String(group.colour), t(QStringLiteral("zSections.") + QLatin1String(group.key)),
                               bars);
        }
    }

    // below defaults to empty so boxes can be written with three fields.
    struct InfoBox
    {
        QString title;
        QString value;
        QString unit;
        QString below = {};
    };

    // Info boxes side by side in columns of equal width: each a title over a large value with
    // its unit, and what follows.
    void boxRow(const QList<InfoBox>& row)
    {
        QStringList cells;
        for (const InfoBox& box : row) {
            // The width is an integer percent of the box count: one box gets 100, two get 50 each.
            // The 10-pixel spacer cells joined between boxes are not counted.
            cells << QStringLiteral("<td class=\"box\" width=\"%1%\">%2<br><span class=\"value\">%3</span> %4%5</td>")
                         .arg(QString::number(100 / row.size()), box.title, box.value, box.unit, box.below);
        }
        m_html += QStringLiteral("<table class=\"boxes\" width=\"100%\" cellspacing=\"0\"><tr>%1</tr></table>\n")
                      .arg(cells.join(QLatin1String("<td width=\"10\"></td>")));
    }

    void energyPage()
    {
        headerWithNameLine("energyTitle");
        // The BMR is shown with no decimals.
        boxRow({{t("bmrTitle"), num(current().bmr_kcal, 0), t("kcalPerDay")}});

        // The range is BMI 18.5 to 24.9 at the current height. At 170 cm: 1.7² = 2.89, giving
        // 53.465 and 71.961, printed as 53.5 and 72.0, with the middle (53.465 + 71.961) / 2 =
        // 62.713, printed as 62.7. A missing height makes all three 0.
        const double heightM = current().height_cm.value_or(0) / 100;
        const double low = 18.5 * heightM * heightM;
        const double high = 24.9 * heightM * heightM;
        boxRow({{t("idealWeightTitle"), num((low + high) / 2, 1), QStringLiteral("kg"),
                 QStringLiteral("<div>%1</div>").arg(t("idealWeightRange", {{"min", num(low, 1)}, {"max", num(high, 1)}}))}});

        // The risk table is built as a string and placed under the WHR box's value rather than as
        // a separate table on the page.
        QString risk = QStringLiteral("<table class=\"data\" width=\"100%\" cellspacing=\"0\"><tr>");
        for (const char* column : {"risk.age", "risk.low", "risk.moderate", "risk.high", "risk.veryHigh"})
            risk += QStringLiteral("<th>%1</th>").arg(t(column));
        risk += QStringLiteral("</tr>\n");
        for (const WhrRiskBand& band : m_in.patientSex == Sex::male ? std::span(maleWhrBands) : std::span(femaleWhrBands)) {
            risk += QStringLiteral("<tr><td>%1</td><td class=\"num\">&lt; %2</td><td class=\"num\">%2 - %3</td>"
                                   "<td class=\"num\">%4 - %5</td><td class=\"num\">&gt; %5</td></tr>\n")
                        .arg(QLatin1String(band.ages), num(band.moderateFrom), num(band.moderateTo), num(band.highFrom),
                             num(band.highTo));
        }
        risk += QStringLiteral("</table>");
        // The WHR is printed with three decimals and no unit, above the band table for the
        // patient's sex.
        boxRow({{t("whrTitle"), num(current().whr, 3), {}, risk}});

        const Number sitting = current().sitting_height_cm;
        const Number height = current().height_cm;
        // The sitting height as a percent of the height: 90 over 180 gives 50.0%. If either is
        // missing, or the height is not positive, num's missing form is shown.
        const QString sittingRatio = sitting && height && *height > 0 ? num(*sitting / *height * 100, 1) + QLatin1Char('%')
                                                                      : num(std::nullopt);
        boxRow({{t("info.bmi"), num(current().bmi, 2), QStringLiteral("kg/m²")},
                {t("info.bsa"), num(current().bsa_m2, 3), QStringLiteral("m²")}});
        boxRow({{t("info.ponderalIndex"), num(current().ponderal_index, 2), {}}, {t("info.sittingRatio"), sittingRatio, {}}});
    }

    void somatotypePage()
    {
        headerWithNameLine("somatotypeTitle");
        // A measurement without a somatotype has no point, rather than one at the chart's centre.
        const Number x = current().somatocarta_x;
        const Number y = current().somatocarta_y;
        // If only one coordinate is present, the other is taken as 0.
        const std::optional<QPointF> position =
            x || y ? std::optional(somatochartPosition(x.value_or(0), y.value_or(0))) : std::nullopt;
        const SomatochartLabels labels{t("soma.axisEndo"), t("soma.axisEcto"), t("soma.axisMeso")};
        const QString chart = chartImageHtml(somatochartSize, [&](QPainter& painter, const QRectF& bounds) {
            paintSomatochart(painter, bounds, position, labels);
        });

        QString ratingsTable = QStringLiteral("<table class=\"data\" cellspacing=\"0\">");
        // Listed in endomorphy, mesomorphy, ectomorphy order, each rating with one decimal.
        const struct
        {
            const char* name;
            const char* note;
            Number rating;
        } ratings[] = {{"soma.endomorphy", "soma.endomorphyNote", current().endomorph},
                       {"soma.mesomorphy", "soma.mesomorphyNote", current().mesomorph},
                       {"soma.ectomorphy", "soma.ectomorphyNote", current().ectomorph}};
        for (const auto& rating : ratings) {
            ratingsTable += QStringLiteral("<tr><td><strong>%1</strong></td><td class=\"num\">%2</td><td>%3</td></tr>\n")
                                .arg(t(rating.name), num(rating.rating, 1), t(rating.note));
        }
        ratingsTable += QStringLiteral("</table>");
        m_html += QStringLiteral("<table class=\"chart\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr>"
                                 "<td width=\"336\">%1</td><td valign=\"middle\">%2</td></tr></table>\n")
                      .arg(chart, ratingsTable);

        // Every value is escaped, including the TEM line built with num.
        const auto metaLine = [this](const char* key, const QString& value) {
            m_html += QStringLiteral("<div class=\"meta\">%1: %2</div>\n").arg(t(key), htmlEscape(value));
        };
        const MeasurementRecord& r = current();
        if (r.scale_brand)
            metaLine("meta.scale", *r.scale_brand);
        if (r.caliper_brand)
            metaLine("meta.caliper", *r.caliper_brand);
        if (r.tape_brand)
            metaLine("meta.tape", *r.tape_brand);
        if (r.protocol)
            metaLine("meta.protocol", *r.protocol);
        if (r.tem_mm)
            metaLine("meta.tem", num(r.tem_mm) + QStringLiteral(" mm"));
        if (r.anthropometrist_name)
            metaLine("meta.anthropometrist", *r.anthropometrist_name);
        // formula_used is a plain string, so emptiness and not absence decides whether its line
        // appears.
        if (!r.formula_used.isEmpty())
            metaLine("meta.formula", r.formula_used);
    }

    const BodyCompositionReportInput& m_in;
    const ReportText& m_text;
    ReportNumbers m_numbers;
    QString m_html;
    // Counts the headers written so far; only a count of 0 skips the page break.
    int m_pages = 0;
};

} // namespace

// A fresh writer per call, so nothing carries over from one report to the next.
QString bodyCompositionReportHtml(const BodyCompositionReportInput& input, const ReportText& text)
{
    return ReportWriter(input, text).document();
}

} // namespace sapor
