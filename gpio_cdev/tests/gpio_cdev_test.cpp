// The character-device layer against a fake chip: a run that finds a line
// in use, or another run's set-up under way for longer than it waits, asks
// for none; one that fails once it holds its lines leaves each line as it
// found it, an input as an input and an output as an output at the level it
// holds, for the kernel to release; each level goes to its own line, and
// each wait is at least as long as asked.
#include <fcntl.h>
#include <linux/gpio.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <wiringPi.h>

#include "fake_chip_fixture.h"
#include "fake_gpio_chip.h"
#include "line_claims.h"
#include "send_bit_string.h"
#include "test_support.h"

// command_line/main.cpp, built as a function of this name.
int sendbitsMain(int argc, char* argv[]);

namespace {
// Pin 0 is BCM line 17, pin 1 line 18.
constexpr int dataLine = 17;
constexpr int clockLine = 18;

struct FailedCall {
    const char* name;
    unsigned long request;
    int count;  // 0: none fails
    int status;
    const char* message;
    const char* lines;  // as the fake reports them at exit
    const char* clockConsumer;  // another's hold on the clock line before the run
    Holder holder = Holder::none;
    // Another's hold on the clock line taken once the look has passed.
    const char* clockTakenAfterTheLook = nullptr;
};

// Before the run the data line is an output held high, the clock an input
// (or, in a row, held by another program).
// The frame "10" writes, once the lines are held: clock low, data 1, clock
// high, clock low, data 0, ... A failure while both are set up names the
// first.
constexpr const char* sentAndGivenBack = "17 output 0 given back locked\n18 output 0 given back locked\n";
constexpr const char* givenBack = "17 output 1 given back locked\n18 input 0 given back locked\n";
const FailedCall failedCalls[] = {
    {"none", 0, 0, 0, "", sentAndGivenBack, nullptr},
    {"reading_the_levels", GPIO_V2_LINE_GET_VALUES_IOCTL, 1, 1,
        "^sendbits: pin 0 \\(BCM line 17\\): Input/output error\n$", givenBack, nullptr},
    {"making_them_outputs", GPIO_V2_LINE_SET_CONFIG_IOCTL, 1, 1,
        "^sendbits: pin 0 \\(BCM line 17\\): Input/output error\n$", givenBack, nullptr},
    {"the_first_write", GPIO_V2_LINE_SET_VALUES_IOCTL, 1, 1,
        "^sendbits: pin 1 \\(BCM line 18\\): Input/output error\n$", givenBack, nullptr},
    {"a_write_of_data", GPIO_V2_LINE_SET_VALUES_IOCTL, 5, 1,
        "^sendbits: pin 0 \\(BCM line 17\\): Input/output error\n$", givenBack, nullptr},
    {"a_write_of_the_clock_high", GPIO_V2_LINE_SET_VALUES_IOCTL, 3, 1,
        "^sendbits: pin 1 \\(BCM line 18\\): Input/output error\n$", givenBack, nullptr},
    // Refused before any line is asked for: the kernel would free the data
    // line half way through the request, as an input.
    {"clock_line_in_use", 0, 0, 1, "^sendbits: pin 1 \\(BCM line 18\\): in use by gpioset\n$", "", "gpioset"},
    {"clock_line_held_by_another_run", 0, 0, 1, "^sendbits: pin 1 \\(BCM line 18\\): in use by another sendbits run\n$",
        "", "sendbits"},
    // Refused by the kernel for a reason of its own after the look.
    {"request_refused", GPIO_V2_GET_LINE_IOCTL, 1, 1, "^sendbits: pin 0 \\(BCM line 17\\): Input/output error\n$", "",
        nullptr},
    // Another run's set-up, held past the wait: no line is asked for.
    {"set_up_held_by_another_run", 0, 0, 1,
        "^sendbits: [^:]*: the lines' set-up is held by process [0-9]+ \\([^)]*\\), for over 2 s\n$", "", nullptr,
        Holder::setUpLock},
    {"set_up_let_go_in_time", 0, 0, 0, "", sentAndGivenBack, nullptr, Holder::setUpLockLetGo},
    // Looked at again before the request: the data line not asked for, and
    // so not made an input by the kernel.
    {"clock_line_taken_after_the_look", 0, 0, 1, "^sendbits: pin 1 \\(BCM line 18\\): in use by gpioset\n$", "",
        nullptr, Holder::none, "gpioset"},
};

void PrintTo(const FailedCall& call, std::ostream* out)
{
    *out << call.name;
}

class LinesAfterAFailure : public testing::TestWithParam<FailedCall> {};

TEST_P(LinesAfterAFailure, are_as_the_run_found_them)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    const FailedCall& call = GetParam();
    FakeChip chip(std::string("lines.") + call.name);
    fake_gpio_chip::line(dataLine) = {true, 1, nullptr};
    fake_gpio_chip::line(clockLine) = {false, 0, call.clockConsumer};
    fake_gpio_chip::failCall(call.request, call.count, EIO);
    chip.holdElsewhere(call.holder);
    // As the program runs.
    EXPECT_EXIT(
        {
            if (wiringPiSetup() != 0) {
                std::exit(2);
            }
            if (!claimLines(0, 1)) {
                std::exit(1);
            }
            if (call.clockTakenAfterTheLook != nullptr) {
                fake_gpio_chip::line(clockLine).consumer = call.clockTakenAfterTheLook;
            }
            sendBitString(0, 1, "10");
            // A run that waited out a set-up ends after its holder let go.
            std::exit(call.holder == Holder::setUpLockLetGo && access(chip.letGo.c_str(), F_OK) != 0 ? 3 : 0);
        },
        testing::ExitedWithCode(call.status), call.message);
    EXPECT_EQ(chip.reported(), call.lines);
}

INSTANTIATE_TEST_SUITE_P(FailedCall, LinesAfterAFailure, testing::ValuesIn(failedCalls),
    [](const testing::TestParamInfo<FailedCall>& info) { return std::string(info.param.name); });

struct Frame {
    const char* name;
    int dataPin;
    int clockPin;
    const char* bits;
    const char* levels;  // "DATA CLOCK", as the fake keeps each line's
};

// Both lines inputs at 0 before the run: each is set up at 0, the clock
// written low, then each bit's data, clock high, clock low, and the clock
// low at the end. Pin 3 is BCM line 22.
const Frame frames[] = {
    {"data_below_the_clock", 0, 1, "10", "010 0010100"},
    {"data_above_the_clock", 1, 0, "01", "001 0010100"},
    {"one_pin_for_both", 3, 3, "1", "0001100 0001100"},
};

void PrintTo(const Frame& frame, std::ostream* out)
{
    *out << frame.name;
}

class LevelsWritten : public testing::TestWithParam<Frame> {};

TEST_P(LevelsWritten, go_each_to_its_own_line)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    const Frame& frame = GetParam();
    FakeChip chip(std::string("levels.") + frame.name);
    EXPECT_EXIT(
        {
            if (wiringPiSetup() != 0 || !claimLines(frame.dataPin, frame.clockPin)) {
                std::exit(1);
            }
            sendBitString(frame.dataPin, frame.clockPin, frame.bits);
            std::fprintf(stderr, "%s %s\n", fake_gpio_chip::levels(wpiPinToGpio(frame.dataPin)),
                fake_gpio_chip::levels(wpiPinToGpio(frame.clockPin)));
            std::exit(0);
        },
        testing::ExitedWithCode(0), std::string("^") + frame.levels + "\n$");
}

INSTANTIATE_TEST_SUITE_P(Frames, LevelsWritten, testing::ValuesIn(frames),
    [](const testing::TestParamInfo<Frame>& info) { return std::string(info.param.name); });

std::int64_t nowNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The waits the frame makes, a phase and the frame's end, on this layer's
// own delay calls.
TEST(LayerWaits, are_at_least_as_long_as_asked)
{
    const struct {
        void (*wait)(unsigned int);
        unsigned int howLong;
        std::int64_t nanoseconds;
    } waits[] = {{delayMicroseconds, 24, 24'000}, {delay, 5, 5'000'000}, {delayMicroseconds, 1'000, 1'000'000}};
    for (const auto& wait : waits) {
        for (int round = 0; round < 10; ++round) {
            const std::int64_t start = nowNanoseconds();
            wait.wait(wait.howLong);
            EXPECT_GE(nowNanoseconds() - start, wait.nanoseconds)
                << wait.howLong << " of " << wait.nanoseconds << " ns";
        }
    }
}

// The program, whose claim is refused where the layer's own look before
// its request would pass: the run ends there, no line asked for.
TEST(Program, ends_where_the_claim_is_refused)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    FakeChip chip("program.claim_refused");
    fake_gpio_chip::failCall(GPIO_V2_GET_LINEINFO_IOCTL, 1, EIO);
    char program[] = "sendbits";
    char data[] = "0";
    char clock[] = "1";
    char bits[] = "10";
    char* arguments[] = {program, data, clock, bits, nullptr};
    EXPECT_EXIT(std::exit(sendbitsMain(4, arguments)), testing::ExitedWithCode(1),
        "^sendbits: pin 0 \\(BCM line 17\\): Input/output error\n$");
    EXPECT_EQ(chip.reported(), "");
}
}  // namespace
