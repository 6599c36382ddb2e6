// A classic record lock, not an open-file-description one: it belongs to a
// process, which the kernel names to whoever meets it, and it goes with
// that process, so no descriptor passed on or kept in a socket can hold it
// unseen. Only those who may open the chip can take one.
#include "set_up_lock.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "board_chip.h"
#include "diagnostic.h"
#include "waits.h"

namespace {
constexpr std::int64_t longestWaitNanoseconds = 2'000'000'000;
constexpr std::int64_t retryNanoseconds = 1'000'000;
constexpr int mostRequests = 4;
int requests[mostRequests];
int requestCount = 0;

struct flock wholeChip(short type)
{
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    // Zero length reaches to the end of the file however far that is, so any two runs conflict
    // whichever lines they use.
    range.l_len = 0;
    return range;
}

void nameHolder(int chip, char* holder, std::size_t size)
{
    // F_GETLK overwrites this with a lock that stands in the way, or sets F_UNLCK if the holder
    // has let go since the last try.
    struct flock met = wholeChip(F_WRLCK);
    if (fcntl(chip, F_GETLK, &met) != 0 || met.l_type == F_UNLCK) {
        std::snprintf(holder, size, "another process");
    } else if (met.l_pid < 0) {
        std::snprintf(holder, size, "an open-file-description lock, which names no process");
    } else if (met.l_pid == 0) {
        std::snprintf(holder, size, "a process outside this PID namespace");
    } else {
        char path[32];
        std::snprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(met.l_pid));
        char name[32] = "";
        const int comm = open(path, O_RDONLY | O_CLOEXEC);
        const long count = comm >= 0 ? read(comm, name, sizeof name - 1) : -1;
        if (comm >= 0) {
            close(comm);
        }
        // For "bash" and its line end, read gives 5 and byte 4 becomes the terminator; a failed or
        // empty read leaves an empty name.
        name[count > 0 ? count - 1 : 0] = '\0';  // its line end
        std::snprintf(holder, size, "process %d (%s)", static_cast<int>(met.l_pid), name);
    }
}
}  // namespace

// Record locks do not nest: a process that already holds this one gets it again at once, and a
// single releaseSetUp drops it. Closing any descriptor of the chip's node in this process would
// drop it too, so the shared one stays open.
bool holdSetUp(bool sayWhy)
{
    const int chip = openBoardChip();
    if (chip < 0) {
        return false;
    }
    const std::int64_t start = monotonicNanoseconds();
    for (;;) {
        struct flock range = wholeChip(F_WRLCK);
        if (fcntl(chip, F_SETLK, &range) == 0) {
            return true;
        }
        // EAGAIN and EACCES both mean that another process holds the lock, and EINTR that a signal
        // came; these are tried again, any other error ends the wait.
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
            complain("%s: cannot lock the lines' set-up: %s", boardChipPath(), std::strerror(errno));
            return false;
        }
        const std::int64_t now = monotonicNanoseconds();
        if (now - start >= longestWaitNanoseconds) {
            break;
        }
        waitFrom(now, retryNanoseconds, nullptr);
    }
    if (!sayWhy) {
        return false;
    }
    char holder[96];
    nameHolder(chip, holder, sizeof holder);
    complain("%s: the lines' set-up is held by %s, for over %d s", boardChipPath(), holder,
        static_cast<int>(longestWaitNanoseconds / 1'000'000'000));
    return false;
}

void releaseSetUp()
{
    const int chip = openBoardChip();
    struct flock range = wholeChip(F_UNLCK);
    if (chip >= 0) {
        fcntl(chip, F_SETLK, &range);
    }
}

namespace {
void giveBack()
{
    // The result is not needed: if the lock cannot be had in time, the requests are closed all the
    // same, and without a message.
    holdSetUp(false);
    for (int index = 0; index < requestCount; ++index) {
        close(requests[index]);
    }
    releaseSetUp();
}
}  // namespace

void giveBackAtExit(int request)
{
    // Registered with the first request only, so that giveBack runs once and closes them all under
    // one lock.
    if (requestCount == 0) {
        std::atexit(giveBack);
    }
    if (requestCount < mostRequests) {
        requests[requestCount++] = request;
    }
}
