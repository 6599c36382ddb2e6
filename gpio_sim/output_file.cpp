#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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
        reportFailure(file, "create a scratch file for");
        return false;
    }
    unlink(path);
    return true;
}

void appendText(OutputFile& file, std::string_view text)
{
    if (file.used + text.size() > sizeof file.buffer) {
        flushOutputFile(file);
    }
    if (text.size() > sizeof file.buffer) {
        writeAll(file, text.data(), text.size());
        return;
    }
    std::memcpy(file.buffer + file.used, text.data(), text.size());
    file.used += text.size();
}

void appendDecimal(OutputFile& file, long long value)
{
    char digits[24];
    char* start = digits + sizeof digits;
    // Negate unsigned: -LLONG_MIN overflows a long long.
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        *--start = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        *--start = '-';
    }
    appendText(file, std::string_view(start, static_cast<std::size_t>(digits + sizeof digits - start)));
}

void flushOutputFile(OutputFile& file)
{
    writeAll(file, file.buffer, file.used);
    file.used = 0;
}

void appendFileContents(OutputFile& file, OutputFile& from)
{
    flushOutputFile(from);
    if (from.failed || lseek(from.descriptor, 0, SEEK_SET) < 0) {
        reportFailure(from, "read back");
        return;
    }
    char chunk[1 << 16];
    for (;;) {
        const ssize_t got = read(from.descriptor, chunk, sizeof chunk);
        if (got == 0) {
            return;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            reportFailure(from, "read back");
            return;
        }
        appendText(file, std::string_view(chunk, static_cast<std::size_t>(got)));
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
