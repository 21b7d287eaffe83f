#pragma once

#include <QByteArray>
#include <QPageSize>
#include <QString>

class QPagedPaintDevice;
class QTextDocument;

namespace sapor {

// Loads the report's HTML into `document` laid out on sheets of `sheet` with 18 mm margins, so
// each page of the report starts a sheet.
void layOutBodyCompositionReport(QTextDocument& document, const QString& html, const QPageSize& sheet);

// Prints the report onto a paged device (a printer, a PDF writer) on its sheet size: one sheet
// per page, charts without lossy compression. False when the device cannot be painted on.
bool printBodyCompositionReport(const QString& html, QPagedPaintDevice& device);

// The report as the bytes of a PDF file on A4 sheets; empty when it could not be written.
QByteArray bodyCompositionReportPdf(const QString& html);

} // namespace sapor
