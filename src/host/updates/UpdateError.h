#pragma once

#include "core/AppError.h"

namespace sapor {

// An update refused on purpose: a manifest, address, package or signature that does not pass
// its checks, or an installer that could not be started.
class UpdateError : public AppError
{
public:
    using AppError::AppError;
};

} // namespace sapor
