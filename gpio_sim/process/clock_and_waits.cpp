/*
 * Reads the monotonic clock and waits on it in two stages: a sleep to an absolute time 200
 * microseconds short of the deadline, then a spin on the clock. Both stages give up with -1 once
 * an interruption is pending.
 */
#include "process/clock_and_waits.h"

#include <cerrno>
#include <ctime>

#include "process/interruption.h"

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

std::int64_t waitFrom(std::int64_t calledAt, std::int64_t nanoseconds)
{
    const std::int64_t deadline = calledAt + nanoseconds;
    if (nanoseconds > spinNanoseconds) {
        // A wait of 1,000,000 ns sleeps until 800,000 ns after calledAt and spins the rest. As the
        // wake time is absolute, restarting after EINTR does not lengthen the wait.
        const std::int64_t wakeAt = deadline - spinNanoseconds;
        timespec wake{};
        wake.tv_sec = static_cast<time_t>(wakeAt / nanosecondsPerSecond);
        wake.tv_nsec = static_cast<long>(wakeAt % nanosecondsPerSecond);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
            if (interruptionPending()) {
                return -1;
            }
        }
    }
    std::int64_t now = monotonicNanoseconds();
    while (now < deadline) {
        if (interruptionPending()) {
            return -1;
        }
        now = monotonicNanoseconds();
    }
    return now;
}
