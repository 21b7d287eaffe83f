/*
 * Turns a chosen picture file into upload bytes or a refusal key. prepareAvatar checks the content
 * type sniffed from the bytes and the file size, passes WebP through unchanged, and hands PNG and
 * JPEG to reencoded, which decodes, shrinks and writes them again in the same format. Any failure
 * along the way becomes the bad-format key.
 */
#include "ui/settings/AvatarPicture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>

namespace sapor {

namespace {

const QString BAD_FORMAT = QStringLiteral("settings.avatarBadFormat");
const QString TOO_LARGE = QStringLiteral("settings.avatarTooLarge");

// PNG and JPEG scaled and written again; nothing when the picture does not decode.
std::optional<QByteArray> reencoded(const QByteArray& original, const char* format)
{
    QBuffer source;
    source.setData(original);
    QImageReader reader(&source, format);
    // Applies the stored orientation to the pixels, so a rotated photo stays upright once the
    // rewrite drops its metadata.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Example: 2000×1000 becomes 512×256; a 300×300 picture keeps its size.
    if (image.width() > AVATAR_EDGE_PX || image.height() > AVATAR_EDGE_PX)
        image = image.scaled(AVATAR_EDGE_PX, AVATAR_EDGE_PX, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer target(&bytes);
    target.open(QIODevice::WriteOnly);
    // Quality 90 for JPEG; -1 leaves PNG at the writer's default.
    if (!image.save(&target, format, qstrcmp(format, "jpeg") == 0 ? 90 : -1))
        return std::nullopt;
    return bytes;
}

} // namespace

std::variant<AvatarUpload, QString> prepareAvatar(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return BAD_FORMAT;
    // Sniffing reads from the device, so the position is rewound before readAll.
    const QString mimeType = QMimeDatabase().mimeTypeForData(&file).name();
    const bool png = mimeType == QLatin1String("image/png");
    const bool jpeg = mimeType == QLatin1String("image/jpeg");
    if (!png && !jpeg && mimeType != QLatin1String("image/webp"))
        return BAD_FORMAT;
    // Checked before reading: a 3 MB file is refused even if scaling would shrink it.
    if (file.size() > MAX_AVATAR_BYTES)
        return TOO_LARGE;
    file.seek(0);
    const QByteArray original = file.readAll();
    if (file.error() != QFileDevice::NoError || original.isEmpty())
        return BAD_FORMAT;
    if (!png && !jpeg)
        return AvatarUpload{original, mimeType};
    // Written back in the detected format, so mimeType still matches the bytes.
    const std::optional<QByteArray> bytes = reencoded(original, png ? "png" : "jpeg");
    if (!bytes)
        return BAD_FORMAT;
    return AvatarUpload{*bytes, mimeType};
}

} // namespace sapor
