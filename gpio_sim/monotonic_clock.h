#ifndef GPIO_SIM_MONOTONIC_CLOCK_H
#define GPIO_SIM_MONOTONIC_CLOCK_H

#include <cstdint>

std::int64_t monotonicNanoseconds();

// Returns at calledAt + nanoseconds or after it, never before, with the
// reading of the clock that ended the wait; or -1 at once when an
// interruption is pending, since the run is about to end.
std::int64_t waitFrom(std::int64_t calledAt, std::int64_t nanoseconds);

#endif
