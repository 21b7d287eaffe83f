/*
 * Keeps a process-wide clock pointer that starts at the system clock. Each ScopedClockOverride
 * swaps in its clock and restores the one it replaced on destruction, so overrides must end in
 * reverse order of creation.
 */
#include "core/Clock.h"

namespace sapor {
namespace {
const SystemClock systemClock;
const Clock* currentClock = &systemClock;
} // namespace

const Clock& appClock()
{
    return *currentClock;
}

ScopedClockOverride::ScopedClockOverride(const Clock& clock) : m_previous(currentClock)
{
    currentClock = &clock;
}

ScopedClockOverride::~ScopedClockOverride()
{
    currentClock = m_previous;
}

} // namespace sapor
