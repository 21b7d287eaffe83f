// Prints the latency of analysing one full Kerr measurement (the analysis alone, and the
// dialog's preview: reading 31 typed fields, then the analysis) beside the analysis of weight
// and height only, measured in the same run.

#include "domain/anthropometry/AnthropometryFixtures.h"

#include "domain/anthropometry/Analyze.h"
#include "domain/anthropometry/MeasurementForm.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace sapor;

namespace {

// Each measurement runs the work 20000 times after 2000 untimed warm-up calls (runs / 10), so the
// p99 below is the 19800th smallest of 20000 samples.
constexpr int runs = 20000;
constexpr double frameBudgetUs = 16000;

// Latency percentiles of one call of the measured work, in microseconds.
struct Percentiles
{
    double p50Us;
    double p99Us;
};

// Times each call on its own with a nanosecond timer, sorts the samples and takes two of them by
// index. With 20000 runs, p50 is nanos[10000] and p99 is nanos[19800], each divided by 1000 to
// give microseconds.
Percentiles measure(const std::function<void()>& work)
{
    for (int i = 0; i < runs / 10; ++i)
        work(); // warm-up
    std::vector<qint64> nanos;
    nanos.reserve(runs);
    QElapsedTimer timer;
    for (int i = 0; i < runs; ++i) {
        timer.start();
        work();
        nanos.push_back(timer.nsecsElapsed());
    }
    std::sort(nanos.begin(), nanos.end());
    return {nanos[runs / 2] / 1000.0, nanos[runs * 99 / 100] / 1000.0};
}

// Reads each site's value from the group through its pointer to member and formats it with a
// decimal comma, so 12.5 is stored as "12,5" under the site's name, as typed into the dialog.
template <class Group, std::size_t N>
void typeGroup(MeasurementForm& form, const Group& group, const std::array<Site<Group>, N>& sites)
{
    for (const Site<Group>& site : sites)
        form.numbers.insert(site.name, QString::number(*(group.*site.member)).replace(QLatin1Char('.'), QLatin1Char(',')));
}

// The profile as the nutritionist types it, decimals with commas.
MeasurementForm typedForm(const AnalysisInput& in)
{
    MeasurementForm form;
    form.formula = Formula::kerr5;
    form.measuredAt = QStringLiteral("2025-03-01");
    form.sex = in.sex;
    // These four values keep QString::number's dot, and the sitting height is dereferenced
    // unchecked, so the profile must carry one.
    form.numbers = {{ageOverrideField, QString::number(in.ageYears)},
                    {weightField, QString::number(in.weightKg)},
                    {heightField, QString::number(in.heightCm)},
                    {sittingHeightField, QString::number(*in.sittingHeightCm)}};
    typeGroup(form, in.diameters, diameterSites);
    typeGroup(form, in.perimeters, perimeterSites);
    typeGroup(form, in.skinfolds, skinfoldSites);
    return form;
}

void print(const char* label, Percentiles p)
{
    std::printf("  %-34s p50 %7.2f us  p99 %7.2f us\n", label, p.p50Us, p.p99Us);
}

} // namespace

int main()
{
    const AnalysisInput profile = sapor::testing::fullProfile();
    const MeasurementForm form = typedForm(profile);
    const MeasurementPatient patient{QStringLiteral("client"), profile.sex, std::nullopt, Formula::kerr5};
    // Checks once, before any timing, that the typed form actually analyses. Otherwise the preview
    // row would time a failing path and still print a figure.
    if (!std::holds_alternative<MeasurementAnalysis>(previewMeasurement(form, patient))) {
        std::fprintf(stderr, "the typed profile does not analyse\n");
        return 1;
    }

    // Every measured lambda adds its result into this volatile, so the compiler cannot drop the
    // analysis as unused work.
    volatile double sink = 0;
    const Percentiles basic = measure([&] { sink = sink + analyze(profile, Formula::basic).basics.bmi; });
    const Percentiles kerr = measure([&] { sink = sink + analyze(profile, Formula::kerr5).kerr5->totalKg; });
    // Adds the variant's alternative index, which is enough to consume the whole preview result.
    const Percentiles preview = measure([&] { sink = sink + previewMeasurement(form, patient).index(); });

    std::printf("analysis of one measurement, %d runs each\n", runs);
    print("baseline: basic (weight, height)", basic);
    print("kerr5 + somatotype", kerr);
    print("preview: 31 typed fields + kerr5", preview);
    // For example, a basic p50 of 2 us and a kerr5 p50 of 30 us prints x15.0. A preview p99 of 80
    // us is 80 / 16000 * 100 = 0.500 % of the frame.
    std::printf("  kerr5/basic: p50 x%.1f; preview p99 = %.3f %% of a 16 ms frame\n", kerr.p50Us / basic.p50Us,
                preview.p99Us / frameBudgetUs * 100);
    return 0;
}
