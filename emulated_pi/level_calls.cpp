#include "level_calls.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "guest_record.h"
#include "wiring_pi_pins.h"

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

// One event of the trace: a level call of the kinds asked for, or a later
// event of a process that made some.
std::string takeEvent(const TraceLine& line, LevelCallKind kind, LevelCalls& levels, std::vector<std::size_t>& own)
{
    const bool ioctls = kind != LevelCallKind::digitalWrite;
    const bool digitalWrites = kind != LevelCallKind::ioctl;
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
    const bool made = levels.after.count(line.pid) != 0;
    bool& pending = levels.unreturned[line.pid];
    const auto noteAfter = [&] {
        if (made && levels.after[line.pid] < 0) {
            levels.after[line.pid] = line.microseconds;
        }
    };
    const auto take = [&](const LevelCall& levelCall) {
        levels.calls.push_back(levelCall);
        levels.after[line.pid] = -1;
        levels.last = line.pid;
    };
    if (ioctls && entry) {
        if (pending) {
            return "an ioctl entered before the last returned: " + line.event;
        }
        if (command == setValues) {
            own.push_back(levels.calls.size());
            take({line.microseconds, -1, -1, -1, line.pid});
            pending = true;
        } else if (command == setConfig) {
            noteAfter();
        }
    } else if (ioctls && line.event.rfind("sys_ioctl -> ", 0) == 0) {
        // Only the kept ioctls' entries are recorded, every ioctl's return.
        if (pending) {
            levels.calls[own.back()].returned = line.microseconds;
            pending = false;
        }
    } else if (digitalWrites && call) {
        take({line.microseconds, line.microseconds, static_cast<int>(pin), static_cast<int>(value), line.pid});
    } else if (line.event.rfind("sched_process_exit: ", 0) == 0) {
        noteAfter();
    }
    return "";
}

bool matches(const LevelWrite& write, const LevelCall& call)
{
    if (call.pin < 0) {
        return true;
    }
    return write.line >= 0 && (write.line == bcmLineOfPin(call.pin) || write.line == call.pin)
        && write.set == (call.value != 0);
}
}  // namespace

std::string readLevelCalls(std::istream& input, LevelCallKind kind, LevelCalls& levels)
{
    levels = LevelCalls{};
    GuestRecord record;
    std::string why = readGuestRecord(input, record);
    if (!why.empty()) {
        return why;
    }
    levels.begin = record.begin;
    levels.end = record.end;
    // Each process's level ioctls, for their returns.
    std::map<long long, std::vector<std::size_t>> own;
    for (const TraceLine& line : record.events) {
        std::string fault = takeEvent(line, kind, levels, own[line.pid]);
        if (!fault.empty()) {
            return fault;
        }
    }
    return "";
}

std::string matchLevelCalls(
    const std::vector<LevelWrite>& writes, const std::vector<LevelCall>& calls, std::vector<long>& callOf)
{
    callOf.assign(writes.size(), -1);
    if (calls.empty()) {
        return "the record has no level call";
    }
    if (calls.size() > writes.size()) {
        return "the record has " + std::to_string(calls.size()) + " level calls for " + std::to_string(writes.size())
            + " level writes";
    }
    // On two processors two processes' ioctls can overlap, and then which
    // write was whose is not known.
    std::map<long long, std::int64_t> returned;
    for (const LevelCall& call : calls) {
        for (const auto& [pid, until] : returned) {
            if (call.pin < 0 && pid != call.pid && until > call.called) {
                return "two processes' level ioctls overlap at " + std::to_string(call.called)
                    + " us, so which write was whose is not known";
            }
        }
        if (call.pin < 0) {
            returned[call.pid] = call.returned;
        }
    }
    const std::size_t skips = writes.size() - calls.size();
    // The presets of a few outputs; more is no run of these programs.
    if (skips > 64) {
        return std::to_string(skips) + " level writes without a call";
    }
    // ways[i][k]: how many matchings (0, 1, or 2 for more) take the writes
    // from i on to the end, k of those before i left without a call.
    const std::size_t width = skips + 1;
    std::vector<unsigned char> ways((writes.size() + 1) * width, 0);
    const auto at
        = [&](std::size_t write, std::size_t skipped) -> unsigned char& { return ways[write * width + skipped]; };
    at(writes.size(), skips) = 1;
    for (std::size_t write = writes.size(); write-- > 0;) {
        for (std::size_t skipped = 0; skipped <= skips && skipped <= write; ++skipped) {
            const std::size_t call = write - skipped;
            int count = 0;
            if (call < calls.size() && matches(writes[write], calls[call])) {
                count += at(write + 1, skipped);
            }
            if (skipped < skips && writes[write].presetsAnOutput) {
                count += at(write + 1, skipped + 1);
            }
            at(write, skipped) = static_cast<unsigned char>(count > 2 ? 2 : count);
        }
    }
    if (at(0, 0) == 0) {
        return "the record's " + std::to_string(calls.size()) + " level calls do not match the "
            + std::to_string(writes.size()) + " level writes in their order";
    }
    if (at(0, 0) > 1) {
        return "the record's level calls match the level writes in more than one way";
    }
    std::size_t skipped = 0;
    for (std::size_t write = 0; write < writes.size(); ++write) {
        const std::size_t call = write - skipped;
        if (call < calls.size() && matches(writes[write], calls[call]) && at(write + 1, skipped) != 0) {
            callOf[write] = static_cast<long>(call);
        } else {
            ++skipped;
        }
    }
    return "";
}
