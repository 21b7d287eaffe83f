#pragma once

#include <QApplication>

namespace sapor {

// The application object. A failure that escapes an event handler is logged and reported as
// unhandled instead of ending the process.
class ReportingApplication final : public QApplication
{
    Q_OBJECT
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace sapor
