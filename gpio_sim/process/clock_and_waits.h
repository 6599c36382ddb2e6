#ifndef GPIO_SIM_CLOCK_AND_WAITS_H
#define GPIO_SIM_CLOCK_AND_WAITS_H

#include <cstdint>

// The one clock of the trace and the waveform, and the waits that run on it.
std::int64_t monotonicNanoseconds();

// Returns at calledAt + nanoseconds or after it, never before, with the
// reading of the clock that ended the wait; or -1 at once when an
// interruption is pending, since the run is about to end.
std::int64_t waitFrom(std::int64_t calledAt, std::int64_t nanoseconds);

#endif
