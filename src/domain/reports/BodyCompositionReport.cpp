#include "domain/reports/BodyCompositionReport.h"

#include "domain/anthropometry/Phantom.h"
#include "domain/reports/ReportFormat.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace sapor {

namespace {

using Number = std::optional<double>;
using Column = Number MeasurementRecord::*;
using R = MeasurementRecord;
using V = PhantomVariable;

struct MeasureRow
{
    const char* label;
    Column column;
    PhantomVariable reference;
};

struct MeasureGroup
{
    const char* key;
    const char* colour; // of the z-score bars
    std::vector<MeasureRow> rows;
};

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

struct KerrMass
{
    const char* key;
    const char* colour;
    Column kg;
    Column pct;
};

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
    double moderateFrom, moderateTo, highFrom, highTo;
};

constexpr WhrRiskBand maleWhrBands[] = {
    {"20-29", 0.83, 0.88, 0.89, 0.94}, {"30-39", 0.84, 0.91, 0.92, 0.96}, {"40-49", 0.88, 0.95, 0.96, 1},
    {"50-59", 0.9, 0.96, 0.97, 1.02},  {"60-69", 0.91, 0.98, 0.99, 1.03},
};
constexpr WhrRiskBand femaleWhrBands[] = {
    {"20-29", 0.71, 0.77, 0.78, 0.82}, {"30-39", 0.72, 0.78, 0.79, 0.84}, {"40-49", 0.73, 0.79, 0.8, 0.87},
    {"50-59", 0.74, 0.81, 0.82, 0.88}, {"60-69", 0.76, 0.83, 0.84, 0.9},
};

const char* const styleSheet = R"(
body { margin: 0; font-family: system-ui, -apple-system, "Segoe UI", Roboto, Arial, sans-serif; color: #111827; }
.page { background: #FFFFFF; padding: 32px 40px; page-break-after: always; }
.page:last-child { page-break-after: auto; }
@media print { .page { padding: 18mm; } }
.header { border-bottom: 2px solid #10B981; margin-bottom: 16px; padding-bottom: 8px; overflow: hidden; }
.header h1 { font-size: 22px; color: #065F46; margin: 0 0 4px 0; }
.meta { font-size: 12px; color: #6B7280; }
.right { float: right; text-align: right; }
table { border-collapse: collapse; width: 100%; font-size: 11px; }
td, th { border: 1px solid #E5E7EB; padding: 3px 6px; }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; }
tr.section td { background: #ECFDF5; color: #065F46; font-weight: bold; }
.up { color: #16A34A; }
.down { color: #BE3834; }
.zhigh { color: #A8322F; font-weight: bold; }
.box { background: #F9FAFB; border-left: 3px solid #10B981; padding: 10px 14px; margin: 10px 0; }
.box .value { font-size: 28px; font-weight: bold; }
.zrow { display: flex; align-items: center; margin: 3px 0; font-size: 11px; }
.zlabel { width: 130px; }
.ztrack { position: relative; flex: 1; height: 18px; background: #F3F4F6; }
.zzero { position: absolute; left: 50%; top: 0; bottom: 0; border-left: 1px solid #9CA3AF; }
.zmarker { position: absolute; top: 0; width: 36px; height: 18px; margin-left: -18px; color: #FFFFFF;
           text-align: center; line-height: 18px; font-size: 10px; }
.grid { display: flex; flex-wrap: wrap; gap: 8px; }
.grid .box { flex: 1 1 40%; }
)";

// A number for SVG or CSS, always with a point.
QString coordinate(double value)
{
    return QString::number(value, 'f', 2);
}

class ReportWriter
{
public:
    ReportWriter(const BodyCompositionReportInput& input, const ReportText& text)
        : m_in(input), m_text(text), m_numbers(input.language)
    {
    }

    QString document()
    {
        const QString name = htmlEscape(m_in.patientName);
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
    QString t(const QString& key, const QHash<QString, QString>& values = {}) const
    {
        return m_text(QStringLiteral("anthropometry.report.") + key, values);
    }

    QString num(Number value, int decimals = 2) const { return m_numbers.num(value, decimals); }

    // Empty instead of "—" for a missing adjusted value or z-score.
    QString numOrEmpty(Number value, int decimals = 2) const { return value ? num(value, decimals) : QString(); }

    const MeasurementRecord& current() const { return m_in.current; }

    Number adjusted(Number value, PhantomVariable variable) const
    {
        const Number height = current().height_cm;
        if (!value || !height || *height <= 0)
            return std::nullopt;
        const PhantomReference reference = phantomReference(variable);
        return *value * std::pow(phantomLength(reference.scale) / *height, reference.d);
    }

    Number zScore(Number value, PhantomVariable variable) const
    {
        const Number height = current().height_cm;
        if (!value || !height || *height <= 0)
            return std::nullopt;
        return phantomZ(variable, *value, *height);
    }

    QString nameLine() const
    {
        return QStringLiteral("<div class=\"meta\">%1 · %2</div>")
            .arg(htmlEscape(m_in.patientName), t("measurementNumber", {{"n", QString::number(m_in.measurementNumber)}}));
    }

    void openPage(const char* titleKey, const QString& headerExtra)
    {
        m_html += QStringLiteral("<div class=\"page\"><div class=\"header\">%1<h1>%2</h1>")
                      .arg(headerExtra, t(titleKey));
    }

    void resultsPage()
    {
        QString right;
        if (current().anthropometrist_name)
            right += QStringLiteral("<div>%1</div>").arg(htmlEscape(*current().anthropometrist_name));
        if (current().protocol)
            right += QStringLiteral("<div>%1</div>").arg(htmlEscape(*current().protocol));
        openPage("title", right.isEmpty() ? QString() : QStringLiteral("<div class=\"right meta\">%1</div>").arg(right));
        m_html += QStringLiteral("<div class=\"meta\">%1 <strong>%2</strong> · %3 %4</div>")
                      .arg(t("patient"), htmlEscape(m_in.patientName), t("age"), num(m_in.patientAge, 1));
        m_html += QStringLiteral("<div class=\"meta\">%1 · %2 %3</div></div>\n")
                      .arg(t("measurementNumber", {{"n", QString::number(m_in.measurementNumber)}}), t("date"),
                           htmlEscape(m_numbers.shortDate(current().measured_at)));
        m_html += QStringLiteral("<table><tr><th></th><th class=\"num\">%1</th><th class=\"num\">%2</th>"
                                 "<th class=\"num\">%3</th><th class=\"num\">%4</th></tr>\n")
                      .arg(t("colValue"), t("colAdjusted"), t("colDiff"), t("colScoreZ"));
        for (const MeasureGroup& section : resultSections()) {
            m_html += QStringLiteral("<tr class=\"section\"><td colspan=\"5\">%1</td></tr>\n")
                          .arg(t(QStringLiteral("sections.") + QLatin1String(section.key)));
            for (const MeasureRow& row : section.rows)
                resultRow(row);
        }
        m_html += QStringLiteral("</table></div>\n");
    }

    void resultRow(const MeasureRow& row)
    {
        const Number value = current().*row.column;
        const Number previous = m_in.previous ? (*m_in.previous).*row.column : std::nullopt;
        const bool rose = value.value_or(0) > previous.value_or(0);
        const Number z = zScore(value, row.reference);
        const bool outstanding = z && std::abs(*z) > 1;
        m_html += QStringLiteral("<tr><td>%1</td><td class=\"num\">%2</td><td class=\"num\">%3</td>"
                                 "<td class=\"num %4\">%5</td><td class=\"num%6\">%7</td></tr>\n")
                      .arg(t(QStringLiteral("labels.") + QLatin1String(row.label)), num(value),
                           numOrEmpty(adjusted(value, row.reference)), QLatin1String(rose ? "up" : "down"),
                           m_numbers.delta(value, previous), QLatin1String(outstanding ? " zhigh" : ""),
                           numOrEmpty(z));
    }

    void kerrPage()
    {
        openPage("kerrTitle", {});
        m_html += nameLine() + QStringLiteral("</div>\n");
        double total = 0;
        for (const KerrMass& mass : kerrMasses)
            total += (current().*mass.kg).value_or(0);
        if (total > 0)
            m_html += kerrRing(total);
        for (const KerrMass& mass : kerrMasses) {
            if (current().*mass.kg) {
                m_html += QStringLiteral("<div class=\"meta\"><span style=\"color:%1\">■</span> %2: <strong>%3%</strong></div>\n")
                              .arg(QLatin1String(mass.colour), massLabel(mass), num(current().*mass.pct, 1));
            }
        }
        m_html += QStringLiteral("<table>");
        for (const KerrMass& mass : kerrMasses) {
            m_html += QStringLiteral("<tr><td>%1</td><td class=\"num\">%2</td><td class=\"num\">%3</td></tr>\n")
                          .arg(massLabel(mass), num(current().*mass.kg), num(current().*mass.pct, 2));
        }
        m_html += QStringLiteral("<tr class=\"section\"><td>%1</td><td class=\"num\">%2</td><td class=\"num\">%3</td></tr>"
                                 "</table>\n<p class=\"meta\">%4</p></div>\n")
                      .arg(t("total"), num(total), num(100.0), t("kerrNote"));
    }

    QString massLabel(const KerrMass& mass) const { return t(QStringLiteral("masses.") + QLatin1String(mass.key)); }

    // One arc per present mass, from its cumulative share to the next.
    QString kerrRing(double total) const
    {
        constexpr double radius = 80;
        const double circumference = 2 * std::numbers::pi * radius;
        QString svg = QStringLiteral("<svg width=\"200\" height=\"200\" viewBox=\"0 0 200 200\">");
        double start = 0;
        for (const KerrMass& mass : kerrMasses) {
            const Number kg = current().*mass.kg;
            if (!kg)
                continue;
            const double length = *kg / total * circumference;
            svg += QStringLiteral("<circle cx=\"100\" cy=\"100\" r=\"80\" fill=\"none\" stroke=\"%1\" stroke-width=\"30\" "
                                  "stroke-dasharray=\"%2 %3\" stroke-dashoffset=\"%4\" transform=\"rotate(-90 100 100)\"/>")
                       .arg(QLatin1String(mass.colour), coordinate(length), coordinate(circumference - length),
                            coordinate(-start));
            start += length;
        }
        return svg + QStringLiteral("</svg>\n");
    }

    void zScorePage()
    {
        openPage("phantomTitle", {});
        m_html += nameLine() + QStringLiteral("<div class=\"meta\">%1</div></div>\n").arg(t("phantomCaption"));
        for (const MeasureGroup& group : zScoreGroups()) {
            m_html += QStringLiteral("<h3 style=\"color:%1\">%2</h3>\n")
                          .arg(QLatin1String(group.colour), t(QStringLiteral("zSections.") + QLatin1String(group.key)));
            for (const MeasureRow& row : group.rows) {
                const Number z = zScore(current().*row.column, row.reference);
                if (!z)
                    continue;
                const double position = (std::clamp(*z, -4.0, 4.0) + 4) / 8 * 100;
                m_html += QStringLiteral("<div class=\"zrow\"><div class=\"zlabel\">%1</div><div class=\"ztrack\">"
                                         "<div class=\"zzero\"></div><div class=\"zmarker\" style=\"left:%2%;background:%3\">"
                                         "%4</div></div></div>\n")
                              .arg(t(QStringLiteral("zLabels.") + QLatin1String(row.label)), coordinate(position),
                                   QLatin1String(group.colour), num(z));
            }
        }
        m_html += QStringLiteral("</div>\n");
    }

    void energyPage()
    {
        openPage("energyTitle", {});
        m_html += nameLine() + QStringLiteral("</div>\n");
        m_html += QStringLiteral("<div class=\"box\"><div>%1</div><span class=\"value\">%2</span> %3</div>\n")
                      .arg(t("bmrTitle"), num(current().bmr_kcal, 0), t("kcalPerDay"));

        const double heightM = current().height_cm.value_or(0) / 100;
        const double low = 18.5 * heightM * heightM;
        const double high = 24.9 * heightM * heightM;
        m_html += QStringLiteral("<div class=\"box\"><div>%1</div><span class=\"value\">%2</span> kg<div>%3</div></div>\n")
                      .arg(t("idealWeightTitle"), num((low + high) / 2, 1),
                           t("idealWeightRange", {{"min", num(low, 1)}, {"max", num(high, 1)}}));

        m_html += QStringLiteral("<div class=\"box\"><div>%1</div><span class=\"value\">%2</span>\n<table><tr>")
                      .arg(t("whrTitle"), num(current().whr, 3));
        for (const char* column : {"risk.age", "risk.low", "risk.moderate", "risk.high", "risk.veryHigh"})
            m_html += QStringLiteral("<th>%1</th>").arg(t(column));
        m_html += QStringLiteral("</tr>\n");
        for (const WhrRiskBand& band : m_in.patientSex == Sex::male ? std::span(maleWhrBands) : std::span(femaleWhrBands)) {
            m_html += QStringLiteral("<tr><td>%1</td><td class=\"num\">&lt; %2</td><td class=\"num\">%2 - %3</td>"
                                     "<td class=\"num\">%4 - %5</td><td class=\"num\">&gt; %5</td></tr>\n")
                          .arg(QLatin1String(band.ages), num(band.moderateFrom), num(band.moderateTo),
                               num(band.highFrom), num(band.highTo));
        }
        m_html += QStringLiteral("</table></div>\n");

        const Number sitting = current().sitting_height_cm;
        const Number height = current().height_cm;
        const QString sittingRatio = sitting && height && *height > 0 ? num(*sitting / *height * 100, 1) + QLatin1Char('%')
                                                                      : num(std::nullopt);
        m_html += QStringLiteral("<div class=\"grid\">"
                                 "<div class=\"box\"><div>%1</div><span class=\"value\">%2</span> kg/m²</div>"
                                 "<div class=\"box\"><div>%3</div><span class=\"value\">%4</span> m²</div>"
                                 "<div class=\"box\"><div>%5</div><span class=\"value\">%6</span></div>"
                                 "<div class=\"box\"><div>%7</div><span class=\"value\">%8</span></div></div></div>\n")
                      .arg(t("info.bmi"), num(current().bmi, 2), t("info.bsa"), num(current().bsa_m2, 3),
                           t("info.ponderalIndex"), num(current().ponderal_index, 2), t("info.sittingRatio"),
                           sittingRatio);
    }

    void somatotypePage()
    {
        openPage("somatotypeTitle", {});
        m_html += nameLine() + QStringLiteral("</div>\n");
        const double x = (current().somatocarta_x.value_or(0) + 8) / 16 * 100;
        const double y = 100 - (current().somatocarta_y.value_or(0) + 10) / 22 * 100;
        m_html += QStringLiteral(
                      "<svg width=\"320\" height=\"320\" viewBox=\"0 0 100 100\" style=\"float:left;margin-right:16px\">"
                      "<polygon points=\"0,100 100,100 50,0\" fill=\"none\" stroke=\"#065F46\" stroke-width=\"0.5\"/>"
                      "<line x1=\"50\" y1=\"0\" x2=\"50\" y2=\"100\" stroke=\"#9CA3AF\" stroke-width=\"0.3\" "
                      "stroke-dasharray=\"2 2\"/>"
                      "<text x=\"3\" y=\"98\" font-size=\"3\">%1</text><text x=\"89\" y=\"98\" font-size=\"3\">%2</text>"
                      "<text x=\"42\" y=\"5\" font-size=\"3\">%3</text>"
                      "<circle cx=\"%4\" cy=\"%5\" r=\"1.8\" fill=\"#EF4444\"/></svg>\n")
                      .arg(t("soma.axisEndo"), t("soma.axisEcto"), t("soma.axisMeso"), coordinate(x), coordinate(y));

        m_html += QStringLiteral("<table style=\"width:auto\">");
        const struct
        {
            const char* name;
            const char* note;
            Number rating;
        } ratings[] = {{"soma.endomorphy", "soma.endomorphyNote", current().endomorph},
                       {"soma.mesomorphy", "soma.mesomorphyNote", current().mesomorph},
                       {"soma.ectomorphy", "soma.ectomorphyNote", current().ectomorph}};
        for (const auto& rating : ratings) {
            m_html += QStringLiteral("<tr><td><strong>%1</strong></td><td class=\"num\">%2</td><td>%3</td></tr>\n")
                          .arg(t(rating.name), num(rating.rating, 1), t(rating.note));
        }
        m_html += QStringLiteral("</table><div style=\"clear:both\"></div>\n");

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
        if (!r.formula_used.isEmpty())
            metaLine("meta.formula", r.formula_used);
        m_html += QStringLiteral("</div>\n");
    }

    const BodyCompositionReportInput& m_in;
    const ReportText& m_text;
    ReportNumbers m_numbers;
    QString m_html;
};

} // namespace

QString bodyCompositionReportHtml(const BodyCompositionReportInput& input, const ReportText& text)
{
    return ReportWriter(input, text).document();
}

} // namespace sapor
