#pragma once

#include <QByteArray>
#include <QString>
#include <variant>

namespace sapor {

// A profile picture ready for the avatars bucket.
struct AvatarUpload
{
    QByteArray bytes;
    QString mimeType; // image/png, image/jpeg or image/webp
};

// The largest file accepted, before scaling.
inline constexpr qint64 MAX_AVATAR_BYTES = 2 * 1024 * 1024;
// Pictures wider or taller than this are scaled down before upload.
inline constexpr int AVATAR_EDGE_PX = 512;

// Reads a chosen file: its type is taken from its content, not its name. PNG and JPEG must
// decode; they are scaled down to AVATAR_EDGE_PX and written again, which also drops their
// metadata (a photo's location). WebP is sent as it is. A refusal is a catalogue key:
// "settings.avatarBadFormat" or "settings.avatarTooLarge" (unreadable files count as a bad format).
std::variant<AvatarUpload, QString> prepareAvatar(const QString& path);

} // namespace sapor
