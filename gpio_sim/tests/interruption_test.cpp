#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "board_file.h"
#include "fault_setups.h"
#include "program_run.h"
#include "vcd_reader.h"

namespace {
using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

std::size_t risingEdges(const Calls& calls, const std::string& clock)
{
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "digitalWrite " + clock + " 1"));
}

class Interrupted : public testing::TestWithParam<int> {};

TEST_P(Interrupted, at_a_random_point_leaves_whole_records_and_ends_by_the_signal)
{
    const int signal = GetParam();
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    const auto after = std::chrono::microseconds(random() % 1'300'000);
    const std::string replay
        = "seed " + std::to_string(seed) + ", signal after " + std::to_string(after.count()) + " us";
    std::printf("%s\n", replay.c_str());
    SCOPED_TRACE(replay);

    const ScratchFolder folder;
    const std::string& directory = folder.path;
    // 2.16 s at the least by the run's own clock, which load only stretches:
    // the signal, at most 1.3 s after the test saw the first call, comes
    // within it even if the test is itself late by most of a second.
    const std::string bits = randomBits(30000, seed);
    RunOptions options;
    options.waveform = true;
    options.waveformPath = directory + "/waves.vcd";
    options.boardPath = directory + "/board";
    const std::string previous = "the last run's waveform\n";
    std::ofstream(options.waveformPath) << previous;

    const ProgramRun run = runSignalled({"3", "4", bits}, options, after, signal);

    EXPECT_EQ(run.endedBySignal, signal) << "exit status " << run.exitStatus;
    const Calls expected = frameCalls("3", "4", bits);
    const Calls calls = callsOf(run);
    ASSERT_FALSE(calls.empty());
    ASSERT_LT(calls.size(), expected.size()) << "the run ended before the signal";
    EXPECT_EQ(calls, Calls(expected.begin(), expected.begin() + static_cast<long>(calls.size())));
    const std::map<int, char> board = readBoard(readFile(options.boardPath));

    if (signal == SIGKILL) {
        // The trace lags the calls by up to a few milliseconds; the board
        // holds every write up to the kill, so it is at least as far on:
        // the levels after some later call, found a call at a time.
        std::map<int, char> levels = levelsAfter(expected, calls.size());
        std::size_t count = calls.size();
        for (; levels != board && count < expected.size(); ++count) {
            const std::map<int, char> next = levelsAfter({expected[count]}, 1);
            for (const auto& [pin, level] : next) {
                levels[pin] = level == 'x' && levels.count(pin) != 0 ? levels[pin] : level;
            }
        }
        EXPECT_EQ(levels, board) << "no call from " << calls.size() << " on leaves the board as it is";
        EXPECT_EQ(run.waveform, previous);
    } else {
        EXPECT_EQ(board, levelsAfter(calls, calls.size()));
        const Waveform waveform = readVcd(run.waveform);
        EXPECT_EQ(waveform.end, run.trace.back().at);
        EXPECT_EQ(decodeBits(waveform, "pin3", "pin4"), bits.substr(0, risingEdges(calls, "4")));
    }
    EXPECT_EQ(folder.listing(), (std::vector<std::string>{"board", "waves.vcd"})) << "files left in " << directory;
}

std::string signalName(const testing::TestParamInfo<int>& info)
{
    switch (info.param) {
    case SIGINT:
        return "INT";
    case SIGTERM:
        return "TERM";
    case SIGHUP:
        return "HUP";
    default:
        return "KILL";
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGKILL), signalName);

// A run whose trace goes to a FIFO the test holds and never reads, brought
// to where a signal makes it finish the trace on a reader that takes nothing:
// the pipe full to the byte, then a call made, whose line has nowhere to go.
// Finishing the trace then waits on the reader, however slow the machine.
struct StalledReader {
    ScratchFolder folder;
    std::string directory = folder.path;
    RunOptions options;
    int unread = -1;
    StartedRun started;
    int threads = 0;  // the run's, its writing thread among them
};

void startOnStalledReader(StalledReader& stalled)
{
    stalled.options.tracePath = stalled.directory + "/fifo";
    stalled.options.boardPath = stalled.directory + "/board";
    stalled.options.readTrace = false;
    ASSERT_EQ(mkfifo(stalled.options.tracePath.c_str(), 0600), 0);
    stalled.unread = open(stalled.options.tracePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // 4.3 s: far from its end while the test sets it up.
    stalled.started = startSendbits({"3", "4", randomBits(60000, 12)}, stalled.options);
    awaitReadable(stalled.unread);
    fillPipe(stalled.unread);
    ASSERT_TRUE(awaitBoardChange(stalled.options.boardPath, 4)) << "the run made no call after the pipe was full";
    stalled.threads = threadsOf(stalled.started);
}

// The test's end of the FIFO closed; the folder goes with the reader. The
// run must have left nothing there but its board.
void closeStalledReader(const StalledReader& stalled)
{
    close(stalled.unread);
    EXPECT_EQ(stalled.folder.listing(), (std::vector<std::string>{"board", "fifo"}))
        << "files left in " << stalled.directory;
}

// What the end of a run gives the readers of its records, by its own clock,
// from the signal on.
constexpr std::chrono::seconds endingSecond{1};

// While the records are finished, which may wait up to a second on a
// reader: a second signal ends the run at once.
TEST(Interruption, a_second_signal_ends_the_finishing_at_once)
{
    {
        SCOPED_TRACE("1 signal");
        StalledReader stalled;
        ASSERT_NO_FATAL_FAILURE(startOnStalledReader(stalled));
        const auto first = std::chrono::steady_clock::now();
        kill(stalled.started.child, SIGTERM);
        const ProgramRun run = finishSendbits(stalled.started);
        const auto finishing = std::chrono::steady_clock::now() - first;
        EXPECT_EQ(run.endedBySignal, SIGTERM);
        EXPECT_GE(finishing, endingSecond) << "the reader was not given its second";
        // The second was up, not the run's patience.
        EXPECT_TRUE(std::regex_match(run.standardError,
            std::regex("gpio_sim: cannot keep up with the reader of the trace .*/fifo: its first \\d+ lines are "
                       "whole, the \\d+ after them are lost\n")))
            << run.standardError;
        closeStalledReader(stalled);
    }
    SCOPED_TRACE("2 signals");
    for (int attempt = 1;; ++attempt) {
        StalledReader stalled;
        ASSERT_NO_FATAL_FAILURE(startOnStalledReader(stalled));
        const auto first = std::chrono::steady_clock::now();
        kill(stalled.started.child, SIGTERM);
        // Its writing thread joined: the first signal is being acted on, and
        // the records are being finished.
        ASSERT_TRUE(awaitThreadsBelow(stalled.started, stalled.threads)) << "the run never began to finish";
        kill(stalled.started.child, SIGTERM);
        const auto sent = std::chrono::steady_clock::now();
        const ProgramRun run = finishSendbits(stalled.started);
        closeStalledReader(stalled);
        EXPECT_EQ(run.endedBySignal, SIGTERM);
        // The run's second began after the first signal; a run that let the
        // second one wait would end only once the second is up, and would
        // say what the reader lost. One that ended at the second signal,
        // sent before then, said nothing.
        if (sent - first < endingSecond) {
            EXPECT_EQ(run.standardError, "") << "the second signal did not end the run";
            break;
        }
        if (attempt == 5) {
            GTEST_SKIP() << "the test never sent its second signal within the run's second, " << attempt << " times";
        }
    }
}

// A call that does not return for a while: the first pin's, waiting on the
// board's lock, which another process holds for reading. The first SIGINT
// waits for the call; a second ends the run then, before the wait is up and
// says so.
TEST(Interruption, a_second_sigint_while_a_call_waits_ends_the_run_at_once)
{
    constexpr auto lockSecond = 1s;
    for (int attempt = 1;; ++attempt) {
        const ScratchFolder folder;
        RunOptions options;
        options.boardPath = folder.path + "/board";
        runSendbits({"1", "2", "1"}, options);
        // Ended at once, it formats none of its calls into the trace.
        options.readTrace = false;
        const int held = open(options.boardPath.c_str(), O_RDWR | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);
        StartedRun started = startSendbits({"3", "4", "10"}, options);
        // Its trace opened: its signals are set up next, and then it waits
        // for the pin.
        struct stat trace {};
        while (stat(started.options.tracePath.c_str(), &trace) != 0 && threadsOf(started) > 0) {
            std::this_thread::sleep_for(1ms);
        }
        const auto seen = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(100ms);
        kill(started.child, SIGINT);
        std::this_thread::sleep_for(10ms);
        kill(started.child, SIGINT);
        const auto sent = std::chrono::steady_clock::now();
        const ProgramRun run = finishSendbits(started);
        close(held);
        EXPECT_EQ(run.endedBySignal, SIGINT) << "exit status " << run.exitStatus;
        // Sent within the second the run waits for the lock, counted from
        // before its wait began: the run cannot have waited it out.
        if (sent - seen < lockSecond) {
            EXPECT_EQ(run.standardError, "") << "the run waited for the lock past the second signal";
            break;
        }
        if (attempt == 5) {
            GTEST_SKIP() << "the test never sent both signals within the run's second, " << attempt << " times";
        }
    }
}

TEST(Interruption, a_signal_the_parent_ignores_stays_ignored)
{
    RunOptions options;
    options.ignoredSignals = {SIGINT};
    const std::string bits = randomBits(1000, 11);
    const ProgramRun run = runSignalled({"3", "4", bits}, options, 20ms, SIGINT);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(callsOf(run), frameCalls("3", "4", bits));
}
}  // namespace
