#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {
using Calls = std::vector<std::string>;

class WrongArgumentCount : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(WrongArgumentCount, prints_the_message_and_touches_no_pin)
{
    const ProgramRun run = runSendbits(GetParam());
    EXPECT_EQ(run.standardOutput, "CHECK ARGUMENTS");
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(callsOf(run), Calls{"wiringPiSetup 0"});
}

INSTANTIATE_TEST_SUITE_P(Counts, WrongArgumentCount,
    testing::Values(std::vector<std::string>{}, std::vector<std::string>{"3"}, std::vector<std::string>{"3", "4"},
        std::vector<std::string>{"3", "4", "101", "1"}, std::vector<std::string>{"3", "4", "101", "", ""},
        std::vector<std::string>{"", "", "", "", "", "", "", ""}));

struct PinText {
    std::string text;
    int pin;
};

void PrintTo(const PinText& pin, std::ostream* out)
{
    *out << '"';
    for (const char byte : pin.text) {
        if (static_cast<unsigned char>(byte) < ' ') {
            *out << "\\x" << std::hex << static_cast<int>(byte) << std::dec;
        } else {
            *out << byte;
        }
    }
    *out << "\" -> " << pin.pin;
}

class PinParsing : public testing::TestWithParam<PinText> {};

TEST_P(PinParsing, reads_the_data_pin_like_strtol_clamped_to_32_bits)
{
    const ProgramRun run = runSendbits({GetParam().text, "9", ""});
    const std::string pin = std::to_string(GetParam().pin);
    EXPECT_EQ(callsOf(run),
        (Calls{"wiringPiSetup 0", "pinMode " + pin + " 1", "pinMode 9 1", "digitalWrite 9 0", "digitalWrite 9 0",
            "delay 5"}));
    EXPECT_EQ(run.exitStatus, 0);
}

TEST_P(PinParsing, reads_the_clock_pin_like_strtol_clamped_to_32_bits)
{
    const ProgramRun run = runSendbits({"9", GetParam().text, "1"});
    const std::string pin = std::to_string(GetParam().pin);
    EXPECT_EQ(callsOf(run),
        (Calls{"wiringPiSetup 0", "pinMode 9 1", "pinMode " + pin + " 1", "digitalWrite " + pin + " 0",
            "digitalWrite 9 1", "delayMicroseconds 24", "digitalWrite " + pin + " 1", "delayMicroseconds 24",
            "digitalWrite " + pin + " 0", "delayMicroseconds 24", "digitalWrite " + pin + " 0", "delay 5"}));
    EXPECT_EQ(run.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Texts, PinParsing,
    testing::Values(PinText{"12abc", 12}, PinText{"abc", 0}, PinText{"", 0}, PinText{" 7", 7},
        PinText{"\t\n\v\f\r 8", 8}, PinText{"-3", -3}, PinText{"+5", 5}, PinText{"007", 7}, PinText{"0x1A", 0},
        PinText{"1 2", 1}, PinText{"+-3", 0}, PinText{"- 3", 0}, PinText{"2147483647", INT_MAX},
        PinText{"2147483648", INT_MAX}, PinText{"4294967296", INT_MAX}, PinText{"4294967299", INT_MAX},
        PinText{"99999999999999999999999", INT_MAX}, PinText{"-2147483648", INT_MIN}, PinText{"-2147483649", INT_MIN},
        PinText{"-4294967296", INT_MIN}, PinText{"-99999999999999999999999", INT_MIN}));

TEST(Sending, says_nothing_and_exits_0)
{
    const ProgramRun run = runSendbits({"3", "4", "101"});
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.exitStatus, 0);
}

TEST(Sending, says_nothing_without_a_trace_either)
{
    RunOptions quiet;
    quiet.trace = false;
    const ProgramRun run = runSendbits({"3", "4", "101"}, quiet);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.exitStatus, 0);
}

class FailedSetUp : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(FailedSetUp, reports_it_and_exits_1_without_touching_a_pin)
{
    RunOptions failing;
    failing.environment = {{"GPIO_SIM_SETUP_FAIL", "1"}};
    const ProgramRun run = runSendbits(GetParam(), failing);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError, "sendbits: GPIO set-up failed\n");
    EXPECT_EQ(callsOf(run), Calls{"wiringPiSetup -1"});
}

INSTANTIATE_TEST_SUITE_P(Arguments, FailedSetUp,
    testing::Values(std::vector<std::string>{"3", "4", "101"}, std::vector<std::string>{"3", "4", ""},
        std::vector<std::string>{}, std::vector<std::string>{"3", "4", "101", "1"}));
}  // namespace
