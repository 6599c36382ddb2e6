/*
 * Reads the monotonic clock as a single nanosecond count and waits for a moment on it, asleep
 * until 200 microseconds before the deadline and spinning from there. A shorter wait only spins.
 */
#include "monotonic_clock.h"

#include <cerrno>
#include <ctime>

namespace {
// A sleep wakes tens of microseconds late; spin through the last stretch.
constexpr std::int64_t spinNanoseconds = 200'000;
constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
}  // namespace

std::int64_t monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * nanosecondsPerSecond + now.tv_nsec;
}

void waitUntil(std::int64_t deadlineNanoseconds)
{
    const std::int64_t wakeAt = deadlineNanoseconds - spinNanoseconds;
    if (wakeAt > monotonicNanoseconds()) {
        timespec wake{};
        wake.tv_sec = static_cast<time_t>(wakeAt / nanosecondsPerSecond);
        wake.tv_nsec = static_cast<long>(wakeAt % nanosecondsPerSecond);
        // The wake time is absolute, so a sleep interrupted by a signal resumes towards the same
        // moment.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
        }
    }
    while (monotonicNanoseconds() < deadlineNanoseconds) {
    }
}
