/*
 * Opens files close-on-exec at descriptor 3 or above, and tells by device and inode whether a path
 * names a file that is already open.
 */
#include "process/descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int aboveStandard(int descriptor)
{
    // A failed open passes through here with its errno untouched.
    if (descriptor < 0 || descriptor > STDERR_FILENO) {
        return descriptor;
    }
    const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    // The close may overwrite errno, which the caller needs if the duplication failed.
    const int savedErrno = errno;
    close(descriptor);
    errno = savedErrno;
    return moved;
}

int openAboveStandard(const char* path, int flags, mode_t mode)
{
    int descriptor = -1;
    do {
        descriptor = open(path, flags | O_CLOEXEC, mode);
    } while (descriptor < 0 && errno == EINTR);
    return aboveStandard(descriptor);
}

void truncateTo(int descriptor, off_t size)
{
    while (ftruncate(descriptor, size) != 0 && errno == EINTR) {}
}

bool isOpenAt(int descriptor, const char* path)
{
    struct stat opened {};
    struct stat named {};
    return descriptor >= 0 && fstat(descriptor, &opened) == 0 && stat(path, &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

int standardOutputAt(const char* path)
{
    struct stat named {};
    if (stat(path, &named) != 0 || !S_ISREG(named.st_mode)) {
        return -1;
    }
    // Output is tried before error, so when both write the same file the answer is 1.
    if (isOpenAt(STDOUT_FILENO, path)) {
        return STDOUT_FILENO;
    }
    return isOpenAt(STDERR_FILENO, path) ? STDERR_FILENO : -1;
}
