/*
 * Wraps Qt's event delivery so that an exception thrown from any handler is logged and passed to
 * the error reporter, rather than escaping the event loop.
 */
#include "app/ReportingApplication.h"

#include "ui/shell/ErrorReporter.h"

#include <QDebug>

namespace sapor {

bool ReportingApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        qCritical().noquote() << "[errors] unhandled failure in an event handler:" << error.what();
        errorReporter().reportUnhandled(QStringLiteral("UnhandledError"), QString::fromUtf8(error.what()));
    } catch (...) {
        qCritical().noquote() << "[errors] unhandled failure of unknown kind in an event handler";
        errorReporter().reportUnhandled(QStringLiteral("UnhandledError"), QStringLiteral("unknown failure"));
    }
    // After a caught failure, the event counts as not handled.
    return false;
}

} // namespace sapor
