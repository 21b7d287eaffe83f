#include "domain/reports/ReportPaper.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

namespace sapor {

namespace {

// Rich text lays out in CSS pixels, 96 to the inch.
constexpr double cssPixelsPerInch = 96;
constexpr double cssPixelsPerPoint = cssPixelsPerInch / 72;
constexpr double sheetMarginMm = 18;

// The report's HTML in `document`, laid out on sheets of `sheet` with the margins inside.
void layOut(QTextDocument& document, const QString& html, const QPageSize& sheet)
{
    document.setUseDesignMetrics(true); // the same line breaks at every resolution
    document.setHtml(html);
    document.setPageSize(sheet.size(QPageSize::Point) * cssPixelsPerPoint);
    document.setDocumentMargin(sheetMarginMm / 25.4 * cssPixelsPerInch);
}

// One sheet per page of a laid-out report, on a device already sized to its sheets.
bool drawSheets(QTextDocument& document, QPagedPaintDevice& device)
{
    QPainter painter;
    if (!painter.begin(&device)) {
        qWarning("[report] the report could not be drawn on its device");
        return false;
    }
    painter.setRenderHint(QPainter::LosslessImageRendering);
    painter.scale(device.logicalDpiX() / cssPixelsPerInch, device.logicalDpiY() / cssPixelsPerInch);
    const QSizeF page = document.pageSize();
    for (int index = 0; index < document.pageCount(); ++index) {
        if (index > 0 && !device.newPage()) {
            qWarning("[report] a new sheet could not be started");
            return false;
        }
        const QRectF sheetArea(QPointF(0, index * page.height()), page);
        painter.save();
        painter.translate(0, -sheetArea.top());
        document.drawContents(&painter, sheetArea);
        painter.restore();
    }
    return painter.end();
}

// The document carries the margins; the device draws on the whole sheet, also where a printer
// would keep a margin of its own.
QPageSize useWholeSheet(QPagedPaintDevice& device)
{
    const QPageSize sheet = device.pageLayout().pageSize();
    QPageLayout wholeSheet(sheet, QPageLayout::Portrait, QMarginsF());
    wholeSheet.setMode(QPageLayout::FullPageMode);
    if (!device.setPageLayout(wholeSheet))
        qWarning("[report] the device keeps margins of its own; they add to the report's");
    return sheet;
}

} // namespace

bool printBodyCompositionReport(const QString& html, QPagedPaintDevice& device)
{
    QTextDocument document;
    layOut(document, html, useWholeSheet(device));
    return drawSheets(document, device);
}

QByteArray bodyCompositionReportPdf(const QString& html)
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setCreator(QStringLiteral("Altavia Sapor"));
    QTextDocument document;
    layOut(document, html, useWholeSheet(writer));
    writer.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
    if (!drawSheets(document, writer)) {
        qWarning("[report] the PDF could not be written");
        return {};
    }
    return pdf;
}

} // namespace sapor
