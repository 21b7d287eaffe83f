/*
 * Exercises the single-instance guard end to end: either this test process plays the running
 * instance, or the real program is started as a child, and a later start must hand its launch over
 * and end with exit code 0. Each test gets its own data folder, and XDG_RUNTIME_DIR points at a
 * private temporary folder, so the lock file and socket named by instanceNamesFor stay inside the
 * sandbox. RunningInstance wires the guard's launchForwarded signal into handleForwardedLaunch,
 * which feeds the URL-scheme service and a fake window. The tests therefore observe forwarding
 * through newUrl events and recorded window calls. The remaining cases plant a leftover socket
 * file, a lock held by a silent owner, and malformed socket text, then check which role start
 * returns or what gets delivered.
 */
#include "core/AppIdentity.h"
#include "host/ForwardedLaunch.h"
#include "host/HostSettings.h"
#include "host/SingleInstanceGuard.h"
#include "host/UrlSchemeService.h"
#include "host/fakes/FakeHostServices.h"
#include "support/TempDir.h"

#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace sapor;

namespace {

// One isolated "user": a data folder, a private runtime folder for the guard's lock and
// socket, and XDG folders so a started program registers its scheme inside the sandbox.
class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old value is saved so TearDown can restore it. The override comes before
        // instanceNamesFor runs, so the names are computed while the sandbox runtime folder is in
        // place.
        m_previousRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        names = instanceNamesFor(m_data.path());
    }

    // Restores the runtime folder that SetUp replaced, so later tests in the same process see the
    // value they started with.
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", m_previousRuntimeDir); }

    // The real program, started as this sandbox's user.
    std::unique_ptr<QProcess> startProgram(const QStringList& arguments) const
    {
        auto process = std::make_unique<QProcess>();
        // The child inherits this process's environment, including the XDG_RUNTIME_DIR set in
        // SetUp, so child and test agree on the guard names. Only the data folder and the XDG data
        // and config homes are redirected, and the offscreen platform lets it run without a
        // display.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SAPOR_DATA_DIR"), m_data.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_data.path(QStringLiteral("xdg-data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_data.path(QStringLiteral("xdg-config")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process->setProcessEnvironment(environment);
        // The child's stderr goes straight to the test output, which keeps its failures visible in
        // the test log.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // start returns at once, so callers must wait with waitForStarted or finishes.
        process->start(QStringLiteral(SAPOR_APP_PATH), arguments);
        return process;
    }

    // Waits with the event loop running, so this process's own guard can answer.
    static bool finishes(QProcess& process)
    {
        // A child that has already ended, or never started, would never emit finished, so waiting
        // on the spy would only time out.
        if (process.state() == QProcess::NotRunning)
            return true;
        QSignalSpy finished(&process, &QProcess::finished);
        // QSignalSpy::wait spins the event loop for up to 15 s, whereas waitForFinished would
        // block. The guard in this process must be able to accept the child's connection before
        // the child can end.
        return finished.wait(15000);
    }

    static void stop(QProcess& process)
    {
        // kill ends the child without letting it clean up, which the crash test relies on to leave
        // the lock and socket behind.
        process.kill();
        process.waitForFinished(5000);
    }

    QString dataPath(const QString& name) const { return m_data.path(name); }

    // Lock-file and server names for this sandbox's data folder, shared by the child programs and
    // by every guard the test makes.
    InstanceNames names;

private:
    test::TempDir m_data;
    test::TempDir m_runtime;
    QByteArray m_previousRuntimeDir;
};

// This process as the running instance: a guard, the URL-scheme service and a window.
struct RunningInstance
{
    // The lambda runs only on later signals, by which time guard, urlScheme and window are all
    // constructed. Each forwarded launch text goes to handleForwardedLaunch with the service and
    // the fake window.
    explicit RunningInstance(const InstanceNames& names) : guard(names)
    {
        QObject::connect(&guard, &SingleInstanceGuard::launchForwarded,
                         [this](const QByteArray& text) { handleForwardedLaunch(text, urlScheme, window); });
    }

    SingleInstanceGuard guard;
    UrlSchemeService urlScheme{configuredUrlSchemes()};
    fakes::FakeWindowControl window;
};

} // namespace

TEST_F(SingleInstanceTest, SecondProgramForwardsItsLaunchAndExitsZero)
{
    struct Case
    {
        const char* name;
        QStringList arguments;
        int expectedEvents;
    };
    const QString callback = authCallbackUrl() + QStringLiteral("?code=4d2f");
    // Every case expects exactly one forwarded launch and a focus call. Only the lone callback URL
    // becomes a URL event; no arguments, or the callback plus an extra flag, deliver none.
    const Case cases[] = {
        {"sign-in callback", {callback}, 1},
        {"no arguments", {}, 0},
        {"two arguments", {callback, QStringLiteral("--verbose")}, 0},
    };
    RunningInstance first(names);
    // The launch text is empty because this process is expected to become primary, so there is
    // nothing to forward.
    ASSERT_EQ(first.guard.start(QByteArray()), SingleInstanceGuard::Role::Primary);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window log and the spies are reset for each case, so the counts below belong to that
        // one launch.
        first.window.calls.clear();
        QSignalSpy events(&first.urlScheme, &UrlSchemeService::newUrl);
        QSignalSpy forwarded(&first.guard, &SingleInstanceGuard::launchForwarded);

        const auto second = startProgram(c.arguments);
        ASSERT_TRUE(finishes(*second)) << "the second program did not end";
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0);
        // The launch may still be on its way through this process's event loop.
        if (forwarded.isEmpty()) {
            // The child can exit before this side has read and emitted its text.
            ASSERT_TRUE(forwarded.wait(5000));
        }
        // A short extra wait lets a duplicate forward or a late URL event arrive, so the exact
        // counts below also catch extras.
        QTest::qWait(100);

        EXPECT_EQ(forwarded.count(), 1);
        ASSERT_EQ(events.count(), c.expectedEvents);
        if (c.expectedEvents == 1) {
            EXPECT_EQ(events.at(0).at(0).toStringList(), QStringList{callback});
        }
        // Forwarding only focuses; unlike a tray left click, it does not show the window first.
        EXPECT_EQ(first.window.calls, QStringList{QStringLiteral("focus")});
    }
}

TEST_F(SingleInstanceTest, ProgramAgainstProgramAndRecoveryAfterACrash)
{
    const auto first = startProgram({});
    ASSERT_TRUE(first->waitForStarted());
    // The socket file appearing is taken as the sign that the first child's guard is listening;
    // waitForStarted only says the process was launched.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(names.serverName); }, 10000));

    // A second program hands over and ends while the first runs on.
    const auto second = startProgram({authCallbackUrl()});
    ASSERT_TRUE(finishes(*second));
    EXPECT_EQ(second->exitCode(), 0);
    // The first child must still be running, which shows the second child forwarded instead of
    // taking over.
    EXPECT_EQ(first->state(), QProcess::Running);
    // The first program registered the scheme inside the sandbox at start-up.
    EXPECT_TRUE(QFile::exists(dataPath(QStringLiteral("xdg-data/applications/") + desktopEntryName())));

    // Killed without cleaning up, it leaves its lock and socket behind; the next start
    // takes over instead of forwarding into the void.
    stop(*first);
    // The lock must still exist after the kill; otherwise the takeover below would not exercise
    // recovery from a stale lock.
    ASSERT_TRUE(QFile::exists(names.lockFile));
    RunningInstance next(names);
    // Primary here means the guard found the left-behind lock and socket unanswered and took them
    // over.
    ASSERT_EQ(next.guard.start(QByteArray()), SingleInstanceGuard::Role::Primary);

    QSignalSpy events(&next.urlScheme, &UrlSchemeService::newUrl);
    const auto third = startProgram({authCallbackUrl()});
    ASSERT_TRUE(finishes(*third));
    EXPECT_EQ(third->exitCode(), 0);
    // The count check short-circuits when the event already arrived while finishes was running
    // this process's event loop.
    ASSERT_TRUE(events.count() == 1 || events.wait(5000));
    EXPECT_EQ(events.at(0).at(0).toStringList(), QStringList{authCallbackUrl()});
}

TEST_F(SingleInstanceTest, LeftoverSocketFileWithoutOwnerIsReplaced)
{
    // An empty plain file sits at the socket path with no server behind it; starting must replace
    // it rather than give up.
    QFile leftover(names.serverName);
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();

    RunningInstance first(names);
    ASSERT_EQ(first.guard.start(QByteArray()), SingleInstanceGuard::Role::Primary);

    SingleInstanceGuard second(names);
    // A second guard in the same process connects to the first. forwardedLaunchText joins the
    // folder and the arguments into the "/|p" text checked below.
    EXPECT_EQ(second.start(forwardedLaunchText(QStringLiteral("/"), {QStringLiteral("p")})),
              SingleInstanceGuard::Role::Forwarded);
    // The spy can be made after start returned, because delivery to the first guard needs the
    // event loop, which only runs inside wait.
    QSignalSpy forwarded(&first.guard, &SingleInstanceGuard::launchForwarded);
    ASSERT_TRUE(forwarded.wait(5000));
    EXPECT_EQ(forwarded.at(0).at(0).toByteArray(), QByteArray("/|p"));
}

TEST_F(SingleInstanceTest, LockOwnerThatDoesNotAnswerMeansRunningUnguarded)
{
    QLockFile heldByALiveProcess(names.lockFile);
    // tryLock(0) takes the lock at once or fails. The lock is owned by this live process, so it is
    // not stale, yet no server answers on the socket.
    ASSERT_TRUE(heldByALiveProcess.tryLock(0));

    SingleInstanceGuard guard(names);
    // The guard neither forwards nor becomes primary, so the program runs on without
    // single-instance protection.
    EXPECT_EQ(guard.start(QByteArray("/|p")), SingleInstanceGuard::Role::Unguarded);
}

TEST_F(SingleInstanceTest, UnterminatedOrOversizedTextDeliversNothing)
{
    RunningInstance first(names);
    ASSERT_EQ(first.guard.start(QByteArray()), SingleInstanceGuard::Role::Primary);
    QSignalSpy forwarded(&first.guard, &SingleInstanceGuard::launchForwarded);

    // Two inputs the guard must drop: text without a terminating NUL byte, and 70 KiB of x that is
    // NUL-terminated but oversized.
    for (const QByteArray& junk : {QByteArray("/|p|no terminator"), QByteArray(70 * 1024, 'x') + '\0'}) {
        QLocalSocket client;
        client.connectToServer(names.serverName);
        ASSERT_TRUE(client.waitForConnected(2000));
        client.write(junk);
        ASSERT_TRUE(client.waitForBytesWritten(2000));
        client.disconnectFromServer();
        // Each client gets 200 ms of event loop, so the guard reads and rejects it before the next
        // client connects and before the count is checked.
        QTest::qWait(200);
    }
    EXPECT_EQ(forwarded.count(), 0);
    EXPECT_TRUE(first.window.calls.isEmpty());
}
