/*
 * Splits one line of the kernel's trace into pid, time and event, taking name and pid by column so
 * that a name's punctuation cannot mislead it. The helpers advance one shared position, and the
 * result is filled only once the whole context has matched.
 */
#include "trace_line.h"

#include <cstddef>
#include <cstring>

namespace {
// The digits at at, moved past; false where there are none.
bool readDigits(const std::string& text, std::size_t& at, std::string& digits)
{
    const std::size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        ++at;
    }
    digits = text.substr(from, at - from);
    // At most 18 digits, which std::stoll can hold without overflow.
    return !digits.empty() && digits.size() < 19;
}

bool readWord(const std::string& text, std::size_t& at, const char* word)
{
    const std::size_t size = std::strlen(word);
    if (text.compare(at, size, word) != 0) {
        return false;
    }
    at += size;
    return true;
}
}  // namespace

bool readTraceLine(const std::string& text, TraceLine& line)
{
    constexpr std::size_t name = 16;
    constexpr std::size_t pidColumns = 7;
    std::size_t at = name + 1;
    std::string pid;
    std::string cpu;
    std::string seconds;
    std::string fraction;
    // The pid starts at column 17 and '[' must be at 25, with nothing but spaces between: "201"
    // ends at 20, and 20 to 24 are blank.
    if (text.size() <= name + 1 + pidColumns || text[name] != '-' || !readDigits(text, at, pid)
        || text.find_first_not_of(' ', at) != name + 1 + pidColumns + 1
        || !readWord(text, at = name + 1 + pidColumns, " [") || !readDigits(text, at, cpu)
        || !readWord(text, at, "] ")) {
        return false;
    }
    at = text.find(' ', at);  // past the flags
    at = at == std::string::npos ? at : text.find_first_not_of(' ', at);
    if (at == std::string::npos || !readDigits(text, at, seconds) || !readWord(text, at, ".")
        || !readDigits(text, at, fraction) || fraction.size() != 6 || !readWord(text, at, ": ")) {
        return false;
    }
    line.pid = std::stoll(pid);
    // Exactly six fraction digits make this sum right: "1.000160" gives 1000160.
    line.microseconds = std::stoll(seconds) * 1000000 + std::stoll(fraction);
    line.event = text.substr(at);
    return true;
}
