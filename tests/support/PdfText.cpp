/*
 * Extracts a PDF's text by writing it to a temporary file and running the external pdftotext tool,
 * reading the result from its standard output.
 */
#include "PdfText.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace sapor::test {

QString pdfText(const QByteArray& pdf, bool layout)
{
    QTemporaryDir dir;
    QFile input(dir.filePath(QStringLiteral("document.pdf")));
    if (!dir.isValid() || !input.open(QIODevice::WriteOnly) || input.write(pdf) != pdf.size())
        return {};
    input.close();
    QStringList arguments{QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (layout)
        arguments << QStringLiteral("-layout");
    QProcess pdftotext;
    // The trailing "-" sends the text to standard output; pdftotext is started by name, so it must
    // be on PATH.
    pdftotext.start(QStringLiteral("pdftotext"), arguments << input.fileName() << QStringLiteral("-"));
    // A run over 60 seconds, a crash or a non-zero exit all give an empty string.
    if (!pdftotext.waitForFinished(60'000) || pdftotext.exitStatus() != QProcess::NormalExit
        || pdftotext.exitCode() != 0)
        return {};
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

} // namespace sapor::test
