#pragma once

#include "support/PdfText.h"

#include <QString>

namespace sapor::test {

// Renders the first page of a PDF at 80 dpi with pdftoppm as <pngBase>.png; true when done.
bool renderFirstPage(const QString& pdfPath, const QString& pngBase);

// Where PDFs and renders meant for a person to look at go: <build>/screenshots/export.
QString reviewFolder();

} // namespace sapor::test
