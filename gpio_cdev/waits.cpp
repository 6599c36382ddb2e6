/*
 * Waits out a span on the monotonic clock by sleeping through all but its last 200 microseconds,
 * then polling the clock until the deadline has passed.
 */
#include "waits.h"

#include <cerrno>
#include <ctime>

namespace {
// A sleep wakes tens of microseconds late; spin through the last stretch.
constexpr long long spinNanoseconds = 200'000;
constexpr long long nanosecondsPerSecond = 1'000'000'000;

long long now()
{
    timespec reading{};
    clock_gettime(CLOCK_MONOTONIC, &reading);
    return static_cast<long long>(reading.tv_sec) * nanosecondsPerSecond + reading.tv_nsec;
}
}  // namespace

void waitNanoseconds(long long nanoseconds)
{
    const long long deadline = now() + nanoseconds;
    if (nanoseconds > spinNanoseconds) {
        // A wait of 500000 ns sleeps until 300000 ns after the start; one of 200000 ns or less
        // only polls.
        const long long wakeAt = deadline - spinNanoseconds;
        timespec wake{};
        wake.tv_sec = static_cast<time_t>(wakeAt / nanosecondsPerSecond);
        wake.tv_nsec = static_cast<long>(wakeAt % nanosecondsPerSecond);
        // The wake time is absolute, so a sleep broken by a signal resumes without lengthening the
        // wait.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {}
    }
    while (now() < deadline) {}
}
