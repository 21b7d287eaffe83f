#pragma once

#include "host/updates/SemanticVersion.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

namespace sapor {

struct UpdateSettings;

// The package a manifest offers to this platform.
struct UpdatePackage
{
    QString platformKey;
    QUrl url;
    QString signature; // base64 of the minisign signature file; may be empty, checked at install
};

// A release manifest, checked: a valid version and an entry for this platform whose address
// is allowed.
struct UpdateManifest
{
    SemanticVersion version;
    QString notes;
    QString pubDate;
    UpdatePackage package;
    QJsonObject raw;
};

// The largest manifest read; anything longer is refused before it is parsed.
inline constexpr qint64 MAX_MANIFEST_BYTES = 1024 * 1024;

// Throw UpdateError naming the first thing wrong.
UpdateManifest parseUpdateManifest(const QByteArray& json, const UpdateSettings& settings);
UpdateManifest parseUpdateManifest(const QJsonObject& manifest, const UpdateSettings& settings);

} // namespace sapor
