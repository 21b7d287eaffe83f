/*
 * Helpers that run the pdftoppm tool to render an exported PDF's first page to PNG and provide the
 * build-configured folder where files for inspection are kept.
 */
#include "PdfTools.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace sapor::test {
namespace {

constexpr int kToolTimeoutMs = 60'000;

// True only when the program starts, finishes within 60 seconds and exits normally with code 0. A
// program that cannot start also fails the wait.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(kToolTimeoutMs) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace

bool renderFirstPage(const QString& pdfPath, const QString& pngBase)
{
    // -f 1 -l 1 limits output to page one, and -singlefile drops the page-number suffix, so the
    // image is exactly pngBase.png, whose existence is then checked.
    return run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                                            QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                            QStringLiteral("1"), QStringLiteral("-singlefile"), pdfPath, pngBase})
        && QFile::exists(pngBase + QStringLiteral(".png"));
}

QString reviewFolder()
{
    // SAPOR_REVIEW_DIR is set by the build. mkpath creates the folder when needed, and its result
    // is not checked.
    const QString folder = QStringLiteral(SAPOR_REVIEW_DIR);
    QDir().mkpath(folder);
    return folder;
}

} // namespace sapor::test
