// Kept apart: the backend's message header and the catalogue's header do not mix in one unit.
#include "backend/ErrorRules.h"
#include "ui/shell/ShellSession.h"

namespace sapor {

QString failureText(const std::exception_ptr& failure)
{
    return friendlyErrorMessage(failure);
}

} // namespace sapor
