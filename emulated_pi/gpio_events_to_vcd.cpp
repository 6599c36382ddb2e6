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
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "trace_line.h"
#include "wiring_pi_pins.h"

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
    int beforeLines = 0;
    int afterLines = 0;
    std::int64_t begin = -1;
    std::int64_t end = -1;
    int buffers = 0;
    std::vector<Event> events;
};

int wiringPiPinOf(int line)
{
    for (int pin = 0; bcmLineOfPin(pin) >= 0; ++pin) {
        if (bcmLineOfPin(pin) == line) {
            return pin;
        }
    }
    return -1;
}

std::string wireName(int line)
{
    std::string name = "bcm" + std::to_string(line);
    const int pin = wiringPiPinOf(line);
    return pin < 0 ? name : name + "_wpi" + std::to_string(pin);
}

// A line of the kernel's trace: the task's name, right-aligned in 16
// columns (a name is 15 bytes at most, whatever they are), '-', its pid
// left-aligned in 7, then " [CPU] FLAGS SECONDS.MICROSECONDS: event: " and
// the event's fields. Only that fixed layout tells the context from a
// name that looks like one.
// A line of the kernel's trace: its time, its event's name and the
// event's fields after it.
bool splitTraceLine(const std::string& text, std::int64_t& microseconds, std::string& event, std::string& rest)
{
    TraceLine line;
    if (!readTraceLine(text, line)) {
        return false;
    }
    const std::size_t colon = line.event.find(':');
    if (colon == 0 || colon == std::string::npos
        || line.event.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != colon) {
        return false;
    }
    microseconds = line.microseconds;
    event = line.event.substr(0, colon);
    rest = line.event.substr(colon + 1);
    return true;
}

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

// Why the record cannot be read, or "" once it is.
std::string readRecord(std::istream& input, Record& record)
{
    enum { none, before, trace, after } section = none;
    std::string text;
    bool beganOnce = false;
    bool endedOnce = false;
    while (std::getline(input, text)) {
        if (text == "# sendbits-board state before") {
            if (section != none) {
                return "a second state before the run";
            }
            section = before;
            continue;
        }
        if (text == "# sendbits-board state after") {
            if (section != trace) {
                return section == after ? "a second state after the run"
                                        : "a state after the run with no trace before it";
            }
            section = after;
            continue;
        }
        if (text.rfind("# sendbits-board lost ", 0) == 0) {
            const std::vector<std::string> words = wordsOf(text);
            long long overrun = 0;
            long long commit = 0;
            long long dropped = 0;
            if (words.size() != 12 || words[4] != "overrun:" || !integerOf(words[5], overrun) || words[7] != "overrun:"
                || !integerOf(words[8], commit) || words[10] != "events:" || !integerOf(words[11], dropped)) {
                return "a buffer's count of lost records cannot be read: " + text;
            }
            if (overrun != 0 || commit != 0 || dropped != 0) {
                return "the kernel's trace lost records: " + text.substr(17);
            }
            ++record.buffers;
            continue;
        }
        // The kernel's trace opens with its own comments.
        if (section == before && !text.empty() && text[0] == '#') {
            section = trace;
        }
        if (section == before || section == after) {
            if (text.rfind("chip ", 0) == 0) {
                const std::vector<std::string> words = wordsOf(text);
                long long base = -1;
                long long lines = 0;
                if (words.size() != 6 || words[1] != "pinctrl-rp1" || words[2] != "base" || !integerOf(words[3], base)
                    || words[4] != "lines" || !integerOf(words[5], lines) || lines != lineCount
                    || (record.base >= 0 && record.base != base)) {
                    return "not the chip of 54 lines labelled pinctrl-rp1: " + text;
                }
                record.base = static_cast<long>(base);
                continue;
            }
            const bool read = section == before ? readState(text, "line", record.before, record.beforeLines)
                                                : readState(text, "line", record.after, record.afterLines);
            if (!read) {
                return "a state's line cannot be read: " + text;
            }
            continue;
        }
        if (section == none) {
            return "the record does not begin with the chip's state";
        }
        section = trace;
        if (text.empty() || text[0] == '#') {
            continue;
        }
        std::int64_t microseconds = 0;
        std::string event;
        std::string rest;
        if (!splitTraceLine(text, microseconds, event, rest)) {
            return "a line of the kernel's trace cannot be read: " + text;
        }
        if (event == "tracing_mark_write") {
            if (rest.rfind(" sendbits-board run ", 0) != 0) {
                continue;  // a line's own mark
            }
            const bool begins = rest.size() > 6 && rest.compare(rest.size() - 6, 6, " begin") == 0;
            const bool ends = rest.size() > 4 && rest.compare(rest.size() - 4, 4, " end") == 0;
            if (begins && !beganOnce && record.events.empty()) {
                record.begin = microseconds;
                beganOnce = true;
            } else if (ends && beganOnce && !endedOnce) {
                record.end = microseconds;
                endedOnce = true;
            } else {
                return "a mark out of place: " + text;
            }
            continue;
        }
        if (event != "gpio_value" && event != "gpio_direction") {
            continue;
        }
        // " 409 set 1", " 409 out (0)": the line's global number, what was
        // done, and the level or the driver's error.
        const std::vector<std::string> words = wordsOf(rest);
        const bool isValue = event == "gpio_value";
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
            return "an event cannot be read: " + text;
        }
        const long long line = number - record.base;
        // Another chip's line, or an event from before the line began or
        // after it ended (a program the line left running): no run's.
        if (record.base < 0 || line < 0 || line >= lineCount || !beganOnce || endedOnce) {
            continue;
        }
        record.events.push_back({microseconds, kind, static_cast<int>(line), static_cast<int>(value)});
    }
    if (input.bad()) {
        return "cannot be read to its end";
    }
    if (section != after) {
        return "no state after the run: cut short?";
    }
    if (!beganOnce || !endedOnce) {
        return "no begin or no end mark";
    }
    if (record.beforeLines != lineCount || record.afterLines != lineCount) {
        return "a state short of the chip's 54 lines";
    }
    if (record.buffers == 0) {
        return "no trace buffer's count of lost records";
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
    struct Change {
        std::int64_t at;
        int line;
        char level;
    };
    std::vector<Change> changes;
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

    std::ofstream vcd(stem + ".vcd");
    vcd << "$comment GPIO lines of a simulated Pi 5 chip, from the kernel's events $end\n"
        << "$timescale 1ns $end\n$scope module gpio $end\n";
    auto code = [](int line) { return std::string(1, static_cast<char>('!' + line)); };
    for (const int line : touched) {
        vcd << "$var wire 1 " << code(line) << ' ' << wireName(line) << " $end\n";
    }
    vcd << "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (const int line : touched) {
        vcd << levelOf(record.before[line]) << code(line) << '\n';
    }
    vcd << "$end\n";
    std::int64_t at = 0;
    for (const Change& change : changes) {
        if (change.at != at) {
            at = change.at;
            vcd << '#' << at << '\n';
        }
        vcd << change.level << code(change.line) << '\n';
    }
    vcd << '#' << std::max((record.end - record.begin) * 1000, at + 1) << '\n';
    return static_cast<bool>(writes) && static_cast<bool>(state) && static_cast<bool>(vcd);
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
