/*
 * Splits one run's record into the state lines before it, the trace events between its two marks
 * and the state lines after it. readGuestRecord moves forward through these sections, handing
 * trace lines to readTraceLine and counts of lost records to lostEvents. It returns the reason for
 * a refusal, or an empty string for a whole record; after a refusal the record may be partly
 * filled.
 */
#include "guest_record.h"

#include <cstddef>
#include <cstring>
#include <sstream>

namespace {
// The digits at at, moved past; false where there are none.
bool readDigits(const std::string& text, std::size_t& at, std::string& digits)
{
    // at moves past the digits even when the answer is false. Eighteen digits at most keep
    // std::stoll in range, as the largest 64-bit value has 19.
    const std::size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        ++at;
    }
    digits = text.substr(from, at - from);
    return !digits.empty() && digits.size() < 19;
}

bool endsWith(const std::string& text, const std::string& end)
{
    // Size first: for a shorter text the subtraction would wrap and compare would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A whole word of digits, at most 18 of them.
bool countOf(const std::string& word, long long& count)
{
    if (word.empty() || word.size() > 18 || word.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    count = std::stoll(word);
    return true;
}

// "# sendbits-board lost cpuN overrun: 0 commit overrun: 0 dropped events: 0"
std::string lostEvents(const std::string& text)
{
    std::istringstream fields(text);
    std::vector<std::string> words;
    std::string word;
    while (fields >> word) {
        words.push_back(word);
    }
    long long overrun = 0;
    long long commit = 0;
    long long dropped = 0;
    if (words.size() != 12 || words[4] != "overrun:" || !countOf(words[5], overrun) || words[7] != "overrun:"
        || !countOf(words[8], commit) || words[10] != "events:" || !countOf(words[11], dropped)) {
        return "a buffer's count of lost records cannot be read: " + text;
    }
    // The 17 characters dropped are "# sendbits-board ", so the reason goes on from "lost cpuN".
    return overrun == 0 && commit == 0 && dropped == 0 ? "" : "the kernel's trace lost records: " + text.substr(17);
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
    // A task's name may hold spaces or hyphens, so fields are found by column: the name in 0 to
    // 15, a hyphen at 16, the pid from 17 padded to seven columns, a space at 24, a bracket at 25.
    // Pid 409 ends before column 20, and only spaces may fill 20 to 24.
    constexpr std::size_t name = 16;
    constexpr std::size_t pidColumns = 7;
    std::size_t at = name + 1;
    std::string pid;
    std::string cpu;
    std::string seconds;
    std::string fraction;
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
    // 12.000345 gives 12000345, which holds only because the fraction was checked to have six
    // digits.
    line.microseconds = std::stoll(seconds) * 1000000 + std::stoll(fraction);
    line.event = text.substr(at);
    return true;
}

std::string readGuestRecord(std::istream& input, GuestRecord& record)
{
    enum { none, before, trace, after } section = none;
    std::string text;
    int buffers = 0;
    while (std::getline(input, text)) {
        if (text == "# sendbits-board state before") {
            if (section != none) {
                return "a second state before the run";
            }
            section = before;
            continue;
        }
        if (text == "# sendbits-board state after") {
            if (section == after) {
                return "a second state after the run";
            }
            if (section == none) {
                return "the record does not begin with the board's state";
            }
            section = after;
            continue;
        }
        if (section == none) {
            return "the record does not begin with the board's state";
        }
        // Tested ahead of the lost-record counts, so those must come before this state: below its
        // header, any line but another header is kept as state.
        if (section == after) {
            record.after.push_back(text);
            continue;
        }
        if (text.rfind("# sendbits-board lost ", 0) == 0) {
            std::string why = lostEvents(text);
            if (!why.empty()) {
                return why;
            }
            ++buffers;
            continue;
        }
        // The kernel's trace opens with its own comments.
        if (section == before && (text.empty() || text[0] != '#')) {
            record.before.push_back(text);
            continue;
        }
        // The first # line that is neither a header nor a count ends the state before the run;
        // from here on blank and # lines are skipped.
        section = trace;
        if (text.empty() || text[0] == '#') {
            continue;
        }
        TraceLine line;
        if (!readTraceLine(text, line)) {
            return "a line of the kernel's trace cannot be read: " + text;
        }
        if (line.event.rfind("tracing_mark_write: sendbits-board run ", 0) == 0) {
            // A negative time means a mark not yet seen, so the record must come in with both
            // negative. A repeated mark, or an end before the begin, is refused.
            if (record.begin < 0 && endsWith(line.event, " begin")) {
                record.begin = line.microseconds;
            } else if (record.begin >= 0 && record.end < 0 && endsWith(line.event, " end")) {
                record.end = line.microseconds;
            } else {
                return "a mark out of place: " + text;
            }
            continue;
        }
        // Lines outside the marks must still parse, but their events are dropped.
        if (record.begin >= 0 && record.end < 0) {
            record.events.push_back(line);
        }
    }
    if (input.bad()) {
        return "cannot be read to its end";
    }
    if (section != after) {
        return "no state after the run: cut short?";
    }
    if (record.begin < 0 || record.end < 0) {
        return "no begin or no end mark";
    }
    if (buffers == 0) {
        return "no trace buffer's count of lost records";
    }
    return "";
}
