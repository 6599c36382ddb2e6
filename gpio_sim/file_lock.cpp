/*
 * Takes flock and open-file-description locks without blocking, trying again after a pause of a
 * millisecond while the lock is held elsewhere. The time left is the caller's variable, so several
 * locks taken in turn can share one limit.
 */
#include "file_lock.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>

namespace {
template <typename Attempt> bool tryWithin(int& millisecondsLeft, Attempt attempt)
{
    const timespec pause{0, 1'000'000};
    for (;;) {
        if (attempt()) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES && errno != EINTR) {
            return false;
        }
        // Tested after the attempt: 0 still gives one try, and 2 gives three tries with two
        // pauses.
        if (millisecondsLeft <= 0) {
            errno = EWOULDBLOCK;
            return false;
        }
        nanosleep(&pause, nullptr);
        --millisecondsLeft;
    }
}

bool setFileLock(int descriptor, short type)
{
    // F_OFD_SETLK requires l_pid to be 0; zero l_start and l_len cover the whole file, however it
    // grows.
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
