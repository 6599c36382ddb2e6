/*
 * Takes flock and fcntl locks without blocking, through one retry loop that pauses between
 * attempts and charges the time spent to the caller's budget. One budget can thus be passed on
 * through several waits.
 */
#include "process/file_lock.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>

namespace {
long long monotonicMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// The budget is spent by the clock, not by the count of pauses: on a busy
// machine each 1 ms pause takes longer, and a second of them far more.
template <typename Attempt> bool tryWithin(int& millisecondsLeft, Attempt attempt)
{
    const timespec pause{0, 1'000'000};
    const long long start = monotonicMicroseconds();
    const long long deadline = start + static_cast<long long>(millisecondsLeft) * 1000;
    bool done = false;
    for (;;) {
        // The attempt comes before the look at the clock, so even a budget of 0 gets one try.
        done = attempt();
        // Only a held lock or a signal is worth another try; other errors end the loop with their
        // own errno.
        if (done || (errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES && errno != EINTR)) {
            break;
        }
        if (monotonicMicroseconds() >= deadline) {
            millisecondsLeft = 0;
            errno = EWOULDBLOCK;
            return false;
        }
        nanosleep(&pause, nullptr);
    }
    const int saved = errno;
    const long long spent = (monotonicMicroseconds() - start) / 1000;
    // Whole milliseconds are charged: 2.9 ms spent out of 20 leaves 18.
    millisecondsLeft = spent >= millisecondsLeft ? 0 : millisecondsLeft - static_cast<int>(spent);
    errno = saved;
    return done;
}

bool setFileLock(int descriptor, short type)
{
    // The zeroed start and length cover the whole file however it grows, and F_OFD_SETLK requires
    // the zero l_pid.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
}
}  // namespace

bool flockWithin(int descriptor, int operation, int& millisecondsLeft)
{
    return tryWithin(millisecondsLeft, [&] { return flock(descriptor, operation | LOCK_NB) == 0; });
}

bool fileLockWithin(int descriptor, short type, int& millisecondsLeft)
{
    return tryWithin(millisecondsLeft, [&] { return setFileLock(descriptor, type); });
}

void fileUnlock(int descriptor)
{
    setFileLock(descriptor, F_UNLCK);
}
