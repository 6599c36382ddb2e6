/*
 * Signals a running sendbits and compares what it leaves behind with the calls frameCalls predicts
 * for the same bits. The trace must be a prefix of those calls, and the board and waveform must
 * agree with that prefix; after SIGKILL the board may be ahead and the old waveform must remain.
 * Two further tests time the ending while the trace's reader is stalled, and check that an ignored
 * SIGINT changes nothing. Each started run has to go through finishSendbits, directly or by
 * runSignalled, which reaps the child and removes its scratch folder.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <random>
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

// A bit's clock goes high once, after its data is written, so this is the number of bits fully
// presented. A run stopped between the third bit's data write and its clock counts 2.
std::size_t risingEdges(const Calls& calls, const std::string& clock)
{
    std::size_t edges = 0;
    for (const std::string& call : calls) {
        edges += call == "digitalWrite " + clock + " 1" ? 1 : 0;
    }
    return edges;
}

class Interrupted : public testing::TestWithParam<int> {};

TEST_P(Interrupted, at_a_random_point_leaves_whole_records_and_ends_by_the_signal)
{
    const int signal = GetParam();
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    // Below 1.3 s, counted by runSignalled from the first traced call, so the signal lands before
    // the frame's 20000 bits of three 24 us delays (1.44 s) are out.
    const auto after = std::chrono::microseconds(random() % 1'300'000);
    const std::string replay
        = "seed " + std::to_string(seed) + ", signal after " + std::to_string(after.count()) + " us";
    std::printf("%s\n", replay.c_str());
    SCOPED_TRACE(replay);

    const std::string directory = makeScratchDirectory();
    const std::string bits = randomBits(20000, seed);  // 1.44 s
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
        // Levels repeat along a frame, so the search stops at the first match; reaching the end of
        // expected without one fails the comparison below.
        for (; levels != board && count < expected.size(); ++count) {
            const std::map<int, char> next = levelsAfter({expected[count]}, 1);
            for (const auto& [pin, level] : next) {
                // levelsAfter sees this one call without what came before it, so an 'x' from it
                // must not wipe out a level already known.
                levels[pin] = level == 'x' && levels.count(pin) != 0 ? levels[pin] : level;
            }
        }
        EXPECT_EQ(levels, board) << "no call from " << calls.size() << " on leaves the board as it is";
        // SIGKILL cannot be caught, so the run never gets to finish its waveform, and the file
        // already at that path must be untouched.
        EXPECT_EQ(run.waveform, previous);
    } else {
        EXPECT_EQ(board, levelsAfter(calls, calls.size()));
        const Waveform waveform = readVcd(run.waveform);
        EXPECT_EQ(waveform.end, run.trace.back().at);
        EXPECT_EQ(decodeBits(waveform, "pin3", "pin4"), bits.substr(0, risingEdges(calls, "4")));
    }
    for (const char* name : {"/waves.vcd", "/board"}) {
        unlink((directory + name).c_str());
    }
    // rmdir fails on a directory that is not empty, so a temporary file left beside the records
    // shows up here.
    EXPECT_EQ(rmdir(directory.c_str()), 0) << "files left in " << directory;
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

// While the records are finished, which may wait up to a second on a
// reader: a second signal ends the run at once.
TEST(Interruption, a_second_signal_ends_the_finishing_at_once)
{
    for (const int signals : {1, 2}) {
        SCOPED_TRACE(std::to_string(signals) + " signals");
        const std::string directory = makeScratchDirectory();
        RunOptions options;
        options.tracePath = directory + "/fifo";
        // A FIFO is not a regular file and would be read as an empty trace, which checkTimes
        // reports as a failure.
        options.readTrace = false;
        ASSERT_EQ(mkfifo(options.tracePath.c_str(), 0600), 0);
        // Opened for reading and writing, the FIFO has a reader without this open waiting for the
        // program; nothing is read from it, so it fills.
        const int unread = open(options.tracePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        StartedRun started = startSendbits({"3", "4", randomBits(20000, 12)}, options);
        awaitReadable(unread);
        std::this_thread::sleep_for(100ms);  // the pipe full, its reader stalled
        const auto first = std::chrono::steady_clock::now();
        kill(started.child, SIGTERM);
        if (signals == 2) {
            std::this_thread::sleep_for(200ms);
            kill(started.child, SIGTERM);
        }
        const ProgramRun run = finishSendbits(started);
        const auto finishing = std::chrono::steady_clock::now() - first;
        EXPECT_EQ(run.endedBySignal, SIGTERM);
        if (signals == 1) {
            // The bound sits 100 ms under the full second; with two signals, the second comes at
            // 200 ms and must end the run before it.
            EXPECT_GE(finishing, 900ms) << "the reader was not given its second";
            EXPECT_LT(finishing, 3s);
        } else {
            EXPECT_LT(finishing, 900ms) << "the second signal did not end the run";
        }
        close(unread);
        unlink(options.tracePath.c_str());
        EXPECT_EQ(rmdir(directory.c_str()), 0);
    }
}

TEST(Interruption, a_signal_the_parent_ignores_stays_ignored)
{
    RunOptions options;
    options.ignoredSignals = {SIGINT};
    // At 72 us a bit the frame lasts about 72 ms, so a signal 20 ms after the first call arrives
    // in the middle of it.
    const std::string bits = randomBits(1000, 11);
    const ProgramRun run = runSignalled({"3", "4", bits}, options, 20ms, SIGINT);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(callsOf(run), frameCalls("3", "4", bits));
}
}  // namespace
