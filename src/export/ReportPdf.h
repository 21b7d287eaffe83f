#pragma once

#include "export/ReportDocument.h"

#include <QByteArray>

namespace sapor {

// The report as an A4 PDF: the title block at the top of the first page, then each section's
// heading, subheading and table, tables continuing on new pages under a repeated header row.
// All tables share one set of column widths so that their columns line up.
// Throws AppError when the document cannot be drawn.
QByteArray reportPdf(const ReportDocument& document);

} // namespace sapor
