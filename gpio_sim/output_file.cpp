#include "output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

namespace {
void reportFailure(OutputFile& file, const char* what)
{
    if (!file.failed) {
        std::fprintf(stderr, "gpio_sim: cannot %s %s: %s\n", what, file.name, std::strerror(errno));
    }
    file.failed = true;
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

constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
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
    return true;
}

bool openScratchFile(OutputFile& file, const char* purpose)
{
    file.name = purpose;
    const char* directory = std::getenv("TMPDIR");
    char path[4096];
    std::snprintf(path, sizeof path, "%s/gpio_sim.XXXXXX", directory != nullptr && *directory != '\0' ? directory : "/tmp");
    file.descriptor = mkostemp(path, O_CLOEXEC);
    if (file.descriptor < 0) {
        reportFailure(file, "create");
        return false;
    }
    unlink(path);
    return true;
}

char* beginLine(OutputFile& file)
{
    if (file.used + maximumLine > sizeof file.buffer) {
        flushOutputFile(file);
    }
    return file.buffer + file.used;
}

void endLine(OutputFile& file, char* end)
{
    file.used = static_cast<std::size_t>(end - file.buffer);
}

char* putText(char* at, std::string_view text)
{
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

char* putDecimal(char* at, long long value)
{
    // Negate unsigned: -LLONG_MIN overflows a long long.
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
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
        if (file.used == sizeof file.buffer) {
            flushOutputFile(file);
        }
        const std::size_t part = std::min(text.size(), sizeof file.buffer - file.used);
        std::memcpy(file.buffer + file.used, text.data(), part);
        file.used += part;
        text.remove_prefix(part);
    }
}

void flushOutputFile(OutputFile& file)
{
    writeAll(file, file.buffer, file.used);
    file.used = 0;
}

bool isHalfFull(const OutputFile& file)
{
    return file.used >= sizeof file.buffer / 2;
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
    // Where the file system cannot, through the buffer the output already has.
    while (!from.failed && !file.failed) {
        const ssize_t got = pread(from.descriptor, file.buffer, sizeof file.buffer, offset);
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
        file.used = static_cast<std::size_t>(got);
        flushOutputFile(file);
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
