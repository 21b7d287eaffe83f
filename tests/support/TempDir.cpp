/*
 * Turns a temporary folder that could not be created into an exception at construction.
 */
#include "support/TempDir.h"

#include <stdexcept>

namespace sapor::test {

TempDir::TempDir()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
}

} // namespace sapor::test
