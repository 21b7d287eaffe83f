#pragma once

#include <QCoroTask>
#include <QString>

namespace sapor {

// Desktop notifications with a permission state. Implemented by the host; declared here so
// layers without widgets can use it.
class DesktopNotifier
{
public:
    virtual ~DesktopNotifier() = default;
    virtual bool isPermissionGranted() const = 0;
    // Asks the user where the system has such a question; the answer is whether showing
    // is now allowed.
    virtual QCoro::Task<bool> requestPermission() = 0;
    virtual void show(const QString& title, const QString& body) = 0;
};

} // namespace sapor
