/*
 * Runs the program with chosen pins and bit strings and checks the simulated GPIO calls it makes.
 * A listed case holds only what follows set-up and the pins' lookups; the test puts those in front
 * and compares whole lists, so a missing, extra or misplaced call fails. The two later tests pick
 * calls out of the list instead, one by position and one by pin. Both rest on the same pattern:
 * six calls a digit, which are data, clock high and clock low, each followed by a 24 us wait.
 */
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {
using Calls = std::vector<std::string>;

// One case: the arguments are the data pin, the clock pin and the digits, in that order, and the
// calls are what they must give.
struct Frame {
    // Also the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    std::string name;
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    std::vector<std::string> arguments;
    // cppcheck-suppress unusedStructMember
    Calls calls;  // after "wiringPiSetup 0" and the pins' lookups
};

// GoogleTest finds this by its name and by the namespace of Frame; without it a failing case would
// be shown as raw bytes.
void PrintTo(const Frame& frame, std::ostream* out)
{
    *out << frame.name;
}

class Frames : public testing::TestWithParam<Frame> {};

TEST_P(Frames, are_sent_call_for_call)
{
    const ProgramRun run = runSendbits(GetParam().arguments);
    Calls expected{"wiringPiSetup 0"};
    // The lookups depend on the pins, so they are built from the case's own arguments. The
    // indexing is unchecked: a case needs at least two arguments.
    const Calls lookups = lineLookups(GetParam().arguments[0], GetParam().arguments[1]);
    expected.insert(expected.end(), lookups.begin(), lookups.end());
    expected.insert(expected.end(), GetParam().calls.begin(), GetParam().calls.end());
    EXPECT_EQ(callsOf(run), expected);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.exitStatus, 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Protocol, Frames, testing::Values(
    Frame{"three_digits", {"3", "4", "101"}, {
        "pinMode 3 1", "digitalWrite 4 0", "pinMode 4 1", "digitalWrite 4 0",
        "digitalWrite 3 1", "delayMicroseconds 24", "digitalWrite 4 1", "delayMicroseconds 24", "digitalWrite 4 0", "delayMicroseconds 24",
        "digitalWrite 3 0", "delayMicroseconds 24", "digitalWrite 4 1", "delayMicroseconds 24", "digitalWrite 4 0", "delayMicroseconds 24",
        "digitalWrite 3 1", "delayMicroseconds 24", "digitalWrite 4 1", "delayMicroseconds 24", "digitalWrite 4 0", "delayMicroseconds 24",
        "digitalWrite 4 0", "delay 5"}},
    Frame{"empty_bit_string", {"3", "4", ""}, {
        "pinMode 3 1", "digitalWrite 4 0", "pinMode 4 1", "digitalWrite 4 0", "digitalWrite 4 0", "delay 5"}},
    Frame{"one_digit", {"3", "4", "1"}, {
        "pinMode 3 1", "digitalWrite 4 0", "pinMode 4 1", "digitalWrite 4 0",
        "digitalWrite 3 1", "delayMicroseconds 24", "digitalWrite 4 1", "delayMicroseconds 24", "digitalWrite 4 0", "delayMicroseconds 24",
        "digitalWrite 4 0", "delay 5"}},
    Frame{"same_pin_for_data_and_clock", {"7", "7", "01"}, {
        "pinMode 7 1", "digitalWrite 7 0", "pinMode 7 1", "digitalWrite 7 0",
        "digitalWrite 7 0", "delayMicroseconds 24", "digitalWrite 7 1", "delayMicroseconds 24", "digitalWrite 7 0", "delayMicroseconds 24",
        "digitalWrite 7 1", "delayMicroseconds 24", "digitalWrite 7 1", "delayMicroseconds 24", "digitalWrite 7 0", "delayMicroseconds 24",
        "digitalWrite 7 0", "delay 5"}},
    Frame{"first_and_last_pins_of_the_header", {"0", "31", "0"}, {
        "pinMode 0 1", "digitalWrite 31 0", "pinMode 31 1", "digitalWrite 31 0",
        "digitalWrite 0 0", "delayMicroseconds 24", "digitalWrite 31 1", "delayMicroseconds 24",
        "digitalWrite 31 0", "delayMicroseconds 24",
        "digitalWrite 31 0", "delay 5"}},
    Frame{"other_characters_pass_their_value_minus_48", {"1", "2", "2A \x80\xff\x01"}, {
        "pinMode 1 1", "digitalWrite 2 0", "pinMode 2 1", "digitalWrite 2 0",
        "digitalWrite 1 2", "delayMicroseconds 24", "digitalWrite 2 1", "delayMicroseconds 24", "digitalWrite 2 0", "delayMicroseconds 24",
        "digitalWrite 1 17", "delayMicroseconds 24", "digitalWrite 2 1", "delayMicroseconds 24", "digitalWrite 2 0", "delayMicroseconds 24",
        "digitalWrite 1 -16", "delayMicroseconds 24", "digitalWrite 2 1", "delayMicroseconds 24", "digitalWrite 2 0", "delayMicroseconds 24",
        "digitalWrite 1 80", "delayMicroseconds 24", "digitalWrite 2 1", "delayMicroseconds 24", "digitalWrite 2 0", "delayMicroseconds 24",
        "digitalWrite 1 207", "delayMicroseconds 24", "digitalWrite 2 1", "delayMicroseconds 24", "digitalWrite 2 0", "delayMicroseconds 24",
        "digitalWrite 1 -47", "delayMicroseconds 24", "digitalWrite 2 1", "delayMicroseconds 24", "digitalWrite 2 0", "delayMicroseconds 24",
        "digitalWrite 2 0", "delay 5"}}),
    [](const testing::TestParamInfo<Frame>& info) { return info.param.name; });
// clang-format on

TEST(Bytes, every_byte_value_gets_its_value_minus_48_and_one_pulse)
{
    std::string bits;
    // Starts at 1 because a zero byte would end the argument string.
    for (int byte = 1; byte <= 255; ++byte) {
        bits.push_back(static_cast<char>(byte));
    }
    const Calls calls = callsOf(runSendbits({"5", "6", bits}));
    // Stops the test on a wrong count, as the loop below indexes without a check, up to
    // calls[1535] for byte 255.
    ASSERT_EQ(calls.size(), framedCalls(bits.size()));
    for (int byte = 1; byte <= 255; ++byte) {
        // Seven calls come before the first digit: set-up, two lookups and four that prepare the
        // pins. Byte 1 thus starts at 7 and byte 49, the digit 1, at 7 + 6 * 48 = 295.
        const std::size_t first = 7 + 6 * static_cast<std::size_t>(byte - 1);
        // The byte counts as unsigned: 255 must give 207, not the -49 that a signed char of -1
        // would.
        EXPECT_EQ(calls[first], "digitalWrite 5 " + std::to_string(byte - 48)) << "byte " << byte;
        EXPECT_EQ(calls[first + 2], "digitalWrite 6 1") << "byte " << byte;
        EXPECT_EQ(calls[first + 4], "digitalWrite 6 0") << "byte " << byte;
    }
}

TEST(Frame, leaves_the_data_line_at_the_last_digit)
{
    const Calls calls = callsOf(runSendbits({"3", "4", "0011"}));
    Calls dataWrites;
    // A match at position 0 means the call starts with this text. The space after the 3 keeps out
    // pins such as 30.
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(dataWrites),
        [](const std::string& call) { return call.rfind("digitalWrite 3 ", 0) == 0; });
    // One write for each digit and none after the last, so the line stays at 1 through the closing
    // delay.
    EXPECT_EQ(dataWrites, (Calls{"digitalWrite 3 0", "digitalWrite 3 0", "digitalWrite 3 1", "digitalWrite 3 1"}));
    EXPECT_EQ(calls.back(), "delay 5");
}

}  // namespace
