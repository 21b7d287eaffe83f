/*
 * Chooses one installer runner per platform at compile time and returns it from
 * systemInstallerRunner. On Windows, msiexec is started as a detached process and the task
 * completes at once with ProgramMustEnd. Elsewhere, pkexec runs apt-get on the absolute package
 * path while the coroutine waits for it to end. A crash or a non-zero exit code becomes
 * UpdateError, and so does a failed start on either platform.
 */
#include "host/updates/InstallerRunner.h"

#include "host/updates/UpdateError.h"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace sapor {

namespace {

#if defined(Q_OS_WIN)

class WindowsInstallerRunner final : public InstallerRunner
{
public:
    QCoro::Task<Handover> install(const QString& packagePath) override
    {
        const QString program = QStringLiteral("msiexec.exe");
        // /i installs the given package, whose path is passed with native backslash separators.
        const QStringList arguments{QStringLiteral("/i"), QDir::toNativeSeparators(packagePath), QStringLiteral("/passive"),
                                    QStringLiteral("/norestart")};
        // startDetached leaves msiexec running after this program ends, which ProgramMustEnd
        // relies on.
        if (!QProcess::startDetached(program, arguments))
            throw UpdateError(QStringLiteral("the installer (%1) could not be started").arg(program));
        qDebug("[updater] package handed to %s", qPrintable(program));
        co_return Handover::ProgramMustEnd;
    }
};

#else

// pkexec refuses to run for a parent that has ended, so the program waits for it rather than
// ending first. The package path goes as one argument; no shell is involved.
class PackageManagerRunner final : public InstallerRunner
{
public:
    QCoro::Task<Handover> install(const QString& packagePath) override
    {
        const QString program = QStringLiteral("/usr/bin/pkexec");
        const QStringList arguments{QStringLiteral("/usr/bin/apt-get"), QStringLiteral("install"), QStringLiteral("--yes"),
                                    QFileInfo(packagePath).absoluteFilePath()};
        QProcess process;
        // Standard input comes from the null device, so nothing can wait for typed input; --yes
        // answers apt-get's questions.
        process.setStandardInputFile(QProcess::nullDevice());
        // The installer's output goes straight to this program's own stdout and stderr.
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        if (!co_await qCoro(process).start(program, arguments))
            throw UpdateError(QStringLiteral("the installer (%1) could not be started: %2").arg(program, process.errorString()));
        qDebug("[updater] package handed to %s", qPrintable(program));
        // The process may already have ended by the time start returns; waiting for finished then
        // would never resume.
        if (process.state() != QProcess::NotRunning)
            co_await qCoro(&process, &QProcess::finished);
        // Both a crash and a non-zero exit code count as failure; only a normal exit with code 0
        // returns InstalledInPlace.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            throw UpdateError(QStringLiteral("the installer (%1) ended with code %2").arg(program).arg(process.exitCode()));
        co_return Handover::InstalledInPlace;
    }
};

#endif

} // namespace

std::unique_ptr<InstallerRunner> systemInstallerRunner()
{
#if defined(Q_OS_WIN)
    return std::make_unique<WindowsInstallerRunner>();
#else
    return std::make_unique<PackageManagerRunner>();
#endif
}

} // namespace sapor
