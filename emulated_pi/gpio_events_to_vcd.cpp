// Turns what the guest recorded of each run on a simulated chip (the Pi 5's,
// on the emulated Pi 4) into what the run did to the chip's lines: its
// changes, as the kernel's gpio_value and gpio_direction events give them,
// and the levels of the lines it drove as a Value Change Dump.
//
// Usage: gpio_events_to_vcd FOLDER RUNS
// For each N from 1 to RUNS, FOLDER/run-N.record (emulated_pi/init's record
// of a line: the chip's state before it, the kernel's trace from the line's
// begin mark to its end mark, each trace buffer's count of lost records,
// and the chip's state after it) gives FOLDER/run-N.writes, run-N.vcd and
// run-N.state. A record that is not whole (a state or a mark missing or
// twice, a state short of a line, no buffer's count) or that lost a record
// of the kernel's is refused with status 1, naming the run, and nothing is
// written for it or for any run after it.
//
// Time is the guest's CLOCK_MONOTONIC, in the trace's microseconds. A
// .writes line is the microsecond, then what the kernel did to a line:
// `set L V` and `get L V` (its value written, or read), `out L` and `in L`
// (its direction; `out L error E` where the driver refused it). The VCD
// counts nanoseconds from the begin mark, and places events within one
// microsecond 1 ns apart, in their order. The .state holds the begin and end
// marks' microseconds, then `line L direction D level V` as the run found
// each line it changed (D: 1 for an output; V: the level the simulator held
// there, which a read gives), and `after L direction D level V used U` as it
// left them (U: 1 while someone still holds the line).
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "guest_record.h"
#include "line_vcd.h"

namespace {
constexpr int lineCount = 54;

struct LineState {
    int direction = -1;  // 1 output, 0 input; -1 not stated
    int level = 0;
    int used = 0;
};
using ChipState = std::array<LineState, lineCount>;

struct Event {
    std::int64_t microseconds;
    std::string kind;  // set, get, out, in
    int line;
    int value;  // the level, or the driver's error
};

struct Record {
    long base = -1;
    ChipState before;
    ChipState after;
    std::int64_t begin = -1;
    std::int64_t end = -1;
    std::vector<Event> events;
};

std::vector<std::string> wordsOf(const std::string& text)
{
    std::istringstream fields(text);
    std::vector<std::string> words;
    std::string word;
    while (fields >> word) {
        words.push_back(word);
    }
    return words;
}

// A whole word of decimal digits, a minus sign before them or not.
bool integerOf(const std::string& word, long long& value)
{
    const std::size_t digits = word.rfind('-', 0) == 0 ? 1 : 0;
    if (word.size() == digits || word.size() > 18
        || word.find_first_not_of("0123456789", digits) != std::string::npos) {
        return false;
    }
    value = std::stoll(word);
    return true;
}

bool readState(const std::string& text, const char* word, ChipState& state, int& count)
{
    std::istringstream fields(text);
    std::string first;
    std::string direction;
    std::string level;
    std::string used;
    int line = -1;
    LineState read;
    if (!(fields >> first >> line >> direction >> read.direction >> level >> read.level >> used >> read.used)
        || first != word || direction != "direction" || level != "level" || used != "used" || line < 0
        || line >= lineCount || state[line].direction >= 0) {
        return false;
    }
    state[line] = read;
    ++count;
    return true;
}

// The chip's state as a state section gives it: its label, base and size,
// then each line's.
std::string readChipState(const std::vector<std::string>& lines, long& base, ChipState& state)
{
    int count = 0;
    for (const std::string& text : lines) {
        if (text.rfind("chip ", 0) == 0) {
            const std::vector<std::string> words = wordsOf(text);
            long long read = -1;
            long long size = 0;
            if (words.size() != 6 || words[1] != "pinctrl-rp1" || words[2] != "base" || !integerOf(words[3], read)
                || words[4] != "lines" || !integerOf(words[5], size) || size != lineCount
                || (base >= 0 && base != read)) {
                return "not the chip of 54 lines labelled pinctrl-rp1: " + text;
            }
            base = static_cast<long>(read);
        } else if (!readState(text, "line", state, count)) {
            return "a state's line cannot be read: " + text;
        }
    }
    return count == lineCount ? "" : "a state short of the chip's 54 lines";
}

// Why the record cannot be read, or "" once it is.
std::string readRecord(std::istream& input, Record& record)
{
    GuestRecord guest;
    std::string why = readGuestRecord(input, guest);
    if (why.empty()) {
        why = readChipState(guest.before, record.base, record.before);
    }
    if (why.empty()) {
        why = readChipState(guest.after, record.base, record.after);
    }
    if (!why.empty()) {
        return why;
    }
    record.begin = guest.begin;
    record.end = guest.end;
    for (const TraceLine& line : guest.events) {
        const bool isValue = line.event.rfind("gpio_value: ", 0) == 0;
        if (!isValue && line.event.rfind("gpio_direction: ", 0) != 0) {
            continue;
        }
        // "409 set 1", "409 out (0)": the line's global number, what was
        // done, and the level or the driver's error.
        const std::vector<std::string> words = wordsOf(line.event.substr(line.event.find(':') + 1));
        long long number = -1;
        long long value = 0;
        const std::string& kind = words.size() == 3 ? words[1] : "";
        const bool known = isValue ? kind == "set" || kind == "get" : kind == "out" || kind == "in";
        const bool bracketed
            = words.size() == 3 && words[2].size() > 2 && words[2].front() == '(' && words[2].back() == ')';
        if (!known || !integerOf(words[0], number) || number < 0
            || !integerOf(isValue ? words[2]
                    : bracketed   ? words[2].substr(1, words[2].size() - 2)
                                  : "",
                value)) {
            return "an event cannot be read: " + line.event;
        }
        // Another chip's line: no part of the simulated one.
        const long long offset = number - record.base;
        if (offset >= 0 && offset < lineCount) {
            record.events.push_back({line.microseconds, kind, static_cast<int>(offset), static_cast<int>(value)});
        }
    }
    return "";
}

char levelOf(const LineState& state)
{
    return state.direction == 1 ? static_cast<char>('0' + state.level) : 'z';
}

bool writeRun(const std::string& stem, const Record& record)
{
    ChipState chip = record.before;
    std::set<int> touched;
    std::vector<LineChange> changes;
    std::ofstream writes(stem + ".writes");
    std::int64_t last = -1;
    std::int64_t same = 0;
    for (const Event& event : record.events) {
        same = event.microseconds == last ? same + 1 : 0;
        last = event.microseconds;
        const std::int64_t at = (event.microseconds - record.begin) * 1000 + same;
        LineState& line = chip[event.line];
        const char was = levelOf(line);
        writes << event.microseconds << ' ' << event.kind << ' ' << event.line;
        if (event.kind == "set" || event.kind == "get") {
            writes << ' ' << event.value;
        } else if (event.value != 0) {
            writes << " error " << event.value;
        }
        writes << '\n';
        if (event.kind == "get") {
            continue;
        }
        touched.insert(event.line);
        if (event.kind == "set") {
            line.level = event.value != 0 ? 1 : 0;
        } else if (event.value == 0) {
            line.direction = event.kind == "out" ? 1 : 0;
        }
        if (levelOf(line) != was) {
            changes.push_back({at, event.line, levelOf(line)});
        }
    }

    std::ofstream state(stem + ".state");
    state << "begin " << record.begin << "\nend " << record.end << '\n';
    for (const int line : touched) {
        state << "line " << line << " direction " << record.before[line].direction << " level "
              << record.before[line].level << '\n';
    }
    for (const int line : touched) {
        state << "after " << line << " direction " << record.after[line].direction << " level "
              << record.after[line].level << " used " << record.after[line].used << '\n';
    }

    std::map<int, char> initial;
    for (const int line : touched) {
        initial[line] = levelOf(record.before[line]);
    }
    const bool vcd = writeLineVcd(stem + ".vcd", "a simulated Pi 5 chip, from the kernel's events",
        "the guest's CLOCK_MONOTONIC, each change at the kernel's event of it; events within one microsecond are "
        "1 ns apart, in their order",
        initial, changes, (record.end - record.begin) * 1000);
    return static_cast<bool>(writes) && static_cast<bool>(state) && vcd;
}
}  // namespace

int main(int argc, char* argv[])
{
    char* end = nullptr;
    const long runs = argc == 3 ? std::strtol(argv[2], &end, 10) : -1;
    if (runs < 0 || *argv[2] == '\0' || *end != '\0') {
        std::cerr << "usage: gpio_events_to_vcd FOLDER RUNS\n";
        return 2;
    }
    const std::string folder = argv[1];
    for (long run = 1; run <= runs; ++run) {
        const std::string stem = folder + "/run-" + std::to_string(run);
        std::ifstream input(stem + ".record");
        if (!input) {
            std::cerr << "gpio_events_to_vcd: no record of run " << run << " (" << stem << ".record)\n";
            return 1;
        }
        Record record;
        const std::string why = readRecord(input, record);
        if (!why.empty()) {
            std::cerr << "gpio_events_to_vcd: " << stem << ".record: " << why << '\n';
            return 1;
        }
        if (!writeRun(stem, record)) {
            std::cerr << "gpio_events_to_vcd: cannot write " << stem << ".*\n";
            return 1;
        }
    }
    std::cout << runs << " runs\n";
    return 0;
}
