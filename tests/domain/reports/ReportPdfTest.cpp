/*
 * Checks the body-composition report from input to PDF. Each helper turns the demo input into HTML
 * using the catalogue for the input's language, renders that HTML to PDF bytes, and reads the PDF
 * back as plain text, one string per page. The tests then check the page count and the strings
 * each page must contain. Two tests print to a QPdfWriter directly. One checks that a device that
 * cannot be opened is reported as a failure. The other checks that Letter paper still gives five
 * pages.
 */
#include "domain/reports/ReportFixtures.h"

#include "domain/reports/ReportPaper.h"
#include "support/PdfText.h"

#include <QBuffer>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::testing;

namespace {

// The text of each page of a PDF, as pdftotext reads it.
QStringList pdfPages(const QByteArray& pdf)
{
    // Compatibility forms folded, so a ligature the font draws ("ﬁ") reads as its letters.
    QStringList pages =
        test::pdfText(pdf, true).normalized(QString::NormalizationForm_KC).split(QLatin1Char('\f'));
    // split leaves a blank piece after the final form feed. For example, "a\fb\f" splits into
    // three pieces. Dropping that piece makes the list length equal to the page count.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// The catalogue is built for the input's own language, so the labels and the number formatting on
// a page come from the same language.
QStringList reportPages(const BodyCompositionReportInput& input)
{
    const ReportCatalogue catalogue(input.language);
    return pdfPages(bodyCompositionReportPdf(bodyCompositionReportHtml(input, catalogue.text())));
}

} // namespace

TEST(ReportPdf, FivePagesEachWithItsTitleAndFiguresInEveryLanguage)
{
    const struct
    {
        const char* language;
        // A figure per page: the height row's Phantom value, the Kerr total (the body mass), a
        // z-score label, the first female risk band, the medial-calf-free metadata line.
        QStringList figures[5];
    } cases[] = {
        {"en", {{"170.18", "-1.10"}, {"62.40", "100.00"}, {"Biacromial"}, {"< 0.71", "0.76 - 0.83"}, {"Lufkin W606", "0.80 mm"}}},
        {"es", {{"170,18", "-1,10"}, {"62,40", "100,00"}, {"Biacromial"}, {"< 0,71"}, {"Lufkin W606", "0,80 mm"}}},
        {"it", {{"170,18", "-1,10"}, {"62,40", "100,00"}, {"Biacromiale"}, {"< 0,71"}, {"Lufkin W606", "0,80 mm"}}},
    };
    // These are catalogue keys, in page order. The expected title is whatever the catalogue
    // returns for "anthropometry.report." plus the key, so a translation change moves the test
    // along with it.
    const char* const titles[] = {"title", "kerrTitle", "phantomTitle", "energyTitle", "somatotypeTitle"};
    for (const auto& c : cases) {
        const QString language = QLatin1String(c.language);
        const ReportCatalogue catalogue(language);
        const QStringList pages = reportPages(demoReport(language));
        // ASSERT stops this case here, so the loop below never indexes past a shorter list.
        ASSERT_EQ(pages.size(), 5) << c.language;
        for (int page = 0; page < 5; ++page) {
            const QString title = catalogue.text()(QStringLiteral("anthropometry.report.") + QLatin1String(titles[page]), {});
            EXPECT_TRUE(pages[page].contains(title)) << c.language << " page " << page + 1 << ": " << title.toStdString();
            // The demo patient's name must appear on every page, not only on the first one.
            EXPECT_TRUE(pages[page].contains(QStringLiteral("María José Ortega"))) << c.language << " page " << page + 1;
            for (const QString& figure : c.figures[page])
                EXPECT_TRUE(pages[page].contains(figure)) << c.language << " page " << page + 1 << ": " << figure.toStdString();
        }
    }
}

// Both names contain tags, quotes and ampersands. Finding them verbatim in the extracted text
// shows they were escaped into the HTML rather than read as markup.
TEST(ReportPdf, NamesPrintLiterally)
{
    BodyCompositionReportInput input = demoReport(QStringLiteral("en"));
    input.patientName = QStringLiteral("<img src=x onerror=alert(1)>");
    input.current.anthropometrist_name = QStringLiteral("O'Brien & \"Co\" <b>");
    const QStringList pages = reportPages(input);
    ASSERT_EQ(pages.size(), 5);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("<img src=x onerror=alert(1)>")));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("O'Brien & \"Co\" <b>")));
    // The anthropometrist's name also appears on the fifth page, so escaping must hold there as
    // well.
    EXPECT_TRUE(pages[4].contains(QStringLiteral("O'Brien & \"Co\" <b>")));
}

TEST(ReportPdf, DeviceThatCannotBePaintedOnIsReportedNotPrinted)
{
    const QTemporaryDir folder;
    // The target path is inside a folder that was never created, so the writer has nowhere to put
    // its output.
    QPdfWriter unwritable(folder.filePath(QStringLiteral("missing-folder/report.pdf")));
    // Printing must return false rather than claim success.
    EXPECT_FALSE(printBodyCompositionReport(QStringLiteral("<p>report</p>"), unwritable));
}

TEST(ReportPdf, PrinterPaperOfAnotherSizeStillGetsFivePages)
{
    const ReportCatalogue catalogue(QStringLiteral("en"));
    QByteArray pdf;
    QBuffer buffer(&pdf);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    {
        // The inner block ends the writer's life before pdf is read at the end of the test.
        QPdfWriter letter(&buffer);
        // The device's page size differs from the report's own, yet the content must still fall
        // onto exactly five pages.
        letter.setPageSize(QPageSize(QPageSize::Letter));
        ASSERT_TRUE(printBodyCompositionReport(bodyCompositionReportHtml(demoReport(QStringLiteral("en")), catalogue.text()),
                                               letter));
    }
    EXPECT_EQ(pdfPages(pdf).size(), 5);
}
