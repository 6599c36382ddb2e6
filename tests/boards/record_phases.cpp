#include "record_phases.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>

#include "guest_record.h"

namespace {
constexpr long long setValues = 0xc010b40f;  // GPIO_V2_LINE_SET_VALUES_IOCTL
constexpr long long setConfig = 0xc110b40d;  // GPIO_V2_LINE_SET_CONFIG_IOCTL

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

// A process's calls, and what it did after its last.
struct Process {
    std::vector<LevelCall> calls;
    std::int64_t after = -1;  // its first event after its last level call
    bool pending = false;  // a level ioctl entered, not yet returned
};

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
    GuestRecord guest;
    levels.fault = readGuestRecord(input, guest);
    if (!levels.fault.empty()) {
        return levels;
    }
    std::map<long long, Process> processes;
    long long last = -1;
    for (const TraceLine& line : guest.events) {
        levels.fault = takeEvent(line, cdev, processes, last);
        if (!levels.fault.empty()) {
            return levels;
        }
    }
    if (last < 0) {
        return levels;
    }
    const Process& process = processes[last];
    if (process.pending) {
        levels.fault = "the last level ioctl did not return before the run's end";
        return levels;
    }
    levels.calls = process.calls;
    levels.quietUntil = process.after >= 0 ? process.after : guest.end;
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
PhaseBounds phaseBounds(const std::string& timing, bool cdev)
{
    if (timing == "timer") {
        return cdev ? PhaseBounds{24, 24, 25, 30, 0} : PhaseBounds{24, 24, 24, 30, 0};
    }
    return cdev ? PhaseBounds{25, 25, 26, 31, 1} : PhaseBounds{26, 27, 27, 32, 1};
}
