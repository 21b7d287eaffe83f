/*
 * Drives SignedUpdateService against a local HTTP server that serves a manifest and a package from
 * a temporary folder, with a fake installer and fake process control. Each test publishes a
 * manifest and package, signed by a test minisign key unless told otherwise, then runs check and
 * downloadAndInstall. It then inspects the progress events, the bytes the installer was handed,
 * the exit codes requested and the captured log. Services are kept alive for the whole test,
 * because a hand-over leaves downloadAndInstall suspended. Settings point at the local server,
 * allow loopback HTTP and place downloads in a scratch folder, which must be empty after a
 * refusal.
 */
#include "backend/Await.h"
#include "host/LocalUpdateServer.h"
#include "host/MinisignKey.h"
#include "host/fakes/FakeHostServices.h"
#include "host/updates/InstallerRunner.h"
#include "host/updates/SignedUpdateService.h"
#include "host/updates/UpdateError.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>
#include <gtest/gtest.h>

using namespace sapor;

namespace {

const QString MANIFEST_PATH = QStringLiteral("/updates/sapor-desktop/latest.json");
const QString PACKAGE_PATH = QStringLiteral("/altavia-sapor.deb");

// What the installer was handed, shared by the runners of a test's services.
struct InstallerLog
{
    QList<QByteArray> startedWith; // the package each start was handed
    bool fails = false;
    // The default hand-over is the one where the service asks the process to exit with 0.
    InstallerRunner::Handover handover = InstallerRunner::Handover::ProgramMustEnd;
};

class FakeInstallerRunner final : public InstallerRunner
{
public:
    explicit FakeInstallerRunner(InstallerLog& log) : m_log(log) {}
    QCoro::Task<Handover> install(const QString& packagePath) override
    {
        // Records the package bytes as they are when install is called, so a test can check that
        // exactly the verified download reached the installer.
        QFile file(packagePath);
        file.open(QIODevice::ReadOnly);
        m_log.startedWith << file.readAll();
        // Throws only after recording, so the test can see the installer was reached even though
        // it failed.
        if (m_log.fails)
            throw UpdateError(QStringLiteral("installer missing"));
        co_return m_log.handover;
    }

private:
    InstallerLog& m_log;
};

class LogCapture
{
public:
    // Swaps in a handler that appends every Qt message to the static list for the object's
    // lifetime; the destructor reinstalls the previous handler.
    LogCapture() { previous = qInstallMessageHandler(&LogCapture::capture); }
    ~LogCapture() { qInstallMessageHandler(previous); }
    // Static and never cleared by LogCapture itself, so tests clear it before capturing.
    static QStringList lines;

private:
    static void capture(QtMsgType, const QMessageLogContext&, const QString& message) { lines << message; }
    QtMessageHandler previous;
};
QStringList LogCapture::lines;

// How a downloadAndInstall went: it never ends when the installer takes over.
struct InstallRun
{
    QList<InstallProgress> events;
    std::exception_ptr error;
    // Stays false when the installer takes over, because downloadAndInstall never resumes.
    bool ended = false;
};

class UpdateServiceTest : public ::testing::Test
{
protected:
    UpdateServiceTest()
    {
        // The manifest's folders must exist before publishManifest writes into them.
        QDir(m_served.path()).mkpath(QStringLiteral("updates/sapor-desktop"));
        m_settings.endpoint = m_server.url(MANIFEST_PATH);
        m_settings.publicKey = m_key.publicKeyBase64();
        m_settings.currentVersion = QStringLiteral("0.1.3");
        m_settings.platform = currentUpdatePlatform();
        m_settings.downloadFolder = m_scratch.path(QStringLiteral("updates"));
        // The local server speaks plain HTTP on loopback, which the service accepts only with this
        // flag.
        m_settings.allowLoopbackHttp = true;
    }

    // Serves `content` as the package, signed by the test key unless a signature is given.
    void publish(const QString& version, const QByteArray& content, std::optional<QString> signature = std::nullopt)
    {
        // With no signature argument, the package is signed with the test key. A null QString
        // leaves the field out, and an empty non-null one is written as an empty field.
        const QString package = m_served.path() + PACKAGE_PATH;
        // The package is written before signing, because m_key.sign reads the file at that path.
        writeFile(package, content);
        QJsonObject entry{{QStringLiteral("url"), m_server.url(PACKAGE_PATH).toString()}};
        const QString signatureText = signature ? *signature : m_key.sign(package);
        if (!signatureText.isNull())
            entry[QStringLiteral("signature")] = signatureText;
        publishManifest({{QStringLiteral("version"), version},
                         {QStringLiteral("notes"), QStringLiteral("- Faster sync\n- Fixes")},
                         {QStringLiteral("pub_date"), QStringLiteral("2026-12-01T10:00:00Z")},
                         {QStringLiteral("platforms"), QJsonObject{{m_settings.platform.manifestKeys.first(), entry}}}});
    }

    void publishManifest(const QJsonObject& manifest)
    {
        writeFile(m_served.path() + MANIFEST_PATH, QJsonDocument(manifest).toJson());
    }

    static void writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // A service with the current settings. It lives as long as the test, since an install
    // that hands over never ends and a stuck one could still resume.
    SignedUpdateService& service()
    {
        // Each call builds a new service, so a test can change m_settings and check again. All
        // installers log into the one shared InstallerLog.
        auto installer = std::make_unique<FakeInstallerRunner>(m_installer);
        m_services.push_back(std::make_unique<SignedUpdateService>(m_settings, std::move(installer), m_process));
        return *m_services.back();
    }

    // Checks, then installs the offer; returns once the installer was started or the install ended.
    InstallRun install()
    {
        SignedUpdateService& updates = service();
        const std::optional<UpdateOffer> offer = test::await(updates.check());
        if (!offer) {
            ADD_FAILURE() << "no offer";
            return {};
        }
        // The record is shared with the coroutine, which may outlive this function when the
        // install never ends; the returned copy is a snapshot.
        auto run = std::make_shared<InstallRun>();
        runInstall(updates, *offer, run);
        // Either condition ends the wait: reaching the installer covers the hand-over, where ended
        // never becomes true.
        EXPECT_TRUE(QTest::qWaitFor([&] { return run->ended || !m_installer.startedWith.isEmpty(); }, 20000))
            << "the install neither ended nor reached the installer";
        return *run;
    }

    // The offer is taken by value and the run by shared pointer, so both stay valid in the
    // coroutine frame after install has returned.
    static QCoro::Task<void> runInstall(SignedUpdateService& updates, UpdateOffer offer, std::shared_ptr<InstallRun> run)
    {
        // Named, not a temporary in the co_await expression: GCC 12 may destroy those twice.
        const std::function<void(const InstallProgress&)> record = [run](const InstallProgress& event) {
            run->events << event;
        };
        try {
            co_await updates.downloadAndInstall(offer, record);
        } catch (...) {
            // Any exception, whether UpdateError or NetworkError, is stored for the test to
            // rethrow and inspect.
            run->error = std::current_exception();
        }
        run->ended = true;
    }

    test::TempDir m_served;
    test::TempDir m_scratch;
    test::TempDir m_keyFolder;
    test::TempDir m_otherKeyFolder;
    // Declared after m_served, the folder it serves, since members are constructed in declaration
    // order.
    test::LocalUpdateServer m_server{m_served.path()};
    test::MinisignKey m_key{m_keyFolder.path()};
    UpdateSettings m_settings;
    InstallerLog m_installer;
    fakes::FakeProcessControl m_process;
    std::vector<std::unique_ptr<SignedUpdateService>> m_services;
};

TEST_F(UpdateServiceTest, OffersOnlyANewerVersion)
{
    const struct
    {
        const char* published;
        bool offered;
    } cases[] = {{"0.2.0", true}, {"0.1.4-rc.1", true}, {"0.1.3", false}, {"0.1.3-rc.1", false}, {"0.1.2", false}};
    for (const auto& c : cases) {
        publish(QString::fromLatin1(c.published), "package");
        const std::optional<UpdateOffer> offer = test::await(service().check());
        EXPECT_EQ(offer.has_value(), c.offered) << c.published;
        if (offer) {
            EXPECT_EQ(offer->version, QString::fromLatin1(c.published));
            EXPECT_EQ(offer->currentVersion, QStringLiteral("0.1.3"));
            EXPECT_EQ(offer->date, QStringLiteral("2026-12-01T10:00:00Z"));
            EXPECT_EQ(offer->body, QStringLiteral("- Faster sync\n- Fixes"));
            EXPECT_EQ(offer->rawManifest.value(QStringLiteral("version")).toString(), offer->version);
        }
    }
}

TEST_F(UpdateServiceTest, ACheckFailsCalmlyOnABadManifestOrNoServer)
{
    publish(QStringLiteral("0.2.0"), "package");
    // Reads back the manifest publish just wrote and swaps in 10 MB of notes.
    QJsonObject huge = QJsonDocument::fromJson([&] {
                           QFile file(m_served.path() + MANIFEST_PATH);
                           file.open(QIODevice::ReadOnly);
                           return file.readAll();
                       }()).object();
    huge[QStringLiteral("notes")] = QString(10 * 1024 * 1024, QLatin1Char('x'));
    publishManifest(huge);
    EXPECT_THROW(test::await(service().check()), UpdateError) << "10 MB of notes";
    // The same oversized body must also be refused when its length is not announced up front.
    m_server.setDelivery(MANIFEST_PATH, test::LocalUpdateServer::Delivery::WithoutLength);
    EXPECT_THROW(test::await(service().check()), UpdateError) << "10 MB of notes, length not announced";
    m_server.setDelivery(MANIFEST_PATH, test::LocalUpdateServer::Delivery::Whole);

    // With loopback HTTP disallowed, the local http endpoint is refused.
    m_settings.allowLoopbackHttp = false;
    EXPECT_THROW(test::await(service().check()), UpdateError) << "plain HTTP endpoint";
    m_settings.allowLoopbackHttp = true;

    m_settings.endpoint = m_server.url(QStringLiteral("/missing.json"));
    EXPECT_THROW(test::await(service().check()), UpdateError) << "404";

    m_settings.endpoint = QUrl(QStringLiteral("http://127.0.0.1:1/latest.json"));
    // Nothing is expected to listen on loopback port 1, so the failure comes as NetworkError.
    EXPECT_THROW(test::await(service().check()), NetworkError) << "nothing listening";

    // Even a check fails when there is no public key to verify with.
    m_settings.publicKey.clear();
    EXPECT_THROW(test::await(service().check()), UpdateError) << "no key to verify with";
}

TEST_F(UpdateServiceTest, InstallsAVerifiedPackageThroughTheInstallerAndEnds)
{
    // Each pass serves the package with and without its length announced. Started carries a
    // contentLength only when the length was announced.
    for (const auto delivery : {test::LocalUpdateServer::Delivery::Whole, test::LocalUpdateServer::Delivery::WithoutLength}) {
        const bool withLength = delivery == test::LocalUpdateServer::Delivery::Whole;
        m_server.setDelivery(PACKAGE_PATH, delivery);
        m_installer.startedWith.clear();
        m_process.exitCodes.clear();
        // The Progress events between Started and Finished must add up to exactly the package
        // size.
        const QByteArray package(700000, 'p');
        publish(QStringLiteral("0.2.0"), package);

        const InstallRun run = install();

        ASSERT_FALSE(run.error) << withLength;
        EXPECT_FALSE(run.ended) << "the program ends; nothing after the hand-over runs";
        EXPECT_EQ(m_installer.startedWith, QList<QByteArray>{package});
        // A hand-over ends the program: one exit request with code 0 and no restart.
        EXPECT_EQ(m_process.exitCodes, QList<int>{0});
        EXPECT_EQ(m_process.restarts, 0);

        ASSERT_GE(run.events.size(), 3);
        EXPECT_EQ(run.events.first().stage, InstallProgress::Stage::Started);
        EXPECT_EQ(run.events.first().contentLength, withLength ? std::optional<qint64>(package.size()) : std::nullopt);
        EXPECT_EQ(run.events.last().stage, InstallProgress::Stage::Finished);
        qint64 received = 0;
        for (qsizetype i = 1; i + 1 < run.events.size(); ++i) {
            EXPECT_EQ(run.events[i].stage, InstallProgress::Stage::Progress);
            received += run.events[i].chunkLength;
        }
        EXPECT_EQ(received, package.size());
    }
}

TEST_F(UpdateServiceTest, AnInstallInPlaceCompletesSoTheCallerRestarts)
{
    // With InstalledInPlace, downloadAndInstall completes and returns instead of asking the
    // program to end.
    m_installer.handover = InstallerRunner::Handover::InstalledInPlace;
    const QByteArray package(4096, 'p');
    publish(QStringLiteral("0.2.0"), package);

    const InstallRun run = install();

    EXPECT_TRUE(run.ended && !run.error);
    EXPECT_EQ(m_installer.startedWith, QList<QByteArray>{package});
    EXPECT_TRUE(m_process.exitCodes.isEmpty()) << "the program is not told to end before its restart";
}

TEST_F(UpdateServiceTest, RefusesEveryUnverifiedPackageBeforeAnythingRuns)
{
    const QByteArray package = "installer bytes";
    const QString packageFile = m_served.path() + PACKAGE_PATH;
    writeFile(packageFile, package);
    // The signatures are made over the real package before the file is overwritten. The empty file
    // is signed last, so emptySignature is valid for zero bytes and the refusal has to come from
    // the empty-package rule.
    const QString goodSignature = m_key.sign(packageFile);
    const QString foreignSignature = test::MinisignKey(m_otherKeyFolder.path()).sign(packageFile);
    QByteArray tampered = package;
    tampered[0] = 'I';
    writeFile(packageFile, QByteArray());
    const QString emptySignature = m_key.sign(packageFile);

    const struct
    {
        const char* name;
        QByteArray served;
        QString signature; // a null text leaves the field out
        const char* reason;
        test::LocalUpdateServer::Delivery delivery = test::LocalUpdateServer::Delivery::Whole;
    } cases[] = {
        {"a tampered byte", tampered, goodSignature, "does not match its signature"},
        {"another key's signature", package, foreignSignature, "signed by key"},
        {"a changed trusted comment", package, test::withTrustedComment(goodSignature, QStringLiteral("file:other")),
         "trusted comment does not match"},
        {"an empty file", QByteArray(), emptySignature, "the package is empty"},
        {"a 0-byte signature", package, QStringLiteral(""), "no signature"},
        {"no signature", package, QString(), "no signature"},
        {"a download cut short", package, goodSignature, "download of", test::LocalUpdateServer::Delivery::CutShort},
    };
    for (const auto& c : cases) {
        m_server.setDelivery(PACKAGE_PATH, c.delivery);
        publish(QStringLiteral("0.2.0"), c.served, c.signature);
        // Cleared before capturing starts, because the static list still holds earlier cases'
        // messages.
        LogCapture::lines.clear();
        LogCapture log;

        const InstallRun run = install();

        ASSERT_TRUE(run.ended && run.error) << c.name;
        EXPECT_TRUE(m_installer.startedWith.isEmpty()) << c.name;
        EXPECT_TRUE(m_process.exitCodes.isEmpty()) << c.name;
        // Whatever was downloaded must be deleted when it is refused.
        EXPECT_TRUE(QDir(m_settings.downloadFolder).isEmpty()) << c.name << ": the refused package is gone";
        try {
            std::rethrow_exception(run.error);
        } catch (const UpdateError& error) {
            EXPECT_TRUE(error.message().contains(QLatin1String(c.reason))) << c.name << ": " << qPrintable(error.message());
            // Exactly one log line reports the refusal, with the same message as the error.
            EXPECT_EQ(LogCapture::lines.filter(QStringLiteral("[updater] package refused, nothing was run: ")
                                               + error.message()).size(), 1)
                << c.name << ": " << qPrintable(LogCapture::lines.join(QLatin1Char('\n')));
        } catch (const NetworkError& error) {
            // A cut-short download may end as a NetworkError instead; that is accepted only for
            // that case.
            EXPECT_EQ(c.delivery, test::LocalUpdateServer::Delivery::CutShort) << c.name << ": " << qPrintable(error.message());
        }
    }
}

TEST_F(UpdateServiceTest, AnInstallerThatCannotStartKeepsTheProgramRunning)
{
    publish(QStringLiteral("0.2.0"), "package");
    // The installer records the package and then throws.
    m_installer.fails = true;

    const InstallRun run = install();

    EXPECT_TRUE(run.ended && run.error);
    // No exit is requested; the failure only reaches the caller through the run's error.
    EXPECT_TRUE(m_process.exitCodes.isEmpty());
}

} // namespace
