/*
 * Checks the board file, through which one simulated run hands its pin levels to the next. Each
 * fixture test has a scratch directory and uses one board path for all its runs, so a later run
 * starts from what an earlier one left. The last test makes its run without these options.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_file.h"
#include "program_run.h"
#include "vcd_reader.h"

namespace {
class Board : public testing::Test {
protected:
    void SetUp() override { options.boardPath = directory + "/board"; }
    void TearDown() override
    {
        // The file goes first, since rmdir removes only an empty directory.
        unlink(options.boardPath.c_str());
        rmdir(directory.c_str());
    }
    std::map<int, char> board() const { return readBoard(readFile(options.boardPath)); }

    std::string directory = makeScratchDirectory();
    RunOptions options;
};

TEST_F(Board, keeps_each_pins_last_level_across_runs)
{
    runSendbits({"4", "9", "1"}, options);
    // Pin 4 was the data line and keeps the 1 it was sent; pin 9, the clock, ends low.
    EXPECT_EQ(board(), (std::map<int, char>{{4, '1'}, {9, '0'}}));
    const ProgramRun run = runSendbits({"3", "4", "10"}, options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(board(), (std::map<int, char>{{3, '0'}, {4, '0'}, {9, '0'}}));
    // What the board held, just before each pin's first call.
    ASSERT_GE(run.trace.size(), 7U);
    EXPECT_EQ(run.trace[3].call, "board 3 x");
    EXPECT_EQ(run.trace[4].call, "pinMode 3 1");
    EXPECT_EQ(run.trace[5].call, "board 4 1");
    EXPECT_EQ(run.trace[6].call, "pinMode 4 1");
    EXPECT_EQ(callsOf(run), frameCalls("3", "4", "10"));
}

// A clock left high, as an interrupted run or another program leaves it:
// the frame after it must still arrive whole.
TEST_F(Board, a_clock_left_high_loses_no_bit_of_the_next_frame)
{
    runSendbits({"4", "9", "1"}, options);
    // The rest proves nothing unless the next run's clock pin really starts high.
    ASSERT_EQ(board().at(4), '1');
    const std::string bits = randomBits(24, 7);
    options.waveform = true;
    const ProgramRun run = runSendbits({"3", "4", bits}, options);
    const Waveform waveform = readVcd(run.waveform);
    EXPECT_EQ(waveform.initial.at("pin4"), '1');
    EXPECT_EQ(waveform.initial.at("pin3"), 'x');
    // Were the clock not lowered before the first digit, writing 1 to it would make no rising edge
    // and that bit would be lost.
    EXPECT_EQ(decodeBits(waveform, "pin3", "pin4"), bits);
}

TEST_F(Board, a_file_that_is_not_a_board_is_left_alone)
{
    const std::string text = "precious notes\n";
    FILE* file = std::fopen(options.boardPath.c_str(), "w");
    std::fputs(text.c_str(), file);
    // Closing writes the buffered text out before the run opens the file.
    std::fclose(file);
    const ProgramRun run = runSendbits({"3", "4", "1"}, options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardError,
        "gpio_sim: cannot use " + options.boardPath + " as the board: it is not a gpio_sim board file\n");
    EXPECT_EQ(readFile(options.boardPath), text);
    EXPECT_EQ(callsOf(run), frameCalls("3", "4", "1"));
}

TEST_F(Board, keeps_any_int_pin_and_stays_the_same_size)
{
    runSendbits({"-2147483648", "2147483647", "1"}, options);
    const std::size_t size = readFile(options.boardPath).size();
    // The added 0 fixes the data pin's last level, which the first run left at 1. The 2001 digits
    // would show a file that grows with each write.
    runSendbits({"-2147483648", "2147483647", randomBits(2000, 3) + "0"}, options);
    EXPECT_EQ(readFile(options.boardPath).size(), size);
    EXPECT_EQ(board(), (std::map<int, char>{{-2147483648, '0'}, {2147483647, '0'}}));
}

TEST(BoardAbsent, leaves_the_trace_as_it_was)
{
    const ProgramRun run = runSendbits({"3", "4", "1"});
    for (const TraceLine& line : run.trace) {
        // rfind gives 0 only for a call that starts with "board".
        EXPECT_NE(line.call.rfind("board", 0), 0U) << line.call;
    }
}
}  // namespace
