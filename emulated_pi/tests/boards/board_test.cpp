// What one boot of an emulated board left (BOARD_RESULTS, made by
// boot.sh): each case's status and output, and the GPIO registers it wrote,
// read back as writes and as levels over time.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_cases.h"
#include "record_phases.h"
#include "test_support.h"
#include "vcd_reader.h"
#include "wiring_pi_numbering.h"

// The board whose boot this suite judges: each board's suite is a program
// of its own (CMakeLists.txt), whose tests are that board's cases.
extern const char* const suiteBoard;

namespace {
std::string results()
{
    const char* folder = std::getenv("BOARD_RESULTS");
    return folder != nullptr ? folder : "";
}

std::string board()
{
    return suiteBoard;
}

// The board the results are of, as the boot noted it.
std::string bootedBoard()
{
    std::istringstream versions(readFile(results() + "/versions"));
    std::string line;
    while (std::getline(versions, line)) {
        if (line.rfind("board ", 0) == 0) {
            return line.substr(6);
        }
    }
    return "";
}

// What times the writes (the board table's timing): the Pi Zero's guest
// reads its clock in every wait, so each write has its microsecond; on the
// Pi 3 and Pi 4 the writes have their order alone, and the guest's record
// times the calls that make them (record_phases.h); on the 32-bit boards
// nothing does.
bool timedByRecord()
{
    return boardFact(board(), "timing") == "record";
}

bool timed()
{
    return boardFact(board(), "timing") != "none";
}

// The Pi 5's chip is the kernel's GPIO simulator: what a run did to it is
// the kernel's own record of each line's changes, each with its time.
bool simulated()
{
    return boardFact(board(), "chip") == "simulated";
}

unsigned seed()
{
    return static_cast<unsigned>(std::strtoul(readFile(results() + "/seed").c_str(), nullptr, 10));
}

const std::vector<BoardCase>& cases()
{
    static const std::vector<BoardCase> all = boardCases(seed(), board());
    return all;
}

struct Write {
    std::int64_t microseconds;
    std::string target;  // "GPSET0 0x00020000"; on the simulated chip "set 17 1"
};

std::string runFile(std::size_t index, const std::string& suffix)
{
    return results() + "/run-" + std::to_string(index + 1) + "." + suffix;
}

std::vector<Write> writesOf(std::size_t index)
{
    std::vector<Write> writes;
    std::istringstream lines(readFile(runFile(index, "writes")));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t space = line.find(' ');
        writes.push_back(
            {std::strtoll(line.c_str(), nullptr, 10), space == std::string::npos ? "" : line.substr(space + 1)});
    }
    return writes;
}

// The chip as the run found it, and when it began and ended, in guest
// microseconds, as the converter noted them.
struct RunState {
    std::int64_t begin = -1;
    std::int64_t end = -1;
    // Of each line the run touched: its latch, or on the simulated chip the
    // level the simulator held there, which a read gives.
    std::map<int, int> latch;
    std::map<int, bool> usedAfter;  // the simulated chip's lines, as the run left them
};

RunState stateOf(std::size_t index)
{
    RunState state;
    std::istringstream lines(readFile(runFile(index, "state")));
    std::string word;
    while (lines >> word) {
        if (word == "begin") {
            lines >> state.begin;
        } else if (word == "end") {
            lines >> state.end;
        } else if (word == "line") {
            int line = 0;
            int function = 0;
            int latch = 0;
            lines >> line >> word >> function >> word >> latch;
            state.latch[line] = latch;
        } else if (word == "after") {
            int line = 0;
            int number = 0;
            int used = 0;
            lines >> line >> word >> number >> word >> number >> word >> used;
            state.usedAfter[line] = used != 0;
        }
    }
    return state;
}

std::string wireOf(int pin)
{
    return "bcm" + std::to_string(wiringPiLine(pin)) + "_wpi" + std::to_string(pin);
}

std::string bitOf(const char* bank, int line)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s%d 0x%08x", bank, line / 32, 1U << (line % 32));
    return text;
}

// The level writes a frame makes on the chip, in order: the opening clock
// low, the data level and the clock pulse of each digit, the closing low.
std::vector<std::string> frameWrites(int dataLine, int clockLine, const std::string& levels)
{
    std::vector<std::string> writes{bitOf("GPCLR", clockLine)};
    for (const char level : levels) {
        writes.push_back(bitOf(level == '0' ? "GPCLR" : "GPSET", dataLine));
        writes.push_back(bitOf("GPSET", clockLine));
        writes.push_back(bitOf("GPCLR", clockLine));
    }
    writes.push_back(bitOf("GPCLR", clockLine));
    return writes;
}

std::vector<Write> levelWrites(const std::vector<Write>& writes)
{
    std::vector<Write> levels;
    std::copy_if(writes.begin(), writes.end(), std::back_inserter(levels),
        [](const Write& write) { return write.target.rfind("GPSET", 0) == 0 || write.target.rfind("GPCLR", 0) == 0; });
    return levels;
}

// The character-device build finds its lines inputs (the kernel gives them
// back so) and makes each an output at the level it reads there: a line the
// chip shows undriven (z) starts at the level it is then driven to, which is
// no edge for the device.
Waveform drivenFromItsLevel(Waveform waveform)
{
    for (auto& [wire, initial] : waveform.initial) {
        const auto first = std::find_if(waveform.changes.begin(), waveform.changes.end(),
            [&wire = wire](const ValueChange& change) { return change.wire == wire; });
        if (initial == 'z' && first != waveform.changes.end()) {
            initial = first->value;
            waveform.changes.erase(first);
        }
    }
    return waveform;
}

// Each phase from one level call's return to the next one's entry (a
// write's own time, where the write is timed), its first two set up; the
// closing pause from the last to quietUntil. Little overshoot
// (record_phases.cpp gives the bounds); a few may be stretched, by another
// run at the same time or by the guest's own interrupts, which land where
// the seed's earlier frames put them, and on the 64-bit boards the first
// (record_phases.cpp says why). A frame of a digit or two has too few
// phases for a median (one of three, two stretched, has been seen): those
// have the stretched bound alone.
void expectPhases(
    const BoardCase& run, const std::vector<LevelCall>& times, std::int64_t quietUntil, const PhaseBounds& bounds)
{
    ASSERT_FALSE(times.empty()) << run.command;
    for (const std::string& fault : phaseFaults(times, quietUntil, bounds)) {
        ADD_FAILURE() << fault << ", in " << run.command;
    }
}

// On the Pi 3 and Pi 4 the waveform is on the guest's clock, from the
// record: each change of the frame's lines after its opening clock low at
// the microsecond of the call that made it, no change between, each phase
// at least 24 us. The VCD counts from the record's begin mark.
void expectWaveformOnTheRecordsClock(const BoardCase& run, const std::string& vcd, const std::vector<Write>& levels,
    const std::vector<LevelCall>& times, std::int64_t begin)
{
    ASSERT_NE(vcd.find("$comment time: the guest's CLOCK_MONOTONIC"), std::string::npos)
        << run.command << ": " << vcd.substr(0, vcd.find("$timescale"));
    const Waveform waveform = readVcd(vcd);
    const std::string data = wireOf(run.dataPin);
    const std::string clock = wireOf(run.clockPin);
    const auto microsecondOf = [begin](std::int64_t at) { return at / 1000 + begin; };
    const std::int64_t opening = times.front().called;
    std::map<std::string, char> level = waveform.initial;
    std::vector<std::string> shown;
    std::int64_t previous = -1;
    for (const ValueChange& change : waveform.changes) {
        if (change.wire != data && change.wire != clock) {
            continue;
        }
        const std::int64_t at = microsecondOf(change.at);
        if (at <= opening) {
            level[change.wire] = change.value;
        } else if (at <= times.back().called) {
            shown.push_back(std::to_string(at) + " " + change.wire + " " + change.value);
            if (previous >= 0) {
                EXPECT_GE(change.at - previous, 24'000) << "the phase before " << shown.back() << " in " << run.command;
            }
            previous = change.at;
        }
    }
    const int dataLine = wiringPiLine(run.dataPin);
    std::vector<std::string> expected;
    for (std::size_t write = 1; write < levels.size(); ++write) {
        const std::string& target = levels[write].target;
        const bool onData = target == bitOf("GPSET", dataLine) || target == bitOf("GPCLR", dataLine);
        const std::string& wire = onData ? data : clock;
        const char value = target.rfind("GPSET", 0) == 0 ? '1' : '0';
        if (level[wire] != value) {
            level[wire] = value;
            expected.push_back(std::to_string(times[write].called) + " " + wire + " " + value);
        }
    }
    EXPECT_EQ(shown, expected) << run.command;
}

std::string simulatedEvent(const char* kind, int line, int value = -1)
{
    return std::string(kind) + " " + std::to_string(line) + (value < 0 ? "" : " " + std::to_string(value));
}

// The level a read of the simulated chip's line gave, -1 where the event
// is no read of that line.
int readLevelOf(const Write& event, int line)
{
    const std::string read = simulatedEvent("get", line);
    if (event.target.size() == read.size() + 2 && event.target.compare(0, read.size(), read) == 0) {
        return event.target.back() - '0';
    }
    return -1;
}

// The kernel's record of a frame on the simulated chip, event for event:
// both lines read at once, each given its level and made an output (the
// data line at the level it read, the clock at the low the program wrote
// to it first), then the frame's own writes, and nothing after them; the
// lines let go when the run ends.
void expectSimulatedFrame(
    const BoardCase& run, const std::vector<Write>& writes, const RunState& state, const std::string& record)
{
    const int dataLine = wiringPiLine(run.dataPin);
    const int clockLine = wiringPiLine(run.clockPin);
    ASSERT_EQ(state.usedAfter.count(dataLine), 1U) << "the run made no change to the data line";
    ASSERT_EQ(state.usedAfter.count(clockLine), 1U) << "the run made no change to the clock line";
    // What the lines read, as the kernel recorded the reads: a line may
    // change between the state taken before the run and the run itself.
    ASSERT_GE(writes.size(), 2U) << run.command;
    const int found = readLevelOf(writes[0], dataLine);
    std::vector<std::string> expected{simulatedEvent("get", dataLine, found),
        simulatedEvent("get", clockLine, readLevelOf(writes[1], clockLine)), simulatedEvent("set", dataLine, found),
        simulatedEvent("out", dataLine), simulatedEvent("set", clockLine, 0), simulatedEvent("out", clockLine)};
    const std::size_t setUp = expected.size();
    expected.push_back(simulatedEvent("set", clockLine, 0));
    for (const char level : run.sampled) {
        expected.push_back(simulatedEvent("set", dataLine, level == '0' ? 0 : 1));
        expected.push_back(simulatedEvent("set", clockLine, 1));
        expected.push_back(simulatedEvent("set", clockLine, 0));
    }
    expected.push_back(simulatedEvent("set", clockLine, 0));
    std::vector<std::string> targets(writes.size());
    std::transform(writes.begin(), writes.end(), targets.begin(), [](const Write& write) { return write.target; });
    ASSERT_EQ(targets, expected) << run.command;
    EXPECT_FALSE(state.usedAfter.at(dataLine)) << "the data line is still held after the run";
    EXPECT_FALSE(state.usedAfter.at(clockLine)) << "the clock line is still held after the run";

    // Timed as on the Pi 4, whose kernel this is, from the record's level
    // ioctls; each level set the kernel records falls within its own.
    const RecordedLevels recorded = recordedLevels(record, true);
    ASSERT_EQ(recorded.fault, "");
    ASSERT_EQ(recorded.calls.size(), writes.size() - setUp) << "level ioctls recorded for " << run.command;
    for (std::size_t call = 0; call < recorded.calls.size(); ++call) {
        const std::int64_t set = writes[setUp + call].microseconds;
        EXPECT_TRUE(recorded.calls[call].called <= set && set <= recorded.calls[call].returned)
            << "set " << call << " at " << set << ", its ioctl from " << recorded.calls[call].called << " to "
            << recorded.calls[call].returned;
    }
    expectPhases(run, recorded.calls, recorded.quietUntil, phaseBounds(boardFact(board(), "timing"), true));
}

bool onBoard(const std::string& name)
{
    return std::any_of(cases().begin(), cases().end(), [&name](const BoardCase& run) { return run.name == name; });
}

std::size_t indexOf(const std::string& name)
{
    for (std::size_t index = 0; index < cases().size(); ++index) {
        if (cases()[index].name == name) {
            return index;
        }
    }
    ADD_FAILURE() << "no case " << name;
    return 0;
}

class Boards : public testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(results().empty()) << "BOARD_RESULTS is not set";
        ASSERT_EQ(bootedBoard(), board()) << "the results in " << results() << " are another board's";
        const std::string first = cases().front().command + "\n";
        ASSERT_EQ(readFile(results() + "/commands").substr(0, first.size()), first) << "no results in " << results();
    }
};

TEST_P(Boards, leaves_the_status_output_and_registers_it_must)
{
    const std::size_t index = GetParam();
    const BoardCase& run = cases()[index];
    if (!run.follows.empty()) {
        const std::size_t before = indexOf(run.follows);
        EXPECT_EQ(readFile(runFile(before, "status")), std::to_string(cases()[before].status) + "\n")
            << "this case starts from what " << run.follows << " left, which did not end as it must";
    }
    std::string status = readFile(runFile(index, "status"));
    EXPECT_EQ(status, std::to_string(run.status) + "\n") << run.command;
    EXPECT_EQ(readFile(runFile(index, "stdout")), run.standardOutput) << run.command;
    const std::string error = readFile(runFile(index, "stderr"));
    if (run.errorStartsSo) {
        EXPECT_EQ(error.substr(0, run.standardError.size()), run.standardError) << run.command;
    } else {
        EXPECT_EQ(error, run.standardError) << run.command;
    }
    // The runner's note on a frame asked for that drove no line, and on no
    // other line.
    const std::string note = readFile(runFile(index, "note"));
    if (run.noted) {
        EXPECT_EQ(note.rfind("asked for a frame (", 0), 0U) << run.command << ": note \"" << note << '"';
    } else {
        EXPECT_EQ(note, "") << run.command;
    }
    const std::vector<Write> writes = writesOf(index);
    if (run.writesNothing) {
        EXPECT_TRUE(writes.empty()) << run.command << ": first write " << writes.front().target;
    }
    for (const SampledFrame& other : run.alsoSampled) {
        const Waveform mixed = readVcd(readFile(runFile(index, "vcd")));
        EXPECT_EQ(decodeBits(mixed, wireOf(other.dataPin), wireOf(other.clockPin)), other.bits) << run.command;
    }
    if (run.dataPin < 0) {
        return;
    }

    Waveform waveform = readVcd(readFile(runFile(index, "vcd")));
    if (run.cdev) {
        waveform = drivenFromItsLevel(waveform);
    }
    EXPECT_EQ(decodeBits(waveform, wireOf(run.dataPin), wireOf(run.clockPin)), run.sampled) << run.command;
    if (simulated()) {
        expectSimulatedFrame(run, writes, stateOf(index), readFile(runFile(index, "record")));
        return;
    }

    // The chip sees the frame write for write: both lines made outputs,
    // then only their set and clear registers, each phase at least 24 us
    // on the guest's clock. The kernel's driver writes more of its own: each
    // line's function as it takes it (more than once for a line the device
    // tree gave another function), the level the line read before it makes
    // it an output, and on release the lines made inputs again.
    const int dataLine = wiringPiLine(run.dataPin);
    const int clockLine = wiringPiLine(run.clockPin);
    // Both builds hold their lines through the kernel, which here gives
    // them back as inputs when the run ends.
    std::vector<Write> frame = writes;
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(frame.back().target.substr(0, 6), "GPFSEL") << "the lines were not given back as inputs";
    while (!frame.empty() && frame.back().target.rfind("GPFSEL", 0) == 0) {
        frame.pop_back();
    }
    // The frame's own writes end the run; what comes before them sets up.
    const std::vector<std::string> expected = frameWrites(dataLine, clockLine, run.sampled);
    ASSERT_GE(frame.size(), expected.size()) << run.command;
    const std::size_t setUp = frame.size() - expected.size();
    const RunState state = stateOf(index);
    ASSERT_GE(state.begin, 0) << "no state of run " << index + 1;
    if (run.cdev) {
        // Each line made an output at the level it read, which is its
        // latch's, and the clock at the low the program wrote to it first.
        ASSERT_EQ(state.latch.count(dataLine), 1U);
        const std::string dataPreset = bitOf(state.latch.at(dataLine) != 0 ? "GPSET" : "GPCLR", dataLine);
        int presets = 0;
        for (std::size_t write = 0; write < setUp; ++write) {
            const std::string& target = frame[write].target;
            if (target.rfind("GPFSEL", 0) == 0) {
                continue;
            }
            ++presets;
            EXPECT_TRUE(target == dataPreset || target == bitOf("GPCLR", clockLine)) << "set-up write " << target;
        }
        EXPECT_EQ(presets, 2) << "one level for each line before it is an output";
    } else {
        // wiringPi: each line's function once, the clock's latch low before
        // the clock line is made an output.
        ASSERT_EQ(setUp, 3U) << run.command;
        EXPECT_EQ(frame[0].target.substr(0, 6), "GPFSEL");
        EXPECT_EQ(frame[1].target, bitOf("GPCLR", clockLine));
        EXPECT_EQ(frame[2].target.substr(0, 6), "GPFSEL");
    }
    const std::vector<Write> levels = levelWrites({frame.begin() + static_cast<long>(setUp), frame.end()});
    ASSERT_EQ(levels.size(), expected.size()) << run.command;
    // Each level write's time: the write's own, or its call's, which the
    // record matches to the writes by count and order. The closing pause
    // lasts to the next write (the lines' release) or the run's end, or in
    // the record to the process's next ioctl or its exit.
    std::vector<LevelCall> times;
    std::int64_t recordBegin = -1;
    std::int64_t quietUntil = writes.size() > frame.size() ? writes[frame.size()].microseconds : state.end;
    if (timedByRecord()) {
        const RecordedLevels recorded = recordedLevels(readFile(runFile(index, "record")), run.cdev);
        ASSERT_EQ(recorded.fault, "") << runFile(index, "record");
        // wiringPi's first digitalWrite is the clock's latch, before the
        // line is an output; the character device keeps that one itself.
        const std::size_t latch = run.cdev ? 0 : 1;
        ASSERT_EQ(recorded.calls.size(), levels.size() + latch) << "level calls recorded for " << run.command;
        times.assign(recorded.calls.begin() + static_cast<long>(latch), recorded.calls.end());
        quietUntil = recorded.quietUntil;
        recordBegin = recorded.begin;
    } else {
        std::transform(levels.begin(), levels.end(), std::back_inserter(times), [](const Write& level) {
            return LevelCall{level.microseconds, level.microseconds};
        });
    }
    for (std::size_t write = 0; write < levels.size(); ++write) {
        const std::string& target = levels[write].target;
        ASSERT_EQ(target, expected[write]) << "write " << write << " of " << run.command;
        if (times[write].pin >= 0) {
            const bool data = target == bitOf("GPSET", dataLine) || target == bitOf("GPCLR", dataLine);
            EXPECT_EQ(times[write].pin, data ? run.dataPin : run.clockPin) << "call " << write;
            EXPECT_EQ(times[write].value != 0, target.rfind("GPSET", 0) == 0) << "call " << write;
        }
    }
    if (timed()) {
        expectPhases(run, times, quietUntil, phaseBounds(boardFact(board(), "timing"), run.cdev));
    }
    if (timedByRecord()) {
        expectWaveformOnTheRecordsClock(run, readFile(runFile(index, "vcd")), levels, times, recordBegin);
    }
}

// The board's own cases, as its row of the board table chooses them.
INSTANTIATE_TEST_SUITE_P(Runs, Boards, testing::Range<std::size_t>(0, boardCases(0, suiteBoard).size()),
    [](const testing::TestParamInfo<std::size_t>& info) { return boardCases(0, suiteBoard)[info.param].name; });

// A case that starts from another's end means nothing after any other.
TEST(BoardCases, each_runs_right_after_the_case_it_follows)
{
    for (const std::string& boardName : boardNames()) {
        const std::vector<BoardCase> table = boardCases(0, boardName);
        for (std::size_t index = 0; index < table.size(); ++index) {
            if (!table[index].follows.empty()) {
                ASSERT_GT(index, 0U) << table[index].name;
                EXPECT_EQ(table[index - 1].name, table[index].follows)
                    << "on the " << boardName << ", before " << table[index].name;
            }
        }
    }
}

// Every case file is a case's line: shellcheck lints what the boards run.
TEST(BoardCases, every_case_file_is_a_cases_script)
{
    const std::string table = readFile(std::string(SENDBITS_BOARD_CASES) + "/cases.txt");
    ASSERT_FALSE(table.empty());
    int files = 0;
    for (const auto& file : std::filesystem::directory_iterator(std::string(SENDBITS_BOARD_CASES) + "/cases")) {
        ++files;
        const std::string name = file.path().filename().string();
        EXPECT_NE(table.find("\nscript: " + name + "\n"), std::string::npos) << name << " is no case's script";
    }
    EXPECT_GT(files, 0);
}

TEST(BoardFrames, one_pin_for_data_and_clock_gets_every_write_in_order)
{
    if (!onBoard("same_pin_for_data_and_clock")) {
        GTEST_SKIP() << "the " << board() << " runs no same_pin_for_data_and_clock";
    }
    const std::size_t index = indexOf("same_pin_for_data_and_clock");
    const std::vector<Write> levels = levelWrites(writesOf(index));
    std::vector<std::string> targets(levels.size());
    std::transform(levels.begin(), levels.end(), targets.begin(), [](const Write& write) { return write.target; });
    // sendbits 3 3 0110: pin 3 is BCM 22; level, high, low for each digit.
    const std::string low = bitOf("GPCLR", 22);
    const std::string high = bitOf("GPSET", 22);
    EXPECT_EQ(targets,
        (std::vector<std::string>{low, low, low, high, low, high, high, low, high, high, low, low, high, low, low}));
}

// The level a wire changes to first, '?' where it never changes.
char firstChangeOf(const Waveform& waveform, const std::string& wire)
{
    const auto first = std::find_if(waveform.changes.begin(), waveform.changes.end(),
        [&wire](const ValueChange& change) { return change.wire == wire; });
    return first == waveform.changes.end() ? '?' : first->value;
}

// The run starts on a clock line driven high: its first write brings it
// low, so no rising edge comes before the frame's first, and every bit of
// the frame is sampled.
TEST(BoardFrames, a_clock_left_high_loses_no_bit_of_the_next_frame)
{
    if (!onBoard("after_a_clock_left_high")) {
        GTEST_SKIP() << "the " << board() << " runs no after_a_clock_left_high";
    }
    const std::size_t index = indexOf("after_a_clock_left_high");
    const Waveform after = readVcd(readFile(runFile(index, "vcd")));
    const std::string clock = wireOf(1);
    EXPECT_EQ(after.initial.at(clock), '1') << "the previous run left pin 1 high";
    EXPECT_EQ(firstChangeOf(after, clock), '0') << "the clock's first level";
    EXPECT_EQ(decodeBits(after, wireOf(0), clock), cases()[index].sampled);
}

// The line was given back as an input with its latch high: made an output
// as it was, it would rise, and the device shift in a bit before the frame.
TEST(BoardFrames, a_clock_latch_left_high_on_an_input_makes_no_edge)
{
    if (!onBoard("clock_latch_left_high_on_an_input")) {
        GTEST_SKIP() << "the " << board() << " runs no clock_latch_left_high_on_an_input";
    }
    const Waveform after = readVcd(readFile(runFile(indexOf("clock_latch_left_high_on_an_input"), "vcd")));
    const std::string clock = wireOf(1);
    EXPECT_EQ(after.initial.at(clock), 'z') << "the previous run gave pin 1 back as an input";
    EXPECT_EQ(firstChangeOf(after, clock), '0') << "the clock's first level";
}

// The preset check of the character-device build means something only on
// a line whose latch is high (on the simulated chip: that reads high).
TEST(BoardFrames, a_cdev_run_finds_its_data_line_high)
{
    if (!onBoard("cdev_data_line_found_high")) {
        GTEST_SKIP() << "the " << board() << " runs no cdev_data_line_found_high";
    }
    const std::size_t index = indexOf("cdev_data_line_found_high");
    if (simulated()) {
        const std::vector<Write> writes = writesOf(index);
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(readLevelOf(writes.front(), wiringPiLine(0)), 1) << writes.front().target;
        return;
    }
    EXPECT_EQ(stateOf(index).latch.at(wiringPiLine(0)), 1);
}

// A 74HC595 of our own: shifts SER in on SRCLK's rising edge, from QA on
// towards QH and on into the next register, and shows the stages on the
// outputs on RCLK's rising edge.
std::string latchedOutputs(const Waveform& waveform, std::size_t stages)
{
    const std::string ser = wireOf(0);
    const std::string srclk = wireOf(1);
    const std::string rclk = wireOf(2);
    std::map<std::string, char> level = waveform.initial;
    std::string shifted(stages, '?');
    std::string outputs(stages, '?');
    for (const ValueChange& change : waveform.changes) {
        if (change.value == '1' && level[change.wire] != '1') {
            if (change.wire == srclk) {
                shifted = std::string(1, level[ser]) + shifted.substr(0, stages - 1);
            } else if (change.wire == rclk) {
                outputs = shifted;
            }
        }
        level[change.wire] = change.value;
    }
    return outputs;  // QA first
}

// Each line of the table that latches a 74HC595 chain, README's recipes of
// both builds among them: after eight bits the first digit is on QH, the
// last on QA; of two registers the farthest gets the first eight.
TEST(BoardFrames, the_readmes_74hc595_recipes_show_the_frame_on_the_outputs)
{
    int latched = 0;
    for (std::size_t index = 0; index < cases().size(); ++index) {
        const BoardCase& run = cases()[index];
        if (!run.latched.empty()) {
            ++latched;
            EXPECT_EQ(latchedOutputs(readVcd(readFile(runFile(index, "vcd"))), run.latched.size()), run.latched)
                << run.name;
        }
    }
    EXPECT_GT(latched, 0) << "no 74HC595 recipe on the " << board();
}

// What the boards run is what the README tells a user to type.
TEST(BoardFrames, the_readmes_recipes_are_the_lines_run)
{
    const std::string readme = readFile(SENDBITS_README);
    ASSERT_FALSE(readme.empty()) << "cannot read " << SENDBITS_README;
    int recipes = 0;
    for (const BoardCase& run : cases()) {
        if (!run.readme.empty()) {
            ++recipes;
            EXPECT_NE(readme.find(run.readme), std::string::npos) << run.name << ": " << run.readme;
            EXPECT_NE(run.command.find(run.readme), std::string::npos) << run.name << " runs " << run.command;
        }
    }
    EXPECT_GT(recipes, 0) << "no README recipe on the " << board();
}
}  // namespace
