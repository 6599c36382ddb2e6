/*
 * Gathers the parts of a message in a fixed buffer on the stack and writes it to standard error,
 * with the write signals held meanwhile and the caller's errno put back.
 */
#include "records/report.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "process/write_signals.h"

void report(std::initializer_list<std::string_view> parts)
{
    const int savedErrno = errno;
    char message[8192];
    std::size_t length = 0;
    const auto put = [&](std::string_view text) {
        // The last byte is kept for the newline, so a long message is cut at 8191 bytes and still
        // ends its line.
        const std::size_t room = sizeof message - 1 - length;
        const std::size_t size = text.size() < room ? text.size() : room;
        std::memcpy(message + length, text.data(), size);
        length += size;
    };
    put("gpio_sim: ");
    for (const std::string_view part : parts) {
        put(part);
    }
    message[length++] = '\n';
    const HeldSignals held = holdWriteSignals();
    std::size_t written = 0;
    while (written < length) {
        const ssize_t result = write(STDERR_FILENO, message + written, length - written);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            break;
        }
        written += static_cast<std::size_t>(result);
    }
    releaseWriteSignals(held);
    errno = savedErrno;
}
