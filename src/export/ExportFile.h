#pragma once

#include <QByteArray>
#include <QString>

namespace sapor {

// Where an exported file was written.
struct SavedExportFile
{
    QString fileName;
    QString path;
};

// The file name a suggested name is saved under: path separators, characters that file systems
// refuse and control characters become "-", leading dots and trailing dots or spaces go,
// device names of Windows get a "_" in front, and the name is cut to 200 UTF-8 bytes keeping
// its extension. A name left empty becomes "export" with the extension of the MIME type.
QString safeExportFileName(const QString& suggestedName, const QString& mimeType);

// Saves the content into the downloads folder under the safe form of the suggested name, never
// over an existing file: a clash gets " (2)", " (3)", ... before the extension. Throws
// AppError when the folder cannot take the file; nothing is left behind then.
SavedExportFile saveExportFile(const QString& downloadsFolder, const QByteArray& content, const QString& mimeType,
                               const QString& suggestedName);

} // namespace sapor
