// Prints the time to lay out, draw and save the PDF of a week's meal plan (7 days of 6 meals of
// 10 foods of the USDA table), beside a baseline measured in the same run: the same cell texts
// drawn one per line at fixed places on a bare QPdfWriter, with no measuring, wrapping or
// saving.

#include "MealPlanExportFixture.h"

#include "core/KeyValueStore.h"
#include "export/MealPlanPdf.h"
#include "i18n/Translator.h"

#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace sapor;

namespace {

constexpr int rounds = 9;

double medianMs(const std::function<void()>& work)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Every text of the document, one per line, 60 lines to a page.
QByteArray bareTextPdf(const ReportDocument& document)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(720);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSizeF(9);
    painter.setFont(font);
    int line = 0;
    const auto draw = [&](const QString& text) {
        if (line == 60) {
            writer.newPage();
            line = 0;
        }
        painter.drawText(QPointF(400, 400 + 120 * line++), text);
    };
    draw(document.title);
    for (const ReportSection& section : document.sections) {
        draw(section.subheading);
        for (const QStringList& row : section.table.rows)
            for (const QString& cell : row)
                draw(cell);
    }
    painter.end();
    return buffer.data();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    MemoryKeyValueStore keys;
    const Translator translator(keys);
    const MealPlanExportInput plan = test::tablePlan(translator, 7, 6, 10);
    QTemporaryDir downloads;
    if (!downloads.isValid()) {
        std::fprintf(stderr, "no scratch folder\n");
        return 1;
    }

    const QDateTime now = QDateTime::currentDateTimeUtc();
    const double baseline = medianMs([&] { bareTextPdf(mealPlanReport(plan)); });
    const double pdf = medianMs([&] { exportMealPlanPdf(downloads.path(), plan, now); });

    std::printf("meal plan PDF, 7 days x 6 meals x 10 foods (median of %d)\n", rounds);
    std::printf("  baseline: the texts drawn at fixed places   %8.2f ms\n", baseline);
    std::printf("  exportMealPlanPdf (layout, draw, save)      %8.2f ms   %.1fx baseline\n", pdf, pdf / baseline);
    return 0;
}
