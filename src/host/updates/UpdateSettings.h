#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace sapor {

// Where this build's packages are listed in a release manifest, and what they are.
//
// Platform keys read "<system>-<processor>", optionally refined by the installer type:
// "windows-x86_64-msi", "linux-x86_64-deb", "linux-aarch64-deb". The refined key is looked
// up first, then the plain one ("linux-x86_64"), so a manifest may name either.
struct UpdatePlatform
{
    QStringList manifestKeys; // most specific first
    QString packageSuffix;    // the downloaded file's extension, ".msi" or ".deb"
};

// The platform of the running build.
UpdatePlatform currentUpdatePlatform();

// Everything the updater needs to know, fixed when the program is built.
struct UpdateSettings
{
    QUrl endpoint;          // the release manifest
    QString publicKey;      // base64 of the minisign public-key file (two lines)
    QString currentVersion; // of the running program
    UpdatePlatform platform;
    QString downloadFolder; // private to the user; packages wait here for their installer
    // Also accepts plain http to 127.0.0.1, for a test server; never set by fromBuild().
    bool allowLoopbackHttp = false;

    // "https://" + SAPOR_UPDATE_HOST + "/updates/sapor-desktop/latest.json", SAPOR_UPDATE_PUBKEY,
    // the application version and a folder in the data folder.
    static UpdateSettings fromBuild();

    // Manifests and packages come only over HTTPS from a named host.
    bool isAllowedAddress(const QUrl& url) const;
};

} // namespace sapor
