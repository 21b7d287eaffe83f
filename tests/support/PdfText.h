#pragma once

#include <QByteArray>
#include <QString>

namespace sapor::test {

// The text pdftotext (poppler-utils) extracts from the document, page by page, each page ended
// by a form feed. With `layout`, each line keeps its columns apart with spaces. Empty when pdftotext fails.
QString pdfText(const QByteArray& pdf, bool layout = false);

} // namespace sapor::test
