#include "output_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "descriptors.h"
#include "report.h"

namespace {
// The ring holds many times what a frame produces in this time.
constexpr long writingIntervalNanoseconds = 1'000'000;
// A reader of a stream that takes nothing for this long has stalled.
constexpr int stalledReaderMilliseconds = 500;

// Registered before the thread starts, read-only after.
OutputFile* filesToWrite[4];
std::size_t fileCount = 0;
pthread_t writingThread;
bool writingThreadRuns = false;
std::atomic<bool> stopWriting{false};

sigset_t maskBeforeHold;
bool brokenPipeWasPending = false;
}  // namespace

void failOutputFile(OutputFile& file, const char* action)
{
    if (file.failed.exchange(true)) {
        return;
    }
    file.failedErrno = errno;
    file.failedAction = action;
    if (!file.reportLater) {
        reportFailure(file);
    }
}

namespace {
// Some of the parts, or 0 when a stream would block and the caller may not
// wait for it, or -1 once the file has failed.
ssize_t writeSome(OutputFile& file, const iovec* parts, int count, bool mayWait)
{
    while (!file.failed) {
        const ssize_t written = writev(file.descriptor, parts, count);
        if (written > 0) {
            return written;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!mayWait) {
                return 0;
            }
            pollfd ready{file.descriptor, POLLOUT, 0};
            if (poll(&ready, 1, stalledReaderMilliseconds) == 0) {
                errno = ETIMEDOUT;
                failOutputFile(file, "write");
            }
            continue;
        }
        failOutputFile(file, "write");
    }
    return -1;
}

bool writeAll(OutputFile& file, const char* data, std::size_t size)
{
    while (size > 0) {
        const iovec part{const_cast<char*>(data), size};
        const ssize_t written = writeSome(file, &part, 1, true);
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// With the writing mutex held. A regular file gets what the ring holds in
// one call, so that even SIGKILL leaves it on a line end. A stream gets
// whole lines, at most PIPE_BUF bytes at a time, which a pipe takes whole
// or not at all: a reader that stops still holds whole lines.
void writeOutRing(OutputFile& file, bool mayWait)
{
    const std::size_t end = file.produced.load(std::memory_order_acquire);
    std::size_t start = file.consumed.load(std::memory_order_relaxed);
    while (start != end) {
        const std::size_t offset = start % file.capacity;
        std::size_t size = end - start;
        iovec parts[2];
        int count = 1;
        // Outside the branch: parts[0] points into it until the write.
        // cppcheck-suppress variableScope
        char piece[PIPE_BUF];
        if (file.stream) {
            size = std::min(size, sizeof piece);
            const std::size_t first = std::min(size, file.capacity - offset);
            std::memcpy(piece, file.ring + offset, first);
            std::memcpy(piece + first, file.ring, size - first);
            const char* lineEnd = static_cast<const char*>(memrchr(piece, '\n', size));
            size = lineEnd == nullptr ? size : static_cast<std::size_t>(lineEnd - piece) + 1;
            parts[0] = {piece, size};
        } else {
            const std::size_t first = std::min(size, file.capacity - offset);
            parts[0] = {file.ring + offset, first};
            parts[1] = {file.ring, size - first};
            count = size > first ? 2 : 1;
        }
        const ssize_t written = writeSome(file, parts, count, mayWait);
        if (written < 0) {
            // A failed file takes nothing more; what it did not get is counted.
            for (; start != end; ++start) {
                file.linesUnwritten += file.ring[start % file.capacity] == '\n' ? 1 : 0;
            }
            break;
        }
        if (written == 0) {
            break;
        }
        start += static_cast<std::size_t>(written);
    }
    file.consumed.store(start, std::memory_order_release);
}

void writeOut(OutputFile& file, bool mayWait)
{
    pthread_mutex_lock(&file.writing);
    writeOutRing(file, mayWait);
    pthread_mutex_unlock(&file.writing);
}

void* writeFilesUntilStopped(void*)
{
    const timespec interval{0, writingIntervalNanoseconds};
    while (!stopWriting.load(std::memory_order_acquire)) {
        nanosleep(&interval, nullptr);
        for (std::size_t index = 0; index < fileCount; ++index) {
            OutputFile& file = *filesToWrite[index];
            // A regular file is written out whole; a stream takes what its
            // reader has room for, and the rest waits for the next round.
            writeOut(file, !file.stream);
        }
    }
    return nullptr;
}

// Files are opened on the caller's thread before the first call returns, so
// the writing thread starts with every file already registered.
void writeInBackground(OutputFile& file)
{
    if (fileCount < sizeof filesToWrite / sizeof filesToWrite[0]) {
        filesToWrite[fileCount++] = &file;  // otherwise written out as its ring fills
        file.inBackground = true;
    }
}

// Made resident now, so that a long run holds no more memory than a short
// one; in one call where the kernel can, as faulting page by page takes
// longer.
void prepareRing(OutputFile& file)
{
    file.capacity = file.stream ? sizeof file.ring : regularFileRing;
#ifdef MADV_POPULATE_WRITE
    if (madvise(file.ring, file.capacity, MADV_POPULATE_WRITE) == 0) {
        return;
    }
#endif
    std::memset(file.ring, 0, file.capacity);
}

// All or nothing, so that the writing thread never sees part of a line.
void append(OutputFile& file, const char* data, std::size_t size)
{
    const std::size_t produced = file.produced.load(std::memory_order_relaxed);
    if (file.failed || file.descriptor < 0) {
        ++file.linesLost;
        return;
    }
    // Once a stream's reader has fallen a whole ring behind, the record is
    // given up from there: what it holds stays a whole prefix of the run.
    const auto room = [&] { return file.capacity - (produced - file.consumed.load(std::memory_order_acquire)); };
    if (file.linesLost > 0 || (room() < size && file.inBackground && file.stream)) {
        ++file.linesLost;
        return;
    }
    if (room() < size) {
        writeOut(file, true);  // the writing thread fell behind: catch up here
        if (room() < size) {
            return;  // failed
        }
    }
    const std::size_t offset = produced % file.capacity;
    const std::size_t first = std::min(size, file.capacity - offset);
    std::memcpy(file.ring + offset, data, first);
    std::memcpy(file.ring, data + first, size - first);
    file.produced.store(produced + size, std::memory_order_release);
}

constexpr char digitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                              "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                              "8081828384858687888990919293949596979899";

// A new file "<directory>/<name>.XXXXXX", its path in path.
bool createUnique(OutputFile& file, char (&path)[4096], const char* directory, const char* name, const char* action)
{
    const int length = std::snprintf(path, sizeof path, "%s/%s.XXXXXX", directory, name);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) {
        errno = ENAMETOOLONG;
        failOutputFile(file, action);
        return false;
    }
    file.descriptor = aboveStandard(mkostemp(path, O_CLOEXEC));
    if (file.descriptor < 0) {
        failOutputFile(file, action);
        return false;
    }
    return true;
}
}  // namespace

void reportFailure(OutputFile& file)
{
    const char* error = std::strerror(file.failedErrno);
    struct stat status {};
    if (file.failedErrno == ENXIO && std::strcmp(file.failedAction, "open") == 0 && stat(file.name, &status) == 0
        && S_ISFIFO(status.st_mode)) {
        error = "no process has it open for reading";
    } else if (file.failedErrno == ETIMEDOUT) {
        error = "its reader stopped reading";
    }
    if (file.scratchDirectory != nullptr) {
        report({"cannot write the waveform ", file.name, ": its scratch file in ", file.scratchDirectory, ": ", error});
    } else {
        report({"cannot ", file.failedAction, " ", file.name, ": ", error});
    }
}

const char* directoryOf(const char* path, char (&buffer)[4096])
{
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        return ".";
    }
    if (slash == path) {
        return "/";
    }
    const auto length = std::min(static_cast<std::size_t>(slash - path), sizeof buffer - 1);
    std::memcpy(buffer, path, length);
    buffer[length] = '\0';
    return buffer;
}

bool openOutputFile(OutputFile& file, const char* path)
{
    file.name = path;
    // Without O_NONBLOCK, opening a FIFO that no one reads would never return.
    file.descriptor = openAboveStandard(path, O_WRONLY | O_CREAT | O_NONBLOCK, 0666);
    if (file.descriptor < 0) {
        failOutputFile(file, "open");
        return false;
    }
    struct stat status {};
    fstat(file.descriptor, &status);
    file.stream = !S_ISREG(status.st_mode);
    file.reportLater = file.stream;
    if (!file.stream) {
        // Not truncated on opening: a run still writing it keeps its lines.
        if (flock(file.descriptor, LOCK_EX | LOCK_NB) != 0) {
            report({"cannot write ", path, ": another run is writing it"});
            close(file.descriptor);
            file.descriptor = -1;
            file.failed = true;
            return false;
        }
        if (ftruncate(file.descriptor, 0) != 0) {
            failOutputFile(file, "truncate");
        }
    }
    prepareRing(file);
    writeInBackground(file);
    return true;
}

bool openStreamIfAny(OutputFile& file, const char* path)
{
    struct stat status {};
    if (stat(path, &status) != 0 || S_ISREG(status.st_mode)) {
        return false;
    }
    file.name = path;
    file.descriptor = openAboveStandard(path, O_WRONLY | O_NONBLOCK);
    if (file.descriptor < 0) {
        failOutputFile(file, "open");
        return true;
    }
    file.stream = true;
    return true;
}

bool openScratchFile(OutputFile& file, const char* forPath)
{
    const char* directory = std::getenv("TMPDIR");
    file.name = forPath;
    file.scratchDirectory = directory != nullptr && *directory != '\0' ? directory : "/tmp";
    file.reportLater = true;
    char path[4096];
    if (!createUnique(file, path, file.scratchDirectory, "gpio_sim", "create")) {
        return false;
    }
    unlink(path);
    prepareRing(file);
    writeInBackground(file);
    return true;
}

bool openReplacement(OutputFile& file, const char* path, char (&temporaryPath)[4096])
{
    file.name = path;
    file.reportLater = true;
    char directory[4096];
    const char* slash = std::strrchr(path, '/');
    char hidden[NAME_MAX + 2];
    std::snprintf(hidden, sizeof hidden, ".%s", slash == nullptr ? path : slash + 1);
    if (!createUnique(file, temporaryPath, directoryOf(path, directory), hidden, "open")) {
        return false;
    }
    // mkostemp makes it private; the file it replaces was made as any other.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(file.descriptor, 0666 & ~mask);
    return true;
}

bool sameFile(const OutputFile& file, const char* path)
{
    return isOpenAt(file.descriptor, path);
}

// The line is the file's to fill, so the file is not const.
// cppcheck-suppress constParameter
char* beginLine(OutputFile& file)
{
    return file.line;
}

void endLine(OutputFile& file, const char* end)
{
    ++file.lines;
    append(file, file.line, static_cast<std::size_t>(end - file.line));
}

char* putText(char* at, std::string_view text)
{
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

char* putDecimal(char* at, long long value)
{
    // Negate unsigned: -LLONG_MIN overflows a long long.
    unsigned long long magnitude
        = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    if (value < 0) {
        *at++ = '-';
    }
    char digits[20];
    char* start = digits + sizeof digits;
    while (magnitude >= 100) {
        const unsigned pair = static_cast<unsigned>(magnitude % 100) * 2;
        magnitude /= 100;
        *--start = digitPairs[pair + 1];
        *--start = digitPairs[pair];
    }
    if (magnitude >= 10) {
        const unsigned pair = static_cast<unsigned>(magnitude) * 2;
        *--start = digitPairs[pair + 1];
        *--start = digitPairs[pair];
    } else {
        *--start = static_cast<char>('0' + magnitude);
    }
    while (start != digits + sizeof digits) {
        *at++ = *start++;
    }
    return at;
}

void appendText(OutputFile& file, std::string_view text)
{
    while (!text.empty()) {
        const std::size_t part = std::min(text.size(), file.capacity);
        append(file, text.data(), part);
        text.remove_prefix(part);
    }
}

void flushOutputFile(OutputFile& file)
{
    writeOut(file, true);
}

void appendFileContents(OutputFile& file, OutputFile& from)
{
    flushOutputFile(from);
    flushOutputFile(file);
    char chunk[16384];
    off_t offset = 0;
    while (!from.failed && !file.failed) {
        const ssize_t got = pread(from.descriptor, chunk, sizeof chunk, offset);
        if (got == 0) {
            return;
        }
        if (got < 0) {
            if (errno != EINTR) {
                failOutputFile(from, "read back");
            }
            continue;
        }
        offset += got;
        writeAll(file, chunk, static_cast<std::size_t>(got));
    }
}

void startWritingThread()
{
    if (fileCount == 0 || writingThreadRuns) {
        return;
    }
    // Signals for the process go to the caller's thread, which finishes the
    // records; a SIGPIPE from a reader that went away fails a write here.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    writingThreadRuns = pthread_create(&writingThread, nullptr, writeFilesUntilStopped, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void stopWritingThread()
{
    if (writingThreadRuns) {
        stopWriting.store(true, std::memory_order_release);
        pthread_join(writingThread, nullptr);
        writingThreadRuns = false;
    }
}

void closeOutputFile(OutputFile& file)
{
    if (file.descriptor < 0) {
        return;
    }
    flushOutputFile(file);
    close(file.descriptor);
    file.descriptor = -1;
    if (!file.stream || !file.inBackground) {
        return;
    }
    // A trace's reader: one word, at the end, on what it missed.
    const unsigned long long lost = file.linesLost + file.linesUnwritten;
    if (file.failed && file.failedErrno != ETIMEDOUT) {
        reportFailure(file);
    } else if (lost > 0) {
        char kept[24];
        char missed[24];
        report({"cannot keep up with the reader of ", file.name, ": its first ", decimal(kept, file.lines - lost),
            " lines are whole, the ", decimal(missed, lost), " after them are lost"});
    }
}

void holdBrokenPipe()
{
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, &maskBeforeHold);
    sigset_t pending;
    sigpending(&pending);
    brokenPipeWasPending = sigismember(&pending, SIGPIPE) == 1;
}

void releaseBrokenPipe()
{
    sigset_t pending;
    sigpending(&pending);
    if (!brokenPipeWasPending && sigismember(&pending, SIGPIPE) == 1) {
        sigset_t brokenPipe;
        sigemptyset(&brokenPipe);
        sigaddset(&brokenPipe, SIGPIPE);
        const timespec now{0, 0};
        sigtimedwait(&brokenPipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &maskBeforeHold, nullptr);
}
