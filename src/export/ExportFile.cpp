/*
 * Turns a suggested name into a file name that common file systems accept, then writes exported
 * bytes into the downloads folder without overwriting anything. safeExportFileName replaces
 * refused characters, trims dots and spaces from both ends, guards Windows device names and caps
 * the UTF-8 length while keeping any extension. saveExportFile tries "name", "name (2)", "name
 * (3)" and so on up to 1000, claiming each with an exclusive create. Any failure throws AppError,
 * and a partly written file is removed first.
 */
#include "export/ExportFile.h"

#include "core/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace sapor {
namespace {

// Leaves room for a clash suffix and a downloads path within the limits of every file system.
constexpr qsizetype kMaxNameBytes = 200;
constexpr int kMaxClashes = 1000;

const QString kRefusedCharacters = QStringLiteral("/\\:*?\"<>|");

bool isRefused(QChar c)
{
    // Refused are control characters, DEL, path separators and the characters Windows does not
    // allow in names.
    return c.unicode() < 0x20 || c.unicode() == 0x7f || kRefusedCharacters.contains(c);
}

bool isWindowsDeviceName(const QString& name)
{
    static const QStringList devices = [] {
        QStringList names{"CON", "PRN", "AUX", "NUL"};
        for (int n = 1; n <= 9; ++n)
            names << QStringLiteral("COM%1").arg(n) << QStringLiteral("LPT%1").arg(n);
        return names;
    }();
    // Only the part before the first dot counts, in any case: "con.txt" and "Com1.pdf" both match.
    return devices.contains(name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper());
}

QString extensionForMimeType(const QString& mimeType)
{
    // Parameters such as ";charset=utf-8" are cut off before comparing; an unknown type gives no
    // extension.
    const QString type = mimeType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (type == QLatin1String("application/pdf"))
        return QStringLiteral(".pdf");
    if (type == QLatin1String("text/csv"))
        return QStringLiteral(".csv");
    if (type == QLatin1String("application/json"))
        return QStringLiteral(".json");
    return {};
}

QString withoutEdgeDots(QString name)
{
    qsizetype start = 0;
    while (start < name.size() && (name[start] == QLatin1Char('.') || name[start].isSpace()))
        ++start;
    qsizetype end = name.size();
    while (end > start && (name[end - 1] == QLatin1Char('.') || name[end - 1].isSpace()))
        --end;
    return name.mid(start, end - start);
}

// Drops whole code points from the end until the UTF-8 form fits.
QString truncatedToBytes(QString text, qsizetype maxBytes)
{
    while (text.toUtf8().size() > maxBytes) {
        // A surrogate pair is chopped as one unit, so no lone half is left at the end.
        const bool pair = text.size() >= 2 && text.back().isLowSurrogate() && text[text.size() - 2].isHighSurrogate();
        text.chop(pair ? 2 : 1);
    }
    return text;
}

struct NameParts
{
    QString stem;
    QString extension;  // with its dot, or empty
};

// An extension is a final dot and up to ten letters or digits after a non-empty stem.
NameParts splitExtension(const QString& name)
{
    // The lookbehind needs a character before the dot, so ".pdf" on its own has no extension, and
    // "report.tar.gz" gives ".gz".
    static const QRegularExpression extension(QStringLiteral(R"((?<=.)\.[A-Za-z0-9]{1,10}$)"));
    const QRegularExpressionMatch match = extension.match(name);
    if (!match.hasMatch())
        return {name, {}};
    return {name.left(match.capturedStart()), match.captured()};
}

QString numbered(const NameParts& name, int attempt)
{
    if (attempt == 1)
        return name.stem + name.extension;
    // Attempt 2 for "report.pdf" gives "report (2).pdf".
    return QStringLiteral("%1 (%2)%3").arg(name.stem).arg(attempt).arg(name.extension);
}

[[noreturn]] void failToSave(const QString& reason)
{
    // The file name stays out of the message: it may carry a patient's name.
    throw AppError(QStringLiteral("Cannot save the exported file in the downloads folder: %1").arg(reason));
}

} // namespace

QString safeExportFileName(const QString& suggestedName, const QString& mimeType)
{
    QString name = suggestedName;
    // Each refused character becomes "-": "a/b:c" gives "a-b-c".
    for (QChar& c : name) {
        if (isRefused(c))
            c = QLatin1Char('-');
    }
    name = withoutEdgeDots(name);
    if (isWindowsDeviceName(name))
        name.prepend(QLatin1Char('_'));

    NameParts parts = splitExtension(name);
    // The stem gets the bytes that the extension leaves of 200. It is trimmed again because the
    // cut can leave a dot or space at its end.
    parts.stem = withoutEdgeDots(truncatedToBytes(parts.stem, kMaxNameBytes - parts.extension.toUtf8().size()));
    // A stem that ends up empty becomes "export" with its own extension or one from the MIME type:
    // an empty name with "application/pdf" gives "export.pdf".
    if (parts.stem.isEmpty())
        return QStringLiteral("export") + (parts.extension.isEmpty() ? extensionForMimeType(mimeType) : parts.extension);
    return parts.stem + parts.extension;
}

SavedExportFile saveExportFile(const QString& downloadsFolder, const QByteArray& content, const QString& mimeType,
                               const QString& suggestedName)
{
    if (downloadsFolder.isEmpty() || !QFileInfo(downloadsFolder).isDir())
        failToSave(QStringLiteral("the folder does not exist"));
    const QDir folder(downloadsFolder);
    // Split again so the clash number goes between the stem and the extension.
    const NameParts name = splitExtension(safeExportFileName(suggestedName, mimeType));
    for (int attempt = 1; attempt <= kMaxClashes; ++attempt) {
        const QString fileName = numbered(name, attempt);
        QFile file(folder.filePath(fileName));
        // NewOnly claims the name atomically: an existing file or link is never opened.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            const QFileInfo existing(file.fileName());
            // Only a name that is already taken, including a dangling link, moves on to the next
            // number; any other open error stops at once.
            if (existing.exists() || existing.isSymLink())
                continue;
            failToSave(file.errorString());
        }
        // A short write or a failed flush counts as failure, and the error check after close also
        // catches errors raised by closing.
        const bool written = file.write(content) == content.size() && file.flush();
        file.close();
        if (!written || file.error() != QFileDevice::NoError) {
            const QString reason = file.errorString();
            // The file this attempt created is removed, so no partial export is left behind.
            file.remove();
            failToSave(reason);
        }
        // Returns the chosen name and its full path in the folder.
        return {fileName, file.fileName()};
    }
    // Reached only when all 1000 names are taken.
    failToSave(QStringLiteral("too many files of that name"));
}

} // namespace sapor
