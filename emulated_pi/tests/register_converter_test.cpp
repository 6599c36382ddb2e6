// The emulated board's register converter, on small traces made here in
// QEMU's form: it must refuse every trace that does not hold the runs it
// was told of, whole, saying why, and keep time running on past the guest
// timer's wrap, which no other step back of the timer is.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "program_under_test.h"
#include "vcd_reader.h"

namespace {
// The guest's console line, a byte at a time into the UART's data register
// (the Pi Zero's unless another is given).
std::string consoleLine(const std::string& text, std::uint64_t uartData = 0x20201000)
{
    std::string lines;
    for (const char byte : text + "\n") {
        char line[128];
        std::snprintf(line, sizeof line,
            "memory_region_ops_write cpu 0 mr 0x1 addr 0x%" PRIx64 " value 0x%x size 4 name 'pl011'\n", uartData,
            static_cast<unsigned char>(byte));
        lines += line;
    }
    return lines;
}

std::string clockReading(std::uint32_t microseconds)
{
    char line[96];
    std::snprintf(line, sizeof line, "bcm2835_systmr_read timer read: offset 0x4 data 0x%x\n", microseconds);
    return line;
}

std::string gpioWrite(const char* address, const char* value)
{
    return std::string("memory_region_ops_write cpu 0 mr 0x2 addr ") + address + " value " + value
        + " size 4 name 'gpio'\n";
}

// Lines 17 (data) and 18 (clock) made outputs, data high, then the clock
// pulsed, each write read off the clock just after it.
std::string gpioWrites(std::uint32_t at)
{
    std::string lines = gpioWrite("0x20200004", "0x1200000") + clockReading(at);
    for (const auto& [address, value] :
        {std::pair{"0x2020001c", "0x20000"}, {"0x2020001c", "0x40000"}, {"0x20200028", "0x40000"}}) {
        lines += gpioWrite(address, value);
        at += 24;
        lines += clockReading(at);
    }
    return lines;
}

std::vector<long long> writeTimes(const std::string& path)
{
    std::ifstream writes(path);
    std::vector<long long> times;
    long long at = 0;
    std::string rest;
    while (writes >> at && std::getline(writes, rest)) {
        times.push_back(at);
    }
    return times;
}

std::string run(int number, std::uint32_t at)
{
    return clockReading(at) + consoleLine("@@run " + std::to_string(number) + " begin@@") + gpioWrites(at)
        + consoleLine("@@run " + std::to_string(number) + " end 0@@");
}

// The converter's status, its error output and the folder it wrote, which
// goes with this.
struct Converted {
    int status = -1;
    ScratchFolder scratch;
    std::string folder = scratch.path;
    std::string error;
};

Converted convert(const std::string& trace, int runs, const std::vector<std::string>& board = {})
{
    Converted converted;
    std::ofstream(converted.folder + "/trace") << trace;
    // On a cross build the converter, too, runs under the emulator.
    std::vector<std::string> command = launcher();
    command.insert(
        command.end(), {REGISTER_CONVERTER, converted.folder + "/trace", converted.folder, std::to_string(runs)});
    command.insert(command.end(), board.begin(), board.end());
    converted.status = runCommand(command, "/dev/null", converted.folder + "/error");
    converted.error = readFile(converted.folder + "/error");
    return converted;
}

struct BadTrace {
    std::string name;
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    std::string trace;
    // cppcheck-suppress unusedStructMember
    int runs;
    // cppcheck-suppress unusedStructMember
    std::string reason;  // in the one line of the refusal
};

void PrintTo(const BadTrace& bad, std::ostream* out)
{
    *out << bad.name;
}

class RegisterConverter : public testing::TestWithParam<BadTrace> {};

TEST_P(RegisterConverter, refuses_a_trace_that_does_not_hold_the_runs)
{
    const Converted converted = convert(GetParam().trace, GetParam().runs);
    EXPECT_EQ(converted.status, 1);
    EXPECT_NE(converted.error.find(GetParam().reason), std::string::npos) << converted.error;
    EXPECT_EQ(std::count(converted.error.begin(), converted.error.end(), '\n'), 1) << converted.error;
}

INSTANTIATE_TEST_SUITE_P(Traces, RegisterConverter,
    testing::Values(BadTrace{"no_end_marker", consoleLine("@@run 1 begin@@") + gpioWrites(100), 1, "run 1 has no end"},
        BadTrace{"last_run_without_end", run(1, 100) + consoleLine("@@run 2 begin@@") + gpioWrites(900), 2,
            "run 2 has no end"},
        BadTrace{"duplicate_begin",
            consoleLine("@@run 1 begin@@") + gpioWrites(100) + run(1, 500) + consoleLine("@@done 1@@"), 1,
            "run 1 begins before run 1 ended"},
        BadTrace{"run_skipped", run(1, 100) + run(3, 500) + consoleLine("@@done 3@@"), 3, "run 3 begins after run 1"},
        BadTrace{"cut_short_after_a_whole_run", run(1, 100), 1, "no end of them all"},
        BadTrace{"fewer_runs_than_lines", run(1, 100) + consoleLine("@@done 1@@"), 2, "holds 1 whole runs of 2"},
        BadTrace{"empty", "", 1, "holds 0 whole runs of 1"},
        BadTrace{"done_line_before_the_runs", consoleLine("@@done 2@@") + run(1, 100) + run(2, 500), 2,
            "the done line counts 2 runs, after 0 whole ones"},
        BadTrace{"run_after_the_done_line",
            run(1, 100) + consoleLine("@@done 1@@") + run(2, 500) + consoleLine("@@done 2@@"), 2,
            "run 2 begins after the done line"},
        BadTrace{"done_line_within_a_run",
            clockReading(100) + consoleLine("@@run 1 begin@@") + gpioWrites(100) + consoleLine("@@done 1@@")
                + consoleLine("@@run 1 end 0@@"),
            1, "the done line comes while run 1 is under way"},
        BadTrace{"two_done_lines_that_disagree",
            run(1, 100) + run(2, 500) + consoleLine("@@done 2@@") + consoleLine("@@done 3@@"), 2,
            "two done lines disagree: 2 runs, then 3"},
        // A wrap goes from the top quarter of the 32-bit range into the
        // bottom one; any other step back is no wrap.
        BadTrace{"timer_back_within_its_range", run(1, 5000) + run(2, 1000) + consoleLine("@@done 2@@"), 2,
            "the guest's timer goes back from 0x000013d0 to 0x000003e8, which is no wrap"},
        BadTrace{"timer_back_from_the_top_to_the_middle",
            run(1, 0xfffff000U) + run(2, 0x80000000U) + consoleLine("@@done 2@@"), 2,
            "goes back from 0xfffff048 to 0x80000000"},
        BadTrace{"timer_back_from_the_middle_to_the_bottom",
            run(1, 0x80000000U) + run(2, 100) + consoleLine("@@done 2@@"), 2,
            "goes back from 0x80000048 to 0x00000064"}),
    [](const testing::TestParamInfo<BadTrace>& info) { return info.param.name; });

TEST(RegisterConverter, converts_a_whole_trace_and_keeps_time_past_the_timers_wrap)
{
    // Run 2 begins 40 us before the 32-bit counter wraps and ends after it.
    const Converted converted = convert(run(1, 100) + run(2, 0xffffffd8U) + consoleLine("@@done 2@@"), 2);
    ASSERT_EQ(converted.status, 0);
    EXPECT_FALSE(readFile(converted.folder + "/run-1.vcd").empty());
    const std::vector<long long> times = writeTimes(converted.folder + "/run-2.writes");
    ASSERT_EQ(times.size(), 4U);
    EXPECT_EQ(times.back(), 0xffffffd8LL + 72);
    const Waveform waveform = readVcd(readFile(converted.folder + "/run-2.vcd"));
    ASSERT_FALSE(waveform.changes.empty());
    for (const ValueChange& change : waveform.changes) {
        EXPECT_GE(change.at, 0);
        EXPECT_LE(change.at, 72'000 + 2);
    }
    EXPECT_EQ(decodeBits(waveform, "bcm17_wpi0", "bcm18_wpi1"), "1");
}
// A write takes the time of the guest's next reading of its clock, which in
// a frame is the wait after it: never the reading before.
TEST(RegisterConverter, stamps_each_write_with_the_next_reading_of_the_clock)
{
    const Converted converted = convert(run(1, 1000) + consoleLine("@@done 1@@"), 1);
    ASSERT_EQ(converted.status, 0);
    EXPECT_EQ(writeTimes(converted.folder + "/run-1.writes"), (std::vector<long long>{1000, 1024, 1048, 1072}));
}

// The last writes of a run, with no reading of the clock after them, are
// still the run's, at the time of its end.
TEST(RegisterConverter, keeps_a_write_just_before_the_end_marker)
{
    const Converted converted = convert(clockReading(1000) + consoleLine("@@run 1 begin@@") + gpioWrites(1000)
            + gpioWrite("0x20200028", "0x20000") + consoleLine("@@run 1 end 0@@") + consoleLine("@@done 1@@"),
        1);
    ASSERT_EQ(converted.status, 0);
    const std::string writes = readFile(converted.folder + "/run-1.writes");
    EXPECT_EQ(writes.substr(writes.rfind('\n', writes.size() - 2) + 1), "1072 GPCLR0 0x00020000\n");
    const Waveform waveform = readVcd(readFile(converted.folder + "/run-1.vcd"));
    ASSERT_FALSE(waveform.changes.empty());
    EXPECT_EQ(waveform.changes.back().wire, "bcm17_wpi0");
    EXPECT_EQ(waveform.changes.back().value, '0');
}

TEST(RegisterConverter, ends_the_waveform_at_the_end_marker)
{
    const Converted converted = convert(clockReading(1000) + consoleLine("@@run 1 begin@@") + gpioWrites(1000)
            + clockReading(6072) + consoleLine("@@run 1 end 0@@") + consoleLine("@@done 1@@"),
        1);
    ASSERT_EQ(converted.status, 0);
    EXPECT_EQ(readVcd(readFile(converted.folder + "/run-1.vcd")).end, 5'072'000);
}

// Two changes of one line in one microsecond are two changes, 1 ns apart,
// in their order; a line in an alternate function (ALT0 is 100 in its
// 3-bit field) is neither low, high nor an input.
TEST(RegisterConverter, keeps_every_change_of_a_line_and_its_function)
{
    const Converted converted = convert(clockReading(1000) + consoleLine("@@run 1 begin@@")
            + gpioWrite("0x20200004", "0x200000") + clockReading(1000) + gpioWrite("0x2020001c", "0x20000")
            + gpioWrite("0x20200028", "0x20000") + clockReading(1010) + gpioWrite("0x20200000", "0x100")
            + clockReading(1020) + consoleLine("@@run 1 end 0@@") + consoleLine("@@done 1@@"),
        1);
    ASSERT_EQ(converted.status, 0);
    const Waveform waveform = readVcd(readFile(converted.folder + "/run-1.vcd"));
    EXPECT_EQ(waveform.initial.at("bcm17_wpi0"), 'z');
    EXPECT_EQ(waveform.initial.at("bcm2_wpi8"), 'z');
    std::vector<std::string> changes(waveform.changes.size());
    std::transform(waveform.changes.begin(), waveform.changes.end(), changes.begin(),
        [](const ValueChange& change) { return std::to_string(change.at) + " " + change.wire + " " + change.value; });
    EXPECT_EQ(changes,
        (std::vector<std::string>{"0 bcm17_wpi0 0", "10000 bcm17_wpi0 1", "10001 bcm17_wpi0 0", "20000 bcm2_wpi8 x"}));
}

// The 64-bit boards: their blocks at addresses of their own, and no reading
// of a timer in the trace, so every write is at 0 and the VCD keeps their
// order alone. A write into the Pi Zero's block is no write there.
struct UntimedBoard {
    const char* name;
    std::uint64_t gpioBase;
    const char* chip;
};

void PrintTo(const UntimedBoard& board, std::ostream* out)
{
    *out << board.name << "'s " << board.chip;
}

class UntimedRegisterConverter : public testing::TestWithParam<UntimedBoard> {};

TEST_P(UntimedRegisterConverter, keeps_the_boards_writes_in_their_order_at_time_0)
{
    const std::uint64_t base = GetParam().gpioBase;
    const std::uint64_t uart = base + 0x1000;
    const auto write = [base](std::uint64_t offset, const char* value) {
        char address[24];
        std::snprintf(address, sizeof address, "0x%" PRIx64, base + offset);
        return gpioWrite(address, value);
    };
    const std::string trace = consoleLine("@@run 1 begin@@", uart) + write(0x4, "0x1200000")
        + gpioWrite("0x2020001c", "0x40000") + write(0x1c, "0x20000") + write(0x1c, "0x40000") + write(0x28, "0x40000")
        + consoleLine("@@run 1 end 0@@", uart) + consoleLine("@@done 1@@", uart);
    char block[24];
    std::snprintf(block, sizeof block, "0x%" PRIx64, base);
    const Converted converted = convert(trace, 1, {block, GetParam().chip});
    ASSERT_EQ(converted.status, 0) << converted.error;
    EXPECT_EQ(readFile(converted.folder + "/run-1.writes"),
        "0 GPFSEL1 0x01200000\n0 GPSET0 0x00020000\n0 GPSET0 0x00040000\n0 GPCLR0 0x00040000\n");
    const Waveform waveform = readVcd(readFile(converted.folder + "/run-1.vcd"));
    EXPECT_EQ(decodeBits(waveform, "bcm17_wpi0", "bcm18_wpi1"), "1");
    // And the Pi Zero's own reading of the same trace finds no run in it.
    EXPECT_EQ(convert(trace, 1).status, 1);
}

INSTANTIATE_TEST_SUITE_P(Boards, UntimedRegisterConverter,
    testing::Values(UntimedBoard{"pi3", 0x3f200000, "BCM2837"}, UntimedBoard{"pi4", 0xfe200000, "BCM2711"}),
    [](const testing::TestParamInfo<UntimedBoard>& info) { return std::string(info.param.name); });
}  // namespace
