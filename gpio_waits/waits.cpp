/*
 * Waits for a deadline on the monotonic clock and returns the reading that reached it. A wait of
 * more than 200 us sleeps first, then joins the shorter ones in the spin. A deadline already past
 * ends at the first reading.
 */
#include "waits.h"

#include <cerrno>
#include <ctime>

namespace {
// A sleep wakes tens of microseconds late; spin through the last stretch.
constexpr std::int64_t spinNanoseconds = 200'000;
constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;

bool givingUp(bool (*giveUp)())
{
    return giveUp != nullptr && giveUp();
}
}  // namespace

std::int64_t monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * nanosecondsPerSecond + now.tv_nsec;
}

std::int64_t waitFrom(std::int64_t start, std::int64_t nanoseconds, bool (*giveUp)())
{
    const std::int64_t deadline = start + nanoseconds;
    if (nanoseconds > spinNanoseconds) {
        // For 250 us this wakes at start + 50 us and leaves 200 us to spin.
        const std::int64_t wakeAt = deadline - spinNanoseconds;
        timespec wake{};
        wake.tv_sec = static_cast<time_t>(wakeAt / nanosecondsPerSecond);
        wake.tv_nsec = static_cast<long>(wakeAt % nanosecondsPerSecond);
        // The wake time is absolute, so going back to sleep after a signal does not lengthen the
        // wait.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
            if (givingUp(giveUp)) {
                return -1;
            }
        }
    }
    std::int64_t now = monotonicNanoseconds();
    while (now < deadline) {
        if (givingUp(giveUp)) {
            return -1;
        }
        now = monotonicNanoseconds();
    }
    return now;
}
