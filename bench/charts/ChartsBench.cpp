// Prints the latency of analysing one full Kerr measurement and drawing the patient screen's
// Kerr ring and somatochart from its result, beside the analysis alone measured in the same
// run, and the share of a 16 ms frame the whole takes: in wall time and in this thread's CPU
// time, which a busy shared machine does not inflate.

#include "domain/anthropometry/AnthropometryFixtures.h"

#include "domain/anthropometry/Analyze.h"
#include "domain/anthropometry/WeightTrend.h"
#include "domain/reports/ReportCharts.h"
#include "core/TimeColumns.h"
#include "ui/patientdetail/WeightTrendChart.h"
#include "support/Latency.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <functional>

using namespace sapor;

namespace {

constexpr int runs = 2000;
constexpr double frameBudgetUs = 16000;
// The sizes the patient screen shows them at, in device pixels of a 1× screen.
constexpr QSize ringSize(200, 200);
constexpr QSize somatochartSize(320, 320);

void print(const char* label, const bench::Latency& latency)
{
    std::printf("  %-38s wall p50 %8.2f us p99 %8.2f us | cpu p50 %8.2f us p99 %8.2f us\n", label,
                latency.wall.p50Us, latency.wall.p99Us, latency.cpu.p50Us, latency.cpu.p99Us);
}

// What a widget's paint event does: clear its backing image and draw the chart into it.
void paintInto(QImage& image, const std::function<void(QPainter&, const QRectF&)>& paint)
{
    image.fill(Qt::white);
    QPainter painter(&image);
    paint(painter, QRectF(QPointF(0, 0), image.size()));
}

const SomatochartLabels labels{QStringLiteral("Endomorph"), QStringLiteral("Ectomorph"), QStringLiteral("Mesomorph")};

void drawCharts(const AnalysisResult& result, QImage& ring, QImage& somatochart)
{
    // Any five colours: the cost does not depend on them.
    const Kerr5& kerr = *result.kerr5;
    const RingSegment segments[] = {{Qt::darkYellow, kerr.adipose.kg}, {Qt::red, kerr.muscle.kg}, {Qt::magenta, kerr.residual.kg},
                                    {Qt::gray, kerr.bone.kg}, {Qt::darkMagenta, kerr.skin.kg}};
    paintInto(ring, [&](QPainter& p, const QRectF& r) { paintKerrRing(p, r, segments); });
    const QPointF position = somatochartPosition(result.somatotype->x, result.somatotype->y);
    paintInto(somatochart, [&](QPainter& p, const QRectF& r) { paintSomatochart(p, r, position, labels); });
}

// A year of weekly weighings, as the weight trend card buckets and draws them.
QList<MeasurementRecord> weeklyWeighings(const QDateTime& now)
{
    QList<MeasurementRecord> weighings;
    for (int week = 0; week < 52; ++week) {
        MeasurementRecord record;
        record.measured_at = isoFromMs(now.toMSecsSinceEpoch() - qint64(week) * 7 * 86'400'000);
        record.weight_kg = 70 + week * 0.1;
        weighings.append(record);
    }
    return weighings;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const AnalysisInput profile = sapor::testing::fullProfile();
    const AnalysisResult sample = analyze(profile, Formula::kerr5);
    if (!sample.kerr5 || !sample.somatotype) {
        std::fprintf(stderr, "the profile gives no Kerr masses or no somatotype\n");
        return 1;
    }
    QImage ring(ringSize, QImage::Format_ARGB32_Premultiplied);
    QImage somatochart(somatochartSize, QImage::Format_ARGB32_Premultiplied);

    volatile double sink = 0;
    const bench::Latency analysis = bench::measure([&] { sink = sink + analyze(profile, Formula::kerr5).kerr5->totalKg; }, runs, runs / 10);
    const bench::Latency charts = bench::measure([&] { drawCharts(sample, ring, somatochart); }, runs, runs / 10);
    const bench::Latency both = bench::measure([&] { drawCharts(analyze(profile, Formula::kerr5), ring, somatochart); }, runs, runs / 10);

    const QDateTime now = QDateTime::currentDateTime();
    const QList<MeasurementRecord> weighings = weeklyWeighings(now);
    WeightTrendChart trend;
    QImage trendImage(QSize(700, trend.sizeHint().height()), QImage::Format_ARGB32_Premultiplied);
    const bench::Latency weightTrend = bench::measure([&] {
        trend.setPoints(weightTrendSeries(weighings, 365, now));
        trendImage.fill(Qt::white);
        trend.render(&trendImage);
    }, runs, runs / 10);
    const bench::Latency all = bench::measure([&] {
        drawCharts(analyze(profile, Formula::kerr5), ring, somatochart);
        trend.setPoints(weightTrendSeries(weighings, 365, now));
        trend.render(&trendImage);
    }, runs, runs / 10);

    std::printf("analysis and the patient screen's charts, %d runs each\n", runs);
    print("baseline: kerr5 + somatotype", analysis);
    print("Kerr ring 200 px + somatochart 320 px", charts);
    print("analysis + both charts", both);
    print("weight trend: 52 weighings, 1 year", weightTrend);
    print("analysis + all three charts", all);
    std::printf("  charts/analysis: wall p50 x%.0f; analysis + charts p99 = %.1f %% (cpu), %.1f %% (wall) of a 16 ms frame\n",
                charts.wall.p50Us / analysis.wall.p50Us, both.cpu.p99Us / frameBudgetUs * 100,
                both.wall.p99Us / frameBudgetUs * 100);
    std::printf("  analysis + all three charts p99 = %.1f %% (cpu), %.1f %% (wall) of a 16 ms frame\n",
                all.cpu.p99Us / frameBudgetUs * 100, all.wall.p99Us / frameBudgetUs * 100);
    return 0;
}
