/*
 * Splits a byte stream into lines and lifts time-stamped kernel messages out of them. Unfinished
 * text stays in the caller's ConsoleLines between calls, so a read may end anywhere, even inside a
 * stamp. Stamps are looked for only once a newline completes the physical line.
 */
#include "console_lines.h"

#include <cctype>

namespace {
bool digitAt(const std::string& text, std::size_t at)
{
    return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0;
}

// Where the kernel's time stamp starts in the line: "[", spaces, seconds,
// ".", their fraction, "] ".
std::size_t messageAt(const std::string& line)
{
    for (std::size_t at = line.find('['); at != std::string::npos; at = line.find('[', at + 1)) {
        std::size_t next = at + 1;
        while (next < line.size() && line[next] == ' ') {
            ++next;
        }
        const std::size_t seconds = next;
        while (digitAt(line, next)) {
            ++next;
        }
        // Without a digit on both sides of the point, the search resumes at the next '[': "[x] [
        // 1.5] up" gives 4.
        if (next == seconds || next >= line.size() || line[next] != '.' || !digitAt(line, next + 1)) {
            continue;
        }
        ++next;
        while (digitAt(line, next)) {
            ++next;
        }
        if (next < line.size() && line[next] == ']' && (next + 1 == line.size() || line[next + 1] == ' ')) {
            return at;
        }
    }
    return std::string::npos;
}
}  // namespace

void readConsole(ConsoleLines& lines, const char* bytes, std::size_t count, std::vector<ConsolePiece>& pieces)
{
    for (std::size_t index = 0; index < count; ++index) {
        const char byte = bytes[index];
        if (byte == '\r') {
            continue;
        }
        if (byte != '\n') {
            lines.physical.push_back(byte);
            continue;
        }
        const std::size_t at = messageAt(lines.physical);
        if (at == std::string::npos) {
            pieces.push_back({false, lines.cut + lines.physical});
            lines.cut.clear();
        } else {
            // Appended, as several messages can cut one line: "ab[ 1.2] m", then "cd", gives the
            // message first, then "abcd".
            lines.cut.append(lines.physical, 0, at);
            pieces.push_back({true, lines.physical.substr(at)});
        }
        lines.physical.clear();
    }
}

bool consoleCutShort(const ConsoleLines& lines)
{
    // A cut line's start still waits when nothing has followed the message's newline.
    return !lines.physical.empty() || !lines.cut.empty();
}
