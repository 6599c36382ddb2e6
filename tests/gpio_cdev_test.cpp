// The character-device layer against a fake chip: a run that fails once it
// holds its lines leaves each line as it found it, an input as an input and
// an output as an output at the level it holds, for the kernel to release;
// one that finds a line in use asks for none.
#include <linux/gpio.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <wiringPi.h>

#include "fake_gpio_chip.h"
#include "send_bit_string.h"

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
    bool clockInUse;  // by another program, before the run
};

// Before the run the data line is an output held high, the clock an input
// (or, in the last row, held by another program).
// The frame "10" writes, once the lines are held: clock low, data 1, clock
// high, clock low, data 0, ... A failure while both are set up names the
// first.
const FailedCall failedCalls[] = {
    {"none", 0, 0, 0, "", "17 output 0 held\n18 output 0 held\n", false},
    {"reading_the_levels", GPIO_V2_LINE_GET_VALUES_IOCTL, 1, 1,
        "^sendbits: pin 0 \\(BCM line 17\\): Input/output error\n$", "17 output 1 free\n18 input 0 free\n", false},
    {"making_them_outputs", GPIO_V2_LINE_SET_CONFIG_IOCTL, 1, 1,
        "^sendbits: pin 0 \\(BCM line 17\\): Input/output error\n$", "17 output 1 free\n18 input 0 free\n", false},
    {"the_first_write", GPIO_V2_LINE_SET_VALUES_IOCTL, 1, 1,
        "^sendbits: pin 1 \\(BCM line 18\\): Input/output error\n$", "17 output 1 free\n18 input 0 free\n", false},
    {"a_write_of_data", GPIO_V2_LINE_SET_VALUES_IOCTL, 5, 1,
        "^sendbits: pin 0 \\(BCM line 17\\): Input/output error\n$", "17 output 1 free\n18 input 0 free\n", false},
    {"a_write_of_the_clock_high", GPIO_V2_LINE_SET_VALUES_IOCTL, 3, 1,
        "^sendbits: pin 1 \\(BCM line 18\\): Input/output error\n$", "17 output 1 free\n18 input 0 free\n", false},
    // Refused before any line is asked for: the kernel would free the data
    // line half way through the request, as an input.
    {"clock_line_in_use", 0, 0, 1, "^sendbits: pin 1 \\(BCM line 18\\): Device or resource busy\n$", "", true},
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
    const std::string report = testing::TempDir() + "gpio_cdev_lines." + call.name;
    std::remove(report.c_str());
    fake_gpio_chip::reset();
    fake_gpio_chip::line(dataLine) = {true, 1, false};
    fake_gpio_chip::line(clockLine) = {false, 0, call.clockInUse};
    fake_gpio_chip::failCall(call.request, call.count, EIO);
    fake_gpio_chip::reportAtExit(report.c_str());
    EXPECT_EXIT(
        {
            if (wiringPiSetup() != 0) {
                std::exit(2);
            }
            sendBitString(0, 1, "10");
            std::exit(0);
        },
        testing::ExitedWithCode(call.status), call.message);
    std::ifstream file(report);
    ASSERT_TRUE(file) << "the fake chip wrote no report to " << report;
    std::ostringstream lines;
    lines << file.rdbuf();
    EXPECT_EQ(lines.str(), call.lines);
}

INSTANTIATE_TEST_SUITE_P(FailedCall, LinesAfterAFailure, testing::ValuesIn(failedCalls),
    [](const testing::TestParamInfo<FailedCall>& info) { return std::string(info.param.name); });

}  // namespace
