// Writes the demo patient's report as report-<language>.pdf into the folder given as the only
// argument, in English, Spanish and Italian, for a person to look at (scripts/report-pages).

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
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("it")}) {
        const sapor::testing::CatalogueText catalogue(language);
        const QByteArray pdf = sapor::reportPdf(sapor::bodyCompositionReportHtml(sapor::testing::demoReport(language), catalogue.text()));
        QSaveFile file(folder.filePath(QStringLiteral("report-%1.pdf").arg(language)));
        if (pdf.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit()) {
            std::fprintf(stderr, "report_pages: %s could not be written\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}
