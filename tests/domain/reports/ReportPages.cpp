// Writes the demo patient's report as report-<language>.pdf into the folder given as the only
// argument, in English, Spanish and Italian, and report-en-faulkner.pdf of a single-equation
// measurement (no Kerr masses), for a person to look at (scripts/report-pages).

#include "domain/reports/ReportFixtures.h"

#include "domain/reports/ReportPaper.h"

#include <QDir>
#include <QGuiApplication>
#include <QSaveFile>
#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: report_pages <output folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const struct
    {
        const char* file;
        const char* language;
        sapor::Formula formula;
    } samples[] = {{"report-en", "en", sapor::Formula::kerr5},
                   {"report-es", "es", sapor::Formula::kerr5},
                   {"report-it", "it", sapor::Formula::kerr5},
                   {"report-en-faulkner", "en", sapor::Formula::faulkner}};
    for (const auto& sample : samples) {
        const QString language = QLatin1String(sample.language);
        const sapor::testing::ReportCatalogue catalogue(language);
        const QByteArray pdf = sapor::bodyCompositionReportPdf(
            sapor::bodyCompositionReportHtml(sapor::testing::demoReport(language, sample.formula), catalogue.text()));
        QSaveFile file(folder.filePath(QLatin1String(sample.file) + QStringLiteral(".pdf")));
        if (pdf.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit()) {
            std::fprintf(stderr, "report_pages: %s could not be written\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}
