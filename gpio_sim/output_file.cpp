#include "output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

namespace {
constexpr std::size_t ringSize = sizeof OutputFile::ring;
// The ring holds several times what a frame produces in this time.
constexpr long writingIntervalNanoseconds = 1'000'000;

// Registered before the thread starts, read-only after.
OutputFile* filesToWrite[4];
std::size_t fileCount = 0;
pthread_t writingThread;
bool writingThreadRuns = false;
std::atomic<bool> stopWriting{false};

void reportFailure(OutputFile& file, const char* what)
{
    if (!file.failed.exchange(true)) {
        std::fprintf(stderr, "gpio_sim: cannot %s %s: %s\n", what, file.name, std::strerror(errno));
    }
}

void writeAll(OutputFile& file, const char* data, std::size_t size)
{
    while (size > 0 && !file.failed) {
        const ssize_t written = write(file.descriptor, data, size);
        if (written < 0) {
            if (errno != EINTR) {
                reportFailure(file, "write");
            }
            continue;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// With the writing mutex held.
void writeOutRing(OutputFile& file)
{
    const std::size_t end = file.produced.load(std::memory_order_acquire);
    std::size_t start = file.consumed.load(std::memory_order_relaxed);
    while (start != end) {
        const std::size_t offset = start % ringSize;
        const std::size_t part = std::min(end - start, ringSize - offset);
        writeAll(file, file.ring + offset, part);
        start += part;
    }
    file.consumed.store(end, std::memory_order_release);
}

void* writeFilesUntilStopped(void*)
{
    const timespec interval{0, writingIntervalNanoseconds};
    while (!stopWriting.load(std::memory_order_acquire)) {
        nanosleep(&interval, nullptr);
        for (std::size_t index = 0; index < fileCount; ++index) {
            OutputFile& file = *filesToWrite[index];
            flushOutputFile(file);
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
    }
}

void append(OutputFile& file, const char* data, std::size_t size)
{
    while (size > 0) {
        const std::size_t produced = file.produced.load(std::memory_order_relaxed);
        std::size_t room = ringSize - (produced - file.consumed.load(std::memory_order_acquire));
        if (room == 0) {
            flushOutputFile(file);  // the writer fell behind: catch up here
            continue;
        }
        const std::size_t offset = produced % ringSize;
        const std::size_t part = std::min({size, room, ringSize - offset});
        std::memcpy(file.ring + offset, data, part);
        file.produced.store(produced + part, std::memory_order_release);
        data += part;
        size -= part;
    }
}

constexpr char digitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                              "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                              "8081828384858687888990919293949596979899";
}  // namespace

bool openOutputFile(OutputFile& file, const char* path)
{
    file.name = path;
    file.descriptor = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file.descriptor < 0) {
        reportFailure(file, "open");
        return false;
    }
    writeInBackground(file);
    return true;
}

bool openScratchFile(OutputFile& file, const char* purpose)
{
    file.name = purpose;
    const char* directory = std::getenv("TMPDIR");
    char path[4096];
    std::snprintf(
        path, sizeof path, "%s/gpio_sim.XXXXXX", directory != nullptr && *directory != '\0' ? directory : "/tmp");
    file.descriptor = mkostemp(path, O_CLOEXEC);
    if (file.descriptor < 0) {
        reportFailure(file, "create");
        return false;
    }
    unlink(path);
    writeInBackground(file);
    return true;
}

// The line is the file's to fill, so the file is not const.
// cppcheck-suppress constParameter
char* beginLine(OutputFile& file)
{
    return file.line;
}

void endLine(OutputFile& file, const char* end)
{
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
    append(file, text.data(), text.size());
}

void flushOutputFile(OutputFile& file)
{
    pthread_mutex_lock(&file.writing);
    writeOutRing(file);
    pthread_mutex_unlock(&file.writing);
}

void appendFileContents(OutputFile& file, OutputFile& from)
{
    flushOutputFile(from);
    flushOutputFile(file);
    // In the kernel, so that no buffer of ours grows with the run.
    off_t offset = 0;
    while (!from.failed && !file.failed) {
        const ssize_t sent = sendfile(file.descriptor, from.descriptor, &offset, 1 << 30);
        if (sent == 0) {
            return;
        }
        if (sent < 0 && (errno == EINVAL || errno == ENOSYS)) {
            break;
        }
        if (sent < 0 && errno != EINTR) {
            reportFailure(file, "write");
        }
    }
    // Where the file system cannot, through the ring, which is empty now.
    while (!from.failed && !file.failed) {
        const ssize_t got = pread(from.descriptor, file.ring, ringSize, offset);
        if (got == 0) {
            return;
        }
        if (got < 0) {
            if (errno != EINTR) {
                reportFailure(from, "read back");
            }
            continue;
        }
        offset += got;
        writeAll(file, file.ring, static_cast<std::size_t>(got));
    }
}

void startWritingThread()
{
    if (fileCount > 0 && !writingThreadRuns) {
        writingThreadRuns = pthread_create(&writingThread, nullptr, writeFilesUntilStopped, nullptr) == 0;
    }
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
}
