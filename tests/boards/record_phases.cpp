#include "record_phases.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>

namespace {
constexpr long long setValues = 0xc010b40f;  // GPIO_V2_LINE_SET_VALUES_IOCTL
constexpr long long setConfig = 0xc110b40d;  // GPIO_V2_LINE_SET_CONFIG_IOCTL

struct TraceLine {
    long long pid = -1;
    std::int64_t microseconds = -1;
    std::string event;  // what follows the time: "sys_ioctl -> 0x0"
};

// The number at text[at] in that base, up to the first character that is
// none of its digits, or -1 where there is none.
long long numberAt(const std::string& text, std::size_t at, int base, std::size_t& end)
{
    if (at >= text.size() || std::isxdigit(static_cast<unsigned char>(text[at])) == 0) {
        return -1;
    }
    char* stop = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str() + at, &stop, base);
    end = static_cast<std::size_t>(stop - text.c_str());
    return errno == 0 && end > at ? value : -1;
}

// The number that follows "NAME" in text, or -1.
long long numberAfter(const std::string& text, const std::string& name, int base = 10)
{
    const std::size_t at = text.find(name);
    std::size_t end = 0;
    return at == std::string::npos ? -1 : numberAt(text, at + name.size(), base, end);
}

// A number that may have a minus sign; false where there is none.
bool signedAfter(const std::string& text, const std::string& name, long long& value)
{
    const std::size_t at = text.find(name);
    const bool minus = at != std::string::npos && text.compare(at + name.size(), 1, "-") == 0;
    std::size_t end = 0;
    const long long size = at == std::string::npos ? -1 : numberAt(text, at + name.size() + (minus ? 1 : 0), 10, end);
    value = minus ? -size : size;
    return size >= 0;
}

// "TASK-PID [CPU] FLAGS SECONDS.MICROS: EVENT": the task's name may hold
// anything, the rest cannot hold " [".
bool splitTraceLine(const std::string& text, TraceLine& line)
{
    for (std::size_t at = text.find(" ["); at != std::string::npos; at = text.find(" [", at + 1)) {
        const std::size_t dash = text.rfind('-', at);
        const std::size_t close = text.find("] ", at);
        const std::size_t time
            = close == std::string::npos ? close : text.find(' ', text.find_first_not_of(' ', close + 2));
        std::size_t end = 0;
        if (dash == std::string::npos || close == std::string::npos || close - at > 6 || time == std::string::npos) {
            continue;
        }
        line.pid = numberAt(text, dash + 1, 10, end);
        if (line.pid < 0 || text.find_first_not_of(' ', end) != at + 1) {
            continue;
        }
        const std::size_t first = text.find_first_not_of(' ', time);
        const long long seconds = numberAt(text, first, 10, end);
        std::size_t fractionEnd = 0;
        const long long fraction = seconds >= 0 && text[end] == '.' ? numberAt(text, end + 1, 10, fractionEnd) : -1;
        if (fraction < 0 || fractionEnd != end + 7 || text.compare(fractionEnd, 2, ": ") != 0) {
            continue;
        }
        line.microseconds = seconds * 1000000 + fraction;
        line.event = text.substr(fractionEnd + 2);
        return true;
    }
    return false;
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A process's calls, and what it did after its last.
struct Process {
    std::vector<LevelCall> calls;
    std::int64_t after = -1;  // its first event after its last level call
    bool pending = false;  // a level ioctl entered, not yet returned
};

// Why the counts of lost records say the trace is not whole, or "".
std::string lostRecords(const std::string& text)
{
    const long long overrun = numberAfter(text, " overrun: ");
    const long long commit = numberAfter(text, " commit overrun: ");
    const long long dropped = numberAfter(text, " dropped events: ");
    if (overrun < 0 || commit < 0 || dropped < 0) {
        return "a buffer's count of lost records cannot be read: " + text;
    }
    return overrun + commit + dropped == 0 ? "" : "the kernel's trace lost records: " + text;
}

// One event of the trace: a level call of the build's kind, or a later
// event of a process that made some.
std::string takeEvent(const TraceLine& line, bool cdev, std::map<long long, Process>& processes, long long& last)
{
    Process& process = processes[line.pid];
    const bool entry = line.event.rfind("sys_ioctl(", 0) == 0;
    const long long command = entry ? numberAfter(line.event, " cmd: ", 16) : -1;
    const bool call = line.event.rfind("digital_write: ", 0) == 0;
    const long long pin = call ? numberAfter(line.event, " pin=") : -1;
    long long value = 0;
    if (entry && command < 0) {
        return "an ioctl's entry cannot be read: " + line.event;
    }
    if (call && (pin < 0 || !signedAfter(line.event, " value=", value))) {
        return "a call of digitalWrite cannot be read: " + line.event;
    }
    if (cdev && entry) {
        if (process.pending) {
            return "an ioctl entered before the last returned: " + line.event;
        }
        if (command == setValues) {
            process.calls.push_back({line.microseconds, -1, -1, -1});
            process.pending = true;
            process.after = -1;
            last = line.pid;
        } else if (command == setConfig && !process.calls.empty() && process.after < 0) {
            process.after = line.microseconds;
        }
    } else if (cdev && line.event.rfind("sys_ioctl -> ", 0) == 0) {
        // Only the kept ioctls' entries are recorded, every ioctl's return.
        if (process.pending) {
            process.calls.back().returned = line.microseconds;
            process.pending = false;
        }
    } else if (!cdev && call) {
        process.calls.push_back({line.microseconds, line.microseconds, static_cast<int>(pin), static_cast<int>(value)});
        process.after = -1;
        last = line.pid;
    } else if (line.event.rfind("sched_process_exit: ", 0) == 0) {
        if (!process.calls.empty() && process.after < 0) {
            process.after = line.microseconds;
        }
    }
    return "";
}
}  // namespace

RecordedLevels recordedLevels(const std::string& record, bool cdev)
{
    RecordedLevels levels;
    std::istringstream input(record);
    std::string text;
    std::map<long long, Process> processes;
    long long last = -1;
    std::int64_t begin = -1;
    std::int64_t end = -1;
    int buffers = 0;
    bool after = false;
    while (std::getline(input, text)) {
        if (text == "# sendbits-board state after") {
            after = true;
            break;
        }
        if (text.rfind("# sendbits-board lost ", 0) == 0) {
            levels.fault = lostRecords(text);
            if (!levels.fault.empty()) {
                return levels;
            }
            ++buffers;
            continue;
        }
        if (text.empty() || text[0] == '#') {
            continue;
        }
        TraceLine line;
        if (!splitTraceLine(text, line)) {
            levels.fault = "a line of the kernel's trace cannot be read: " + text;
            return levels;
        }
        if (line.event.rfind("tracing_mark_write: sendbits-board run ", 0) == 0) {
            if (begin < 0 && endsWith(line.event, " begin")) {
                begin = line.microseconds;
            } else if (begin >= 0 && end < 0 && endsWith(line.event, " end")) {
                end = line.microseconds;
            } else {
                levels.fault = "a mark out of place: " + text;
                return levels;
            }
            continue;
        }
        // What a line left running after its end mark is no run's.
        if (begin < 0 || end >= 0) {
            continue;
        }
        levels.fault = takeEvent(line, cdev, processes, last);
        if (!levels.fault.empty()) {
            return levels;
        }
    }
    if (!after || buffers == 0) {
        levels.fault = "cut short: no count of lost records or no state after the run";
    } else if (begin < 0 || end < 0) {
        levels.fault = "no begin or no end mark";
    } else if (last >= 0 && processes[last].pending) {
        levels.fault = "the last level ioctl did not return before the run's end";
    }
    if (!levels.fault.empty() || last < 0) {
        return levels;
    }
    const Process& process = processes[last];
    levels.calls = process.calls;
    levels.quietUntil = process.after >= 0 ? process.after : end;
    return levels;
}

// The Pi Zero's trace has the chip's writes on the system timer's
// microseconds: a write costs wiringPi a fraction of a microsecond and the
// character device about one, so the median is 24 or 25. On the Pi 3 and
// Pi 4, measured on the deterministic clock (bench/README.md): from one
// level ioctl's return to the next one's entry 25 or 26 (the return to the
// program and the next entry, outside the two events, cost at least 1 us);
// from one digitalWrite's entry to the next 27 in all but a few, once 26
// (the write and the uprobe's trap and single step: 3 us). A wait of 23 us
// falls under the least phase of the one, the least median of the other.
// Their first wait is some 15 us longer, in both builds and every run: it
// takes one or two page faults, on shared libraries' pages the run had not
// touched yet (a kprobe on handle_mm_fault showed them).
PhaseBounds phaseBounds(const std::string& board, bool cdev)
{
    if (board == "pizero") {
        return cdev ? PhaseBounds{24, 24, 25, 30, 0} : PhaseBounds{24, 24, 24, 30, 0};
    }
    return cdev ? PhaseBounds{25, 25, 26, 31, 1} : PhaseBounds{26, 27, 27, 32, 1};
}
