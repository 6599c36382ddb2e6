// wiringPi writes the chip's registers and lets any number of processes do
// so at once; the kernel refuses a second request for a line, but knows
// nothing of wiringPi. A lock file a line, in the folder any user may lock
// in, serves both builds: a run of either refuses lines a run of the other
// drives.
#include "line_locks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wiringPi.h>

namespace {
constexpr const char* lockFolder = "/run/lock";

// Opened, never followed: the folder is everyone's, so its names may be
// anyone's links or FIFOs. Without O_CREAT first, as the kernel refuses
// that on another user's file in a sticky folder.
int openLockFile(const char* path)
{
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    for (;;) {
        const int existing = open(path, flags);
        if (existing >= 0 || errno != ENOENT) {
            return existing;
        }
        const int created = open(path, flags | O_CREAT | O_EXCL, 0644);
        if (created >= 0) {
            // Every user's runs lock it, whatever this one's umask.
            fchmod(created, 0644);
            return created;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
}

bool claimLine(int pin)
{
    const int line = wpiPinToGpio(pin);
    char path[64];
    std::snprintf(path, sizeof path, "%s/sendbits-gpio%d.lock", lockFolder, line);
    const int lock = openLockFile(path);
    if (lock < 0) {
        std::fprintf(stderr, "sendbits: %s: %s\n", path, std::strerror(errno));
        return false;
    }
    struct stat status {};
    if (fstat(lock, &status) != 0 || !S_ISREG(status.st_mode)) {
        std::fprintf(stderr, "sendbits: %s: not a regular file\n", path);
        return false;
    }
    // Left open: the lock goes with the process, however it ends.
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        std::fprintf(stderr, "sendbits: pin %d (BCM line %d): %s\n", pin, line, std::strerror(error));
        return false;
    }
    return true;
}
}  // namespace

bool claimLines(int dataPin, int clockPin)
{
    // One pin for both is one claim: a second lock of the file would be
    // refused by the first.
    return claimLine(dataPin) && (wpiPinToGpio(clockPin) == wpiPinToGpio(dataPin) || claimLine(clockPin));
}
