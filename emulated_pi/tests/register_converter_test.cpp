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

// The board as the runner gives it: its GPIO block, its chip, its timing.
Converted convert(
    const std::string& trace, int runs, const std::vector<std::string>& board = {}, const std::string& record = "")
{
    Converted converted;
    std::ofstream(converted.folder + "/trace") << trace;
    if (!record.empty()) {
        std::ofstream(converted.folder + "/run-1.record") << record;
    }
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
// of a timer in the trace: without a record of the guest's every write is
// at 0, and the VCD keeps their order alone and says so. A write into the Pi Zero's block is no write there.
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
    const Converted converted = convert(trace, 1, {block, GetParam().chip, "record"});
    ASSERT_EQ(converted.status, 0) << converted.error;
    EXPECT_EQ(readFile(converted.folder + "/run-1.writes"),
        "0 GPFSEL1 0x01200000\n0 GPSET0 0x00020000\n0 GPSET0 0x00040000\n0 GPCLR0 0x00040000\n");
    const std::string vcd = readFile(converted.folder + "/run-1.vcd");
    EXPECT_NE(vcd.find("$comment time: order only, not the guest's time: no record of the guest's level calls;"),
        std::string::npos)
        << vcd;
    const Waveform waveform = readVcd(vcd);
    EXPECT_EQ(decodeBits(waveform, "bcm17_wpi0", "bcm18_wpi1"), "1");
    // And the Pi Zero's own reading of the same trace finds no run in it.
    EXPECT_EQ(convert(trace, 1).status, 1);
}

// The Pi 4's lines 32-57, in the second register of each bank: line 40 in
// GPFSEL4's first field, 57 in GPFSEL5's eighth, set by GPSET1 and cleared
// by GPCLR1.
TEST(RegisterConverter, reads_the_second_set_and_clear_registers)
{
    const auto write = [](std::uint64_t offset, const char* value) {
        char address[24];
        std::snprintf(address, sizeof address, "0x%" PRIx64, 0xfe200000 + offset);
        return gpioWrite(address, value);
    };
    const std::string trace = consoleLine("@@run 1 begin@@", 0xfe201000) + write(0x10, "0x1") + write(0x14, "0x200000")
        + write(0x20, "0x2000100") + write(0x2c, "0x100") + write(0x2c, "0x2000000") + write(0x20, "0x100")
        + consoleLine("@@run 1 end 0@@", 0xfe201000) + consoleLine("@@done 1@@", 0xfe201000);
    const Converted converted = convert(trace, 1, {"0xfe200000", "BCM2711", "record"});
    ASSERT_EQ(converted.status, 0) << converted.error;
    const Waveform waveform = readVcd(readFile(converted.folder + "/run-1.vcd"));
    std::vector<std::string> changes(waveform.changes.size());
    std::transform(waveform.changes.begin(), waveform.changes.end(), changes.begin(),
        [](const ValueChange& change) { return std::to_string(change.at) + " " + change.wire + " " + change.value; });
    EXPECT_EQ(changes,
        (std::vector<std::string>{
            "0 bcm40 0", "1 bcm57 0", "2 bcm40 1", "2 bcm57 1", "3 bcm40 0", "4 bcm57 0", "5 bcm40 1"}));
}

INSTANTIATE_TEST_SUITE_P(Blocks, UntimedRegisterConverter,
    testing::Values(UntimedBoard{"pi3", 0x3f200000, "BCM2837"}, UntimedBoard{"pi4", 0xfe200000, "BCM2711"}),
    [](const testing::TestParamInfo<UntimedBoard>& info) { return std::string(info.param.name); });

// The Pi 3's record of a run (emulated_pi/init's form): begin mark at 1 s,
// end mark at 1.9 s, then the state after.
std::string guestRecord(const std::string& events, const std::string& lost = "0")
{
    return "# sendbits-board state before\n# tracer: nop\n#\n"
           "            init-1       [001] .....     1.000000: tracing_mark_write: sendbits-board run 1 begin\n"
        + events + "            init-1       [001] .....     1.900000: tracing_mark_write: sendbits-board run 1 end\n"
        + "# sendbits-board lost cpu0 overrun: 0 commit overrun: 0 dropped events: " + lost
        + " \n# sendbits-board state after\n";
}

std::string levelIoctl(long long pid, int microsecond, int returnedAfter = 11)
{
    char line[256];
    std::snprintf(line, sizeof line,
        "   sendbits-cdev-%-7lld [000] .....     1.%06d: sys_ioctl(fd: 4, cmd: c010b40f, arg: fffff9ffb388)\n"
        "   sendbits-cdev-%-7lld [000] .....     1.%06d: sys_ioctl -> 0x0\n",
        pid, microsecond, pid, microsecond + returnedAfter);
    return line;
}

std::string digitalWrite(int microsecond, int pin, int value)
{
    char line[160];
    std::snprintf(line, sizeof line,
        "        sendbits-142     [003] .....     1.%06d: digital_write: (0xffffb44684e4) pin=%d value=%d\n",
        microsecond, pin, value);
    return line;
}

// The Pi 3's writes of a frame of one digit on lines 17 and 18: the
// character device's (each line's level, then its function) or wiringPi's
// (the data line's function, the clock's latch, then its function), the
// frame, and both lines given back.
const char* const dataLow = "0x3f200028 0x20000";
const char* const clockLow = "0x3f200028 0x40000";
const char* const dataHigh = "0x3f20001c 0x20000";
const char* const clockHigh = "0x3f20001c 0x40000";
const std::vector<std::string> frameOfOne{clockLow, dataHigh, clockHigh, clockLow, clockLow};
const std::vector<std::string> givenBack{"0x3f200004 0x1000000", "0x3f200004 0x0"};

std::vector<std::string> cdevWrites()
{
    std::vector<std::string> writes{dataLow, "0x3f200004 0x200000", clockLow, "0x3f200004 0x1200000"};
    writes.insert(writes.end(), frameOfOne.begin(), frameOfOne.end());
    writes.insert(writes.end(), givenBack.begin(), givenBack.end());
    return writes;
}

std::vector<std::string> wiringPiWrites()
{
    std::vector<std::string> writes{"0x3f200004 0x200000", clockLow, "0x3f200004 0x1200000"};
    writes.insert(writes.end(), frameOfOne.begin(), frameOfOne.end());
    writes.insert(writes.end(), givenBack.begin(), givenBack.end());
    return writes;
}

const std::string cdevCalls = "   sendbits-cdev-115     [000] .....     1.050000: sys_ioctl -> 0x0\n"
    + levelIoctl(115, 100010) + levelIoctl(115, 100046) + levelIoctl(115, 100082) + levelIoctl(115, 100118)
    + levelIoctl(115, 100154)
    + "   sendbits-cdev-115     [000] .....     1.105200: sched_process_exit: comm=sendbits-cdev pid=115 prio=120\n";
const std::string wiringPiCalls = digitalWrite(200000, 1, 0) + digitalWrite(200027, 1, 0) + digitalWrite(200054, 0, 1)
    + digitalWrite(200081, 1, 1) + digitalWrite(200108, 1, 0) + digitalWrite(200135, 1, 0);

struct TimedRun {
    std::string name;
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    std::vector<std::string> writes;  // "ADDRESS VALUE"
    // cppcheck-suppress unusedStructMember
    std::string record;  // none where empty
    // cppcheck-suppress unusedStructMember
    std::vector<long long> times;  // each write's microsecond
    // cppcheck-suppress unusedStructMember
    std::string time;  // what the VCD's header says of its times, its start
};

void PrintTo(const TimedRun& run, std::ostream* out)
{
    *out << run.name;
}

class TimedRegisterConverter : public testing::TestWithParam<TimedRun> {};

// On the Pi 3 and Pi 4 a run's times are its record's: each level write at
// its call, a write without one at the next call's, or at the end mark.
// A record that does not match the writes call for call gives no time.
TEST_P(TimedRegisterConverter, times_the_writes_from_the_record_of_their_calls_or_says_they_are_order_only)
{
    const std::uint64_t uart = 0x3f201000;
    std::string trace = consoleLine("@@run 1 begin@@", uart);
    for (const std::string& write : GetParam().writes) {
        trace += gpioWrite(write.substr(0, write.find(' ')).c_str(), write.substr(write.find(' ') + 1).c_str());
    }
    trace += consoleLine("@@run 1 end 0@@", uart) + consoleLine("@@done 1@@", uart);
    const Converted converted = convert(trace, 1, {"0x3f200000", "BCM2837", "record"}, GetParam().record);
    ASSERT_EQ(converted.status, 0) << converted.error;
    EXPECT_EQ(writeTimes(converted.folder + "/run-1.writes"), GetParam().times);
    const std::string vcd = readFile(converted.folder + "/run-1.vcd");
    EXPECT_NE(vcd.find("$comment time: " + GetParam().time), std::string::npos) << vcd;
    const Waveform waveform = readVcd(vcd);
    EXPECT_EQ(decodeBits(waveform, "bcm17_wpi0", "bcm18_wpi1"), "1");
    // The clock's rise, in nanoseconds from the begin mark, at its call.
    const auto rise = std::find_if(waveform.changes.begin(), waveform.changes.end(),
        [](const ValueChange& change) { return change.wire == "bcm18_wpi1" && change.value == '1'; });
    ASSERT_NE(rise, waveform.changes.end());
    const long long clockHighAt = GetParam().times[GetParam().writes.size() - 5];
    EXPECT_EQ(rise->at / 1000, clockHighAt == 0 ? 0 : clockHighAt - 1'000'000);
}

const std::string timed = "the guest's CLOCK_MONOTONIC in its record of the calls that set the levels";
const std::string orderOnly = "order only, not the guest's time: ";
const std::vector<long long> untimed(11, 0);

INSTANTIATE_TEST_SUITE_P(Records, TimedRegisterConverter,
    testing::Values(
        // The kernel's presets and functions at the first level call, the
        // lines given back at the end mark.
        TimedRun{"character_device", cdevWrites(), guestRecord(cdevCalls),
            {1100010, 1100010, 1100010, 1100010, 1100010, 1100046, 1100082, 1100118, 1100154, 1900000, 1900000}, timed},
        // wiringPi's latch is a call of its own, though it, too, comes just
        // before its line is made an output.
        TimedRun{"wiringpi", wiringPiWrites(), guestRecord(wiringPiCalls),
            {1200000, 1200000, 1200027, 1200027, 1200054, 1200081, 1200108, 1200135, 1900000, 1900000}, timed},
        TimedRun{"no_record", cdevWrites(), "", untimed, orderOnly + "no record of the guest's level calls"},
        TimedRun{"a_record_that_lost_events", cdevWrites(), guestRecord(cdevCalls, "2"), untimed,
            orderOnly + "the guest's record cannot be read (the kernel's trace lost records"},
        // One ioctl fewer: a write of the frame without its call.
        TimedRun{"a_call_missing", cdevWrites(),
            guestRecord(
                levelIoctl(115, 100010) + levelIoctl(115, 100046) + levelIoctl(115, 100082) + levelIoctl(115, 100118)),
            untimed, orderOnly + "the record's 4 level calls do not match the 7 level writes in their order"},
        TimedRun{"a_call_of_another_pin", wiringPiWrites(),
            guestRecord(digitalWrite(200000, 1, 0) + digitalWrite(200027, 1, 0) + digitalWrite(200054, 2, 1)
                + digitalWrite(200081, 1, 1) + digitalWrite(200108, 1, 0) + digitalWrite(200135, 1, 0)),
            std::vector<long long>(10, 0), orderOnly + "the record's 6 level calls do not match the 6 level writes"},
        // Either preset could be the one without a call.
        TimedRun{"two_ways_to_match", cdevWrites(),
            guestRecord(levelIoctl(115, 100000) + levelIoctl(115, 100010) + levelIoctl(115, 100046)
                + levelIoctl(115, 100082) + levelIoctl(115, 100118) + levelIoctl(115, 100154)),
            untimed, orderOnly + "the record's level calls match the level writes in more than one way"},
        TimedRun{"ioctls_of_two_processes_at_once", cdevWrites(),
            guestRecord(levelIoctl(115, 100010) + levelIoctl(116, 100015) + levelIoctl(115, 100046)
                + levelIoctl(115, 100082) + levelIoctl(115, 100118)),
            untimed, orderOnly + "two processes' level ioctls overlap at 1100015 us"}),
    [](const testing::TestParamInfo<TimedRun>& info) { return info.param.name; });
}  // namespace
