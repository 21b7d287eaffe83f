#pragma once

#include <QByteArray>
#include <QString>

class QPagedPaintDevice;

namespace sapor {

// Prints the report's HTML onto a paged device (a printer, a PDF writer) on its sheet size with
// 18 mm margins: one sheet per page of the report, charts without lossy compression. False when
// the device cannot be painted on.
bool printBodyCompositionReport(const QString& html, QPagedPaintDevice& device);

// The report as the bytes of a PDF file on A4 sheets; empty when it could not be written.
QByteArray bodyCompositionReportPdf(const QString& html);

} // namespace sapor
