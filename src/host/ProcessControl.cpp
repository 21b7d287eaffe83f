#include "host/ProcessControl.h"

#include "host/SingleInstanceGuard.h"

#include <QCoreApplication>
#include <QProcess>

namespace sapor {

bool ApplicationProcessControl::restart()
{
    // The copy must find no running instance, or it would forward its launch here and exit.
    m_guard.release();
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {})) {
        qWarning("[host] restart failed: the program could not be started again");
        return false;
    }
    exit(0);
    return true;
}

void ApplicationProcessControl::exit(int code)
{
    QCoreApplication::exit(code);
}

} // namespace sapor
