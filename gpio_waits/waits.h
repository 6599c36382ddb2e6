#ifndef GPIO_WAITS_WAITS_H
#define GPIO_WAITS_WAITS_H

#include <cstdint>

// The waits of delay and delayMicroseconds, for the character-device build
// and the stand-in alike, on the monotonic clock, which no clock setting
// moves.
std::int64_t monotonicNanoseconds();

// Returns at start + nanoseconds or after it, never before, with the reading
// of the clock that ended the wait. Where given, giveUp is asked at each
// early wake of the sleep and each turn of the spin; once it says so, the
// wait returns -1 at once.
std::int64_t waitFrom(std::int64_t start, std::int64_t nanoseconds, bool (*giveUp)());

#endif
