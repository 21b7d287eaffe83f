#pragma once

#include <QByteArray>
#include <QString>

namespace sapor::test {

// The text pdftotext (poppler-utils) extracts from the document, page by page, each page ended
// by a form feed. With `layout`, each line keeps its columns apart with spaces.
QString pdfText(const QByteArray& pdf, bool layout = false);

// Renders the first page of a PDF at 80 dpi with pdftoppm as <pngBase>.png; true when done.
bool renderFirstPage(const QString& pdfPath, const QString& pngBase);

// Where PDFs and renders meant for a person to look at go: <build>/screenshots/export.
QString reviewFolder();

} // namespace sapor::test
