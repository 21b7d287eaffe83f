/*
 * Drives the minisign command-line tool to make a fresh key pair in a folder and to sign files
 * with it, returning the key and signature files as base64 text. Any tool failure ends the test
 * run at once.
 */
#include "host/MinisignKey.h"

#include <QFile>
#include <QProcess>

namespace sapor::test {

namespace {

void runMinisign(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("minisign"), arguments);
    // Fails fatally when minisign does not finish within 30 seconds or exits with an error, and
    // prints its arguments and stderr.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("minisign %s failed (installed by scripts/setup?): %s", qPrintable(arguments.join(QLatin1Char(' '))),
               qPrintable(process.errorString() + QString::fromUtf8(process.readAllStandardError())));
}

QString base64OfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    // Base64 output is plain ASCII, so Latin-1 decoding keeps it intact.
    return QString::fromLatin1(file.readAll().toBase64());
}

} // namespace

MinisignKey::MinisignKey(const QString& folder) : m_folder(folder)
{
    // -G makes the pair, -W skips the password and -f overwrites an earlier pair in the same
    // folder.
    runMinisign({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-f"), QStringLiteral("-p"),
                 m_folder + QStringLiteral("/key.pub"), QStringLiteral("-s"), m_folder + QStringLiteral("/key.sec")});
}

QString MinisignKey::publicKeyBase64() const
{
    return base64OfFile(m_folder + QStringLiteral("/key.pub"));
}

QString MinisignKey::sign(const QString& file, const QString& trustedComment, bool legacy) const
{
    // Every call writes this same file, so the result is read back before the next signature
    // replaces it.
    const QString signature = m_folder + QStringLiteral("/last.minisig");
    QStringList arguments{QStringLiteral("-S"), QStringLiteral("-s"), m_folder + QStringLiteral("/key.sec"),
                          QStringLiteral("-m"), file, QStringLiteral("-x"), signature, QStringLiteral("-t"), trustedComment};
    // -l asks for a legacy signature instead of the prehashed default.
    if (legacy)
        arguments << QStringLiteral("-l");
    runMinisign(arguments);
    return base64OfFile(signature);
}

QString withTrustedComment(const QString& signatureBase64, const QString& trustedComment)
{
    // Works on the decoded text. Only the third line (index 2) is replaced, and the other lines
    // are joined back unchanged, so the decoded signature must have at least three lines.
    QList<QByteArray> lines = QByteArray::fromBase64(signatureBase64.toLatin1()).split('\n');
    lines[2] = "trusted comment: " + trustedComment.toUtf8();
    return QString::fromLatin1(lines.join('\n').toBase64());
}

} // namespace sapor::test
