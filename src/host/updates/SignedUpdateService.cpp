/*
 * Checks for, downloads, verifies and hands over update packages. check parses the settings' key
 * and running version, fetches the manifest through m_channel and offers only a strictly newer
 * version. downloadAndInstall parses the offer's raw manifest again and downloads into a freshly
 * emptied owner-only folder. It verifies the minisign signature there and passes the file to
 * m_installer only after verification. If the installer takes over, the process is told to exit
 * and the coroutine stays suspended for good.
 */
#include "host/updates/SignedUpdateService.h"

#include "host/ProcessControl.h"
#include "host/updates/InstallerRunner.h"
#include "host/updates/Minisign.h"
#include "host/updates/UpdateError.h"
#include "host/updates/UpdateManifest.h"

#include <QDir>
#include <QSaveFile>
#include <coroutine>

namespace sapor {

namespace {

// Far above any installer of this program; a larger download is refused while it arrives.
constexpr qint64 MAX_PACKAGE_BYTES = 512LL * 1024 * 1024;
// The prefix both names the downloaded package and selects the files preparedDownloadFolder
// deletes. Packages whose names lack it are left in the folder.
constexpr char PACKAGE_PREFIX[] = "altavia-sapor-";

// Suspends a coroutine for good: the program is ending.
struct Forever
{
    // The coroutine always suspends, await_suspend keeps no handle, and nothing resumes it, so
    // code after the co_await never runs.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};

} // namespace

// The service takes ownership of the installer. It holds only a reference to the process control,
// so that object must outlive the service.
SignedUpdateService::SignedUpdateService(UpdateSettings settings, std::unique_ptr<InstallerRunner> installer,
                                         ProcessControl& process)
    : m_settings(std::move(settings)), m_installer(std::move(installer)), m_process(process)
{
}

SignedUpdateService::~SignedUpdateService() = default;

QCoro::Task<std::optional<UpdateOffer>> SignedUpdateService::check()
{
    // The address is checked before any network request; an empty endpoint fails here.
    if (!m_settings.isAllowedAddress(m_settings.endpoint))
        throw UpdateError(QStringLiteral("no HTTPS update address is configured"));
    trustedKey(); // an offer that could never be verified is no offer
    const std::optional<SemanticVersion> current = SemanticVersion::parse(m_settings.currentVersion);
    if (!current)
        throw UpdateError(QStringLiteral("the running version is not a semantic version"));

    const QByteArray body = co_await m_channel.fetch(m_settings.endpoint, MAX_MANIFEST_BYTES);
    const UpdateManifest manifest = parseUpdateManifest(body, m_settings);
    // An equal or older manifest version gives no offer, so the service never offers a downgrade.
    if (manifest.version <= *current)
        co_return std::nullopt;
    // The raw manifest travels with the offer so downloadAndInstall can check it again.
    co_return UpdateOffer{manifest.version.text(), m_settings.currentVersion, manifest.pubDate, manifest.notes,
                          manifest.raw};
}

QCoro::Task<void> SignedUpdateService::downloadAndInstall(UpdateOffer offer,
                                                          std::function<void(const InstallProgress&)> onProgress)
{
    // The offer has been in other hands since the check: its manifest is checked again.
    const UpdateManifest manifest = parseUpdateManifest(offer.rawManifest, m_settings);
    // The key is parsed before downloading, so a bad key fails before any bytes are fetched.
    const MinisignPublicKey key = trustedKey();
    QString packagePath;
    // Only UpdateError is logged and cleaned up here; a NetworkError from the channel passes
    // through unchanged. packagePath stays empty when download itself threw, since QSaveFile
    // leaves no file then.
    try {
        packagePath = co_await download(manifest, onProgress);
        verifyMinisignature(packagePath, manifest.package.signature, key);
    } catch (const UpdateError& error) {
        if (!packagePath.isEmpty())
            QFile::remove(packagePath);
        qWarning("[updater] package refused, nothing was run: %s", qPrintable(error.message()));
        throw;
    }
    qDebug("[updater] package %s verified", qPrintable(manifest.version.text()));

    // The installer receives the path only after the signature passed.
    const InstallerRunner::Handover handover = co_await m_installer->install(packagePath);
    // exit(0) runs before the endless suspension, so neither the success log nor the caller's
    // restart runs.
    if (handover == InstallerRunner::Handover::ProgramMustEnd) {
        m_process.exit(0);
        co_await Forever{};
    }
    qDebug("[updater] package %s installed", qPrintable(manifest.version.text()));
}

MinisignPublicKey SignedUpdateService::trustedKey() const
{
    return MinisignPublicKey::fromBase64File(m_settings.publicKey);
}

QCoro::Task<QString> SignedUpdateService::download(const UpdateManifest& manifest,
                                                   const std::function<void(const InstallProgress&)>& onProgress)
{
    // Example: the download folder, "/", the prefix, "1.2.0" and ".deb" make one file per version.
    const QString path = preparedDownloadFolder() + QLatin1Char('/') + QLatin1String(PACKAGE_PREFIX)
                         + manifest.version.text() + m_settings.platform.packageSuffix;
    QSaveFile file(path); // nothing appears at `path` unless the whole package arrived
    if (!file.open(QIODevice::WriteOnly))
        throw UpdateError(QStringLiteral("the package could not be created: ") + file.errorString());
    // The channel enforces MAX_PACKAGE_BYTES while bytes arrive and reports Started and Progress
    // through onProgress.
    const qint64 length = co_await m_channel.download(manifest.package.url, file, MAX_PACKAGE_BYTES, onProgress);
    if (length == 0)
        throw UpdateError(QStringLiteral("the package is empty"));
    // commit moves the finished file into place; if it fails, nothing remains at path.
    if (!file.commit())
        throw UpdateError(QStringLiteral("the package could not be saved: ") + file.errorString());
    // Finished is reported only once the file is committed and carries zero bytes.
    onProgress({InstallProgress::Stage::Finished, std::nullopt, 0});
    co_return path;
}

// Only the user may read or change the folder, so the verified file is the one the installer gets.
QString SignedUpdateService::preparedDownloadFolder() const
{
    QDir folder(m_settings.downloadFolder);
    // mkpath(".") creates the folder and any missing parents. The permissions are then reset to
    // owner-only even when the folder already existed.
    if (!folder.mkpath(QStringLiteral("."))
        || !QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw UpdateError(QStringLiteral("the update folder %1 could not be prepared").arg(folder.path()));
    // Any earlier package that cannot be removed aborts the attempt, so the folder holds at most
    // the package being downloaded.
    const QStringList earlier = folder.entryList({QLatin1String(PACKAGE_PREFIX) + QLatin1Char('*')}, QDir::Files);
    for (const QString& name : earlier)
        if (!folder.remove(name))
            throw UpdateError(QStringLiteral("the earlier package %1 could not be removed").arg(folder.filePath(name)));
    return folder.path();
}

} // namespace sapor
