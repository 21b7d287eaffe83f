#pragma once

#include "core/AppError.h"

namespace sapor {

// A failure the platform's own client raises as an exception (Auth, Storage, Edge Functions)
// rather than returning as an error record (REST tables and server functions). Its message is
// written for people and may be shown as it is.
class BackendException : public BackendError
{
public:
    using BackendError::BackendError;
};

} // namespace sapor
