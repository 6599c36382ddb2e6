// Turns QEMU's trace of an emulated Pi into what each run of the guest did to
// the chip's GPIO block: the registers it wrote, and the levels of the lines
// it drove as a Value Change Dump.
//
// Usage: gpio_registers_to_vcd TRACE FOLDER RUNS [GPIO_BLOCK CHIP [TIMING]]
// GPIO_BLOCK is the address of the board's GPIO block, its UART's 0x1000
// above it, CHIP the chip's name and TIMING its timing, as the board table
// gives them (emulated_pi/boards.txt; the Pi Zero's BCM2835 at 0x20200000,
// timed by its system timer, unless given; the BCM2711's 58 lines are the
// most): `timer`, the trace's readings of the system timer, or else the
// record of each run where there is one.
// TRACE holds the event memory_region_ops_write, and on the Pi Zero
// bcm2835_systmr_read. The guest's console (the PL011's data register, in
// the same trace) marks each run with `@@run N begin@@` and `@@run N end S@@`,
// and the end of them all with `@@done RUNS@@`; for each N from 1 to RUNS
// this writes FOLDER/run-N.writes, FOLDER/run-N.vcd and FOLDER/run-N.state
// (the guest microseconds of the run's begin and end, and the function and
// latch each line it touched had at its begin). A trace that does not hold
// exactly those runs, each begun once and ended, in order, and then the
// done line, which counts them, is refused with status 1: nothing is made of
// a trace cut short, or of one whose done line comes early or disagrees.
//
// Time is the guest's own: on the Pi Zero the system timer's counter (1 MHz,
// its low 32 bits, unwrapped), as the guest next read it after the write; a
// reading below the one before is the counter's wrap only from the top
// quarter of its range into the bottom one, and any other step back refuses
// the trace, whose times would be 71 minutes out. A
// frame's every write is followed by a wait that reads it at once, so that
// is the microsecond of the write. The .writes files give it as it is; the
// VCD counts nanoseconds from the run's begin line, and places writes within
// one microsecond 1 ns apart, in their order. The 64-bit boards' kernels and
// waits read the processor's own counter, which leaves no trace: there a
// run's times come from FOLDER/run-N.record, the guest's record of the calls
// that set the levels (level_calls.h), in its CLOCK_MONOTONIC from the
// record's begin mark: each level write at its call's entry, any other
// write at the next call's, or at the end mark. A run with no record, or
// one whose calls do not match its writes one for one, has every time 0:
// the VCD has the writes in their order, 1 ns apart, and says so in its
// header, as every VCD says what its times are.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "level_calls.h"
#include "line_vcd.h"

namespace {
// The most lines of any of the chips: the BCM2711's.
constexpr int lineCount = 58;

struct Board {
    const char* chip = "BCM2835";
    std::uint64_t gpioBase = 0x20200000;
    std::uint64_t uartData = 0x20201000;
    bool timer = true;  // timed by the trace's readings of the system timer
};
Board board;

std::string registerName(std::uint64_t offset)
{
    static const char* const names[]
        = {"GPFSEL0", "GPFSEL1", "GPFSEL2", "GPFSEL3", "GPFSEL4", "GPFSEL5", nullptr, "GPSET0", "GPSET1", nullptr,
            "GPCLR0", "GPCLR1", nullptr, "GPLEV0", "GPLEV1", nullptr, "GPEDS0", "GPEDS1", nullptr, "GPREN0", "GPREN1",
            nullptr, "GPFEN0", "GPFEN1", nullptr, "GPHEN0", "GPHEN1", nullptr, "GPLEN0", "GPLEN1", nullptr, "GPAREN0",
            "GPAREN1", nullptr, "GPAFEN0", "GPAFEN1", nullptr, "GPPUD", "GPPUDCLK0", "GPPUDCLK1"};
    const std::uint64_t index = offset / 4;
    if (offset % 4 == 0 && index < sizeof names / sizeof names[0] && names[index] != nullptr) {
        return names[index];
    }
    char text[24];
    std::snprintf(text, sizeof text, "0x%02" PRIx64, offset);
    return text;
}

struct Chip {
    std::array<int, lineCount> function{};  // 0 input, 1 output, else an alternate function
    std::array<bool, lineCount> latch{};

    char level(int line) const
    {
        if (function[line] == 1) {
            return latch[line] ? '1' : '0';
        }
        return function[line] == 0 ? 'z' : 'x';
    }
};

// A write of the run, and the change of a line that it made.
struct RunWrite {
    std::uint64_t offset;
    std::uint64_t value;
    std::int64_t microseconds;  // the Pi Zero's; 0 on the other boards
};
struct RunChange {
    std::size_t write;
    int line;
    char level;
};

struct Run {
    int number = 0;
    std::int64_t begin = 0;  // us
    std::vector<RunWrite> writes;
    std::vector<LevelWrite> levels;
    std::vector<std::size_t> levelWrite;  // each level write's index in writes
    std::array<long, lineCount> lastLevel{};  // each line's last level write since its function's
    std::array<char, lineCount> initial{};
    Chip atBegin;
    std::set<int> touched;
    std::vector<RunChange> changes;
};

// When each write of a run was, in the guest's microseconds, and what the
// times mean, for the VCD's header.
struct RunTimes {
    std::vector<std::int64_t> microseconds;
    std::int64_t begin = 0;
    std::int64_t end = 0;
    std::string meaning;
};

const char* const sameMicrosecond = "; writes within one microsecond are 1 ns apart, in their order";

// On the Pi 3 and Pi 4, from the guest's record of the calls that set the
// levels: each level write at its call's entry, any other write at the next
// call's, or at the run's end mark after the last. Without a record that
// matches the writes call for call, the writes keep their order alone.
RunTimes timesFromRecord(const Run& run, const std::string& path)
{
    RunTimes times;
    times.microseconds.assign(run.writes.size(), 0);
    const auto orderOnly = [&](const std::string& why) {
        times.meaning = "order only, not the guest's time: " + why + "; the writes are 1 ns apart, in their order";
        return times;
    };
    std::ifstream input(path);
    if (!input) {
        return orderOnly("no record of the guest's level calls");
    }
    LevelCalls levels;
    std::string why = readLevelCalls(input, LevelCallKind::both, levels);
    if (!why.empty()) {
        return orderOnly("the guest's record cannot be read (" + why + ")");
    }
    for (const auto& [pid, unreturned] : levels.unreturned) {
        if (unreturned) {
            why = "a level ioctl of process " + std::to_string(pid) + " has no return before the end mark";
        }
    }
    std::vector<long> callOf;
    if (why.empty()) {
        why = matchLevelCalls(run.levels, levels.calls, callOf);
    }
    if (!why.empty()) {
        return orderOnly(why);
    }
    std::vector<long> callOfWrite(run.writes.size(), -1);
    for (std::size_t level = 0; level < run.levels.size(); ++level) {
        callOfWrite[run.levelWrite[level]] = callOf[level];
    }
    std::int64_t next = levels.end;
    for (std::size_t index = run.writes.size(); index-- > 0;) {
        if (callOfWrite[index] >= 0) {
            next = levels.calls[static_cast<std::size_t>(callOfWrite[index])].called;
        }
        times.microseconds[index] = next;
    }
    times.begin = levels.begin;
    times.end = levels.end;
    times.meaning = "the guest's CLOCK_MONOTONIC in its record of the calls that set the levels: each level write at "
                    "its call's entry (GPIO_V2_LINE_SET_VALUES_IOCTL or digitalWrite), any other write at the next "
                    "call's, after the last at the run's end"
        + std::string(sameMicrosecond);
    return times;
}

bool writeVcd(const std::string& path, const Run& run, const RunTimes& times)
{
    std::vector<std::int64_t> at(run.writes.size());
    std::int64_t same = 0;
    for (std::size_t index = 0; index < run.writes.size(); ++index) {
        same = index > 0 && times.microseconds[index] == times.microseconds[index - 1] ? same + 1 : 0;
        at[index] = (times.microseconds[index] - times.begin) * 1000 + same;
    }
    std::vector<LineChange> changes(run.changes.size());
    std::transform(run.changes.begin(), run.changes.end(), changes.begin(), [&at](const RunChange& change) {
        return LineChange{at[change.write], change.line, change.level};
    });
    std::map<int, char> initial;
    for (const int line : run.touched) {
        initial[line] = run.initial[line];
    }
    return writeLineVcd(path, std::string("an emulated Pi, from the ") + board.chip + "'s registers", times.meaning,
        initial, changes, (times.end - times.begin) * 1000);
}

bool field(const std::string& line, const char* name, std::uint64_t& value)
{
    const std::size_t at = line.find(name);
    if (at == std::string::npos) {
        return false;
    }
    value = std::strtoull(line.c_str() + at + std::strlen(name), nullptr, 0);
    return true;
}

// Whether text holds word at at, then a decimal number that fits an int;
// at moves past the two.
bool readNumber(const std::string& text, std::size_t& at, const std::string& word, int& number)
{
    if (text.compare(at, word.size(), word) != 0) {
        return false;
    }
    const char* digits = text.c_str() + at + word.size();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(digits, &end, 10);
    if (end == digits || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        return false;
    }
    number = static_cast<int>(value);
    at = static_cast<std::size_t>(end - text.c_str());
    return true;
}
// The chip as the runs left it, and the run under way.
struct Replay {
    std::string folder;
    Chip chip;
    Run run;
    int runs = 0;

    void write(std::uint64_t offset, std::uint64_t value, std::int64_t microseconds)
    {
        const Chip was = chip;
        // Between runs only the chip's state is kept.
        const bool inRun = run.number != 0;
        const std::size_t index = run.writes.size();
        auto note = [&](int line) {
            if (!inRun) {
                return;
            }
            run.touched.insert(line);
            if (chip.level(line) != was.level(line)) {
                run.changes.push_back({index, line, chip.level(line)});
            }
        };
        if (offset <= 0x14) {
            for (int slot = 0; slot < 10; ++slot) {
                const int line = static_cast<int>(offset / 4) * 10 + slot;
                const int function = static_cast<int>((value >> (3 * slot)) & 7);
                if (line >= lineCount) {
                    continue;
                }
                if (inRun && function == 1 && chip.function[line] != 1 && run.lastLevel[line] >= 0) {
                    run.levels[static_cast<std::size_t>(run.lastLevel[line])].presetsAnOutput = true;
                }
                run.lastLevel[line] = -1;
                if (function != chip.function[line]) {
                    chip.function[line] = function;
                    note(line);
                }
            }
        } else if (offset == 0x1c || offset == 0x20 || offset == 0x28 || offset == 0x2c) {
            const int first = offset == 0x1c || offset == 0x28 ? 0 : 32;
            LevelWrite level;
            level.set = offset <= 0x20;
            for (int bit = 0; bit < 32 && first + bit < lineCount; ++bit) {
                if (((value >> bit) & 1) != 0) {
                    chip.latch[first + bit] = level.set;
                    level.line = level.line == -1 && value == (std::uint64_t{1} << bit) ? first + bit : -1;
                    run.lastLevel[first + bit] = static_cast<long>(run.levels.size());
                    note(first + bit);
                }
            }
            if (inRun) {
                run.levels.push_back(level);
                run.levelWrite.push_back(index);
            }
        }
        if (inRun) {
            run.writes.push_back({offset, value, microseconds});
        }
    }

    void begin(int number, std::int64_t microseconds)
    {
        run = Run{};
        run.number = number;
        run.begin = microseconds;
        run.lastLevel.fill(-1);
        for (int line = 0; line < lineCount; ++line) {
            run.initial[line] = chip.level(line);
        }
        run.atBegin = chip;
    }

    bool end(std::int64_t microseconds)
    {
        const std::string stem = folder + "/run-" + std::to_string(run.number);
        RunTimes times;
        if (board.timer) {
            for (const RunWrite& written : run.writes) {
                times.microseconds.push_back(written.microseconds);
            }
            times.begin = run.begin;
            times.end = microseconds;
            times.meaning = "the guest's system timer: each write at the guest's next reading of it"
                + std::string(sameMicrosecond);
        } else {
            times = timesFromRecord(run, stem + ".record");
        }
        std::ofstream writes(stem + ".writes");
        for (std::size_t index = 0; index < run.writes.size(); ++index) {
            char text[64];
            std::snprintf(text, sizeof text, "%" PRId64 " %s 0x%08" PRIx64, times.microseconds[index],
                registerName(run.writes[index].offset).c_str(), run.writes[index].value);
            writes << text << '\n';
        }
        std::ofstream state(stem + ".state");
        state << "begin " << times.begin << "\nend " << times.end << '\n';
        for (const int line : run.touched) {
            state << "line " << line << " function " << run.atBegin.function[line] << " latch "
                  << (run.atBegin.latch[line] ? 1 : 0) << '\n';
        }
        const bool written
            = static_cast<bool>(writes) && static_cast<bool>(state) && writeVcd(stem + ".vcd", run, times);
        run = Run{};
        ++runs;
        return written;
    }
};
}  // namespace

int main(int argc, char* argv[])
{
    char* end = nullptr;
    const long expected = argc == 4 || argc == 6 || argc == 7 ? std::strtol(argv[3], &end, 10) : -1;
    bool known = expected >= 0 && *argv[3] != '\0' && *end == '\0';
    if (known && argc >= 6) {
        board.gpioBase = std::strtoull(argv[4], &end, 16);
        board.uartData = board.gpioBase + 0x1000;
        board.chip = argv[5];
        board.timer = argc == 7 && std::strcmp(argv[6], "timer") == 0;
        known = *argv[4] != '\0' && *end == '\0' && board.gpioBase % 0x1000 == 0 && *board.chip != '\0';
    }
    if (!known) {
        std::cerr << "usage: gpio_registers_to_vcd TRACE FOLDER RUNS [GPIO_BLOCK CHIP [TIMING]]\n";
        return 2;
    }
    std::ifstream trace(argv[1]);
    if (!trace) {
        std::cerr << "gpio_registers_to_vcd: cannot read " << argv[1] << '\n';
        return 1;
    }
    Replay replay;
    replay.folder = argv[2];
    const auto refuse = [&](const std::string& why) {
        std::cerr << "gpio_registers_to_vcd: " << argv[1] << ": " << why << '\n';
        return 1;
    };
    // A write takes the time of the guest's next reading of the clock: every
    // write of a frame is followed by a wait, which reads it first thing.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pending;
    std::int64_t microseconds = 0;
    std::uint64_t lastReading = 0;
    std::int64_t wraps = 0;
    constexpr std::uint64_t quarter = std::uint64_t{1} << 30;
    const auto catchUp = [&] {
        for (const auto& [offset, value] : pending) {
            replay.write(offset, value, microseconds);
        }
        pending.clear();
    };
    std::string console;
    std::string text;
    long done = -1;
    while (std::getline(trace, text)) {
        std::uint64_t address = 0;
        std::uint64_t value = 0;
        if (text.find("bcm2835_systmr_read") != std::string::npos) {
            std::uint64_t offset = 0;
            if (field(text, "offset ", offset) && offset == 4 && field(text, "data ", value)) {
                // The counter's low word wraps after 71 minutes of guest time.
                value &= 0xffffffffU;
                if (value < lastReading) {
                    if (lastReading < 3 * quarter || value >= quarter) {
                        char reason[96];
                        std::snprintf(reason, sizeof reason,
                            "the guest's timer goes back from 0x%08" PRIx64 " to 0x%08" PRIx64 ", which is no wrap",
                            lastReading, value);
                        return refuse(reason);
                    }
                    ++wraps;
                }
                lastReading = value;
                microseconds = static_cast<std::int64_t>(value) + (wraps << 32);
                catchUp();
            }
            continue;
        }
        if (text.find("memory_region_ops_write") == std::string::npos || !field(text, "addr ", address)
            || !field(text, "value ", value)) {
            continue;
        }
        if (address >= board.gpioBase && address < board.gpioBase + 0x1000) {
            pending.emplace_back(address - board.gpioBase, value);
            continue;
        }
        if (address != board.uartData) {
            continue;
        }
        const char byte = static_cast<char>(value & 0xff);
        if (byte != '\n') {
            console.push_back(byte);
            continue;
        }
        catchUp();
        int number = 0;
        int status = 0;
        std::size_t begun = 0;
        std::size_t ended = 0;
        std::size_t counted = 0;
        if (readNumber(console, begun, "@@run ", number) && console.compare(begun, 8, " begin@@") == 0) {
            if (done >= 0) {
                return refuse("run " + std::to_string(number) + " begins after the done line");
            }
            if (replay.run.number != 0) {
                return refuse("run " + std::to_string(number) + " begins before run "
                    + std::to_string(replay.run.number) + " ended");
            }
            if (number != replay.runs + 1) {
                return refuse("run " + std::to_string(number) + " begins after run " + std::to_string(replay.runs));
            }
            replay.begin(number, microseconds);
        } else if (readNumber(console, ended, "@@run ", number) && readNumber(console, ended, " end ", status)
            && console.compare(ended, 2, "@@") == 0) {
            if (number != replay.run.number) {
                return refuse("run " + std::to_string(number) + " ends, but it has not begun");
            }
            if (!replay.end(microseconds)) {
                std::cerr << "gpio_registers_to_vcd: cannot write " << replay.folder << "/run-" << number << ".*\n";
                return 1;
            }
        } else if (readNumber(console, counted, "@@done ", number) && console.compare(counted, 2, "@@") == 0) {
            if (done >= 0 && number != done) {
                return refuse(
                    "two done lines disagree: " + std::to_string(done) + " runs, then " + std::to_string(number));
            }
            if (replay.run.number != 0) {
                return refuse("the done line comes while run " + std::to_string(replay.run.number) + " is under way");
            }
            if (number != replay.runs) {
                return refuse("the done line counts " + std::to_string(number) + " runs, after "
                    + std::to_string(replay.runs) + " whole ones");
            }
            done = number;
        }
        console.clear();
    }
    if (trace.bad()) {
        return refuse("cannot be read to its end");
    }
    if (replay.run.number != 0) {
        return refuse("run " + std::to_string(replay.run.number) + " has no end");
    }
    if (replay.runs != expected || done != expected) {
        return refuse("holds " + std::to_string(replay.runs) + " whole runs of " + std::to_string(expected)
            + (done < 0 ? ", and no end of them all: cut short?" : ""));
    }
    std::cout << replay.runs << " runs\n";
    return 0;
}
