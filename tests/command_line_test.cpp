/*
 * Runs the sendbits program as a child process with chosen argument lists and checks its output,
 * exit status and traced GPIO calls. runSendbits starts a run and waits for its end; callsOf then
 * gives the calls to compare with a list built here or by frameCalls. Tables of values feed the
 * parameterized tests, and expectSentOrRefused picks the outcome to expect from wiringPiLine,
 * whose numbers the expected lookups carry too. Each run has a scratch folder of its own, so the
 * tests need no order.
 */
#include <climits>
#include <cstdlib>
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
    // The set-up comes before the count is checked, so its call is in the trace even here.
    EXPECT_EQ(callsOf(run), Calls{"wiringPiSetup 0"});
}

// Eight empty strings are refused like the rest: the number of arguments decides, not what they
// hold.
INSTANTIATE_TEST_SUITE_P(Counts, WrongArgumentCount,
    testing::Values(std::vector<std::string>{}, std::vector<std::string>{"3"}, std::vector<std::string>{"3", "4"},
        std::vector<std::string>{"3", "4", "101", "1"}, std::vector<std::string>{"3", "4", "101", "", ""},
        std::vector<std::string>{"", "", "", "", "", "", "", ""}));

struct PinText {
    std::string text;
    int pin;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in PinText's namespace.
void PrintTo(const PinText& pin, std::ostream* out)
{
    *out << '"';
    for (const char byte : pin.text) {
        // The cast keeps bytes from 0x80 up from counting as negative where char is signed; a tab
        // is printed as \x9.
        if (static_cast<unsigned char>(byte) < ' ') {
            *out << "\\x" << std::hex << static_cast<int>(byte) << std::dec;
        } else {
            *out << byte;
        }
    }
    *out << "\" -> " << pin.pin;
}

// The calls of a run refused for a pin that names no line: the set-up and
// the lookups up to the refused pin's, data pin first; only 0-63 are looked
// up at all.
Calls refusedCalls(int data, int clock)
{
    Calls calls{"wiringPiSetup 0"};
    for (const int pin : {data, clock}) {
        // Pins 1 and 64 give the set-up and the lookup of pin 1; pins 64 and 1 give the set-up
        // alone, since the first refusal ends the loop.
        if (pin < 0 || pin > 63) {
            break;
        }
        calls.push_back("wpiPinToGpio " + std::to_string(pin) + " " + std::to_string(wiringPiLine(pin)));
        if (wiringPiLine(pin) < 0) {
            break;
        }
    }
    return calls;
}

// A parsed pin that names a line is sent on; any other is refused by the
// number it was parsed to.
void expectSentOrRefused(const ProgramRun& run, int data, int clock, const std::string& bits)
{
    // With both pins bad the data pin is the one named. -1 means that none is refused, but it is
    // also a pin a run can be refused for, so the branch below asks wiringPiLine again instead of
    // testing this value.
    const int refused = wiringPiLine(data) < 0 ? data : wiringPiLine(clock) < 0 ? clock : -1;
    if (wiringPiLine(data) >= 0 && wiringPiLine(clock) >= 0) {
        EXPECT_EQ(callsOf(run), frameCalls(std::to_string(data), std::to_string(clock), bits));
        EXPECT_EQ(run.standardError, "");
        EXPECT_EQ(run.exitStatus, 0);
        return;
    }
    EXPECT_EQ(callsOf(run), refusedCalls(data, clock));
    EXPECT_EQ(run.standardError, "sendbits: no GPIO line for pin " + std::to_string(refused) + "\n");
    EXPECT_EQ(run.exitStatus, 1);
}

class PinParsing : public testing::TestWithParam<PinText> {};

TEST_P(PinParsing, reads_the_data_pin_like_strtol_clamped_to_32_bits)
{
    const ProgramRun run = runSendbits({GetParam().text, "9", ""});
    expectSentOrRefused(run, GetParam().pin, 9, "");
}

TEST_P(PinParsing, reads_the_clock_pin_like_strtol_clamped_to_32_bits)
{
    const ProgramRun run = runSendbits({"9", GetParam().text, "1"});
    expectSentOrRefused(run, 9, GetParam().pin, "1");
}

// 4294967299 is 2^32 + 3: cut to its low 32 bits it would be pin 3 and be sent on, so its row
// tells clamping from wrapping. "0x1A" gives 0 because base 10 stops at the x; text without digits
// gives 0 too, which names a line.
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
    // finishSendbits then leaves run.trace empty, so there are no calls to compare, only output
    // and status.
    quiet.trace = false;
    const ProgramRun run = runSendbits({"3", "4", "101"}, quiet);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.exitStatus, 0);
}

struct UnmappedPins {
    std::string data;
    std::string clock;
    int refused;
};

void PrintTo(const UnmappedPins& pins, std::ostream* out)
{
    *out << pins.data << " " << pins.clock;
}

class UnmappedPin : public testing::TestWithParam<UnmappedPins> {};

// Either pin alone would send half a frame: clock pulses with no data, or
// data with no clock.
TEST_P(UnmappedPin, is_refused_before_any_pin_is_touched)
{
    const UnmappedPins& pins = GetParam();
    const ProgramRun run = runSendbits({pins.data, pins.clock, "101"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError, "sendbits: no GPIO line for pin " + std::to_string(pins.refused) + "\n");
    // The casts do not clamp: with a 64-bit long, 99999999999 becomes 1215752191. That is still
    // above 63, so no lookup is expected, as for INT_MAX; the clamped number is checked in the
    // message alone.
    EXPECT_EQ(callsOf(run),
        refusedCalls(static_cast<int>(std::strtol(pins.data.c_str(), nullptr, 10)),
            static_cast<int>(std::strtol(pins.clock.c_str(), nullptr, 10))));
}

// "+040" must be refused as 40: read as octal it would be 32, also without a line, so only the
// message tells the two apart.
INSTANTIATE_TEST_SUITE_P(Numbers, UnmappedPin,
    testing::Values(UnmappedPins{"32", "1", 32}, UnmappedPins{"1", "32", 32}, UnmappedPins{"40", "41", 40},
        UnmappedPins{"0", "63", 63}, UnmappedPins{"63", "0", 63}, UnmappedPins{"+040", "1", 40},
        UnmappedPins{"-1", "1", -1}, UnmappedPins{"0", "-1", -1}, UnmappedPins{"64", "1", 64},
        UnmappedPins{"1", "64", 64}, UnmappedPins{"0", "64", 64}, UnmappedPins{"99999999999", "0", INT_MAX},
        UnmappedPins{"-1", "64", -1}, UnmappedPins{"-2147483648", "0", INT_MIN}));

TEST(MappedPin, every_pin_of_the_40_pin_header_is_looked_up_and_sent_on)
{
    for (int pin = 0; pin <= 31; ++pin) {
        const std::string number = std::to_string(pin);
        // One pin in both roles and no bits: nine calls, among them the same lookup twice.
        const ProgramRun run = runSendbits({number, number, ""});
        EXPECT_EQ(run.exitStatus, 0) << "pin " << pin;
        EXPECT_EQ(callsOf(run), frameCalls(number, number, "")) << "pin " << pin;
    }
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

// The rows with no arguments and with four show that a failed set-up is reported ahead of a wrong
// count: status 1 and no "CHECK ARGUMENTS".
INSTANTIATE_TEST_SUITE_P(Arguments, FailedSetUp,
    testing::Values(std::vector<std::string>{"3", "4", "101"}, std::vector<std::string>{"3", "4", ""},
        std::vector<std::string>{}, std::vector<std::string>{"3", "4", "101", "1"}));
}  // namespace
