#include "host/updates/InstallerRunner.h"

#include "host/updates/UpdateError.h"

#include <QDir>
#include <QProcess>

namespace sapor {

namespace {

class DetachedInstallerRunner final : public InstallerRunner
{
public:
    void start(const QString& packagePath) override
    {
        const QString nativePath = QDir::toNativeSeparators(packagePath);
#if defined(Q_OS_WIN)
        const QString program = QStringLiteral("msiexec.exe");
        const QStringList arguments{QStringLiteral("/i"), nativePath, QStringLiteral("/passive"), QStringLiteral("/norestart")};
#else
        const QString program = QStringLiteral("xdg-open");
        const QStringList arguments{nativePath};
#endif
        if (!QProcess::startDetached(program, arguments))
            throw UpdateError(QStringLiteral("the installer (%1) could not be started").arg(program));
        qDebug("[updater] package handed to %s", qPrintable(program));
    }
};

} // namespace

std::unique_ptr<InstallerRunner> systemInstallerRunner()
{
    return std::make_unique<DetachedInstallerRunner>();
}

} // namespace sapor
