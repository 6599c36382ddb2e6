#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "board_file.h"
#include "program_run.h"
#include "vcd_reader.h"

namespace {
using namespace std::chrono_literals;

// The lock a run takes on the board to read it (F_RDLCK) or to give a pin a
// line (F_WRLCK), taken by the test.
int holdBoardLock(const std::string& path, short type)
{
    const int descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    EXPECT_EQ(fcntl(descriptor, F_OFD_SETLK, &lock), 0) << path;
    return descriptor;
}

class Board : public testing::Test {
public:
    void SetUp() override { options.boardPath = directory + "/board"; }
    std::map<int, char> board() const { return readBoard(readFile(options.boardPath)); }

    ScratchFolder folder;
    std::string directory = folder.path;
    RunOptions options;
};

TEST_F(Board, keeps_each_pins_last_level_across_runs)
{
    runSendbits({"4", "9", "1"}, options);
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
    EXPECT_EQ(run.trace[6].call, "digitalWrite 4 0");
    EXPECT_EQ(callsOf(run), frameCalls("3", "4", "10"));
}

// A clock left high, as an interrupted run or another program leaves it:
// the frame after it must still arrive whole.
TEST_F(Board, a_clock_left_high_loses_no_bit_of_the_next_frame)
{
    runSendbits({"4", "9", "1"}, options);
    ASSERT_EQ(board().at(4), '1');
    const std::string bits = randomBits(24, 7);
    options.waveform = true;
    const ProgramRun run = runSendbits({"3", "4", bits}, options);
    const Waveform waveform = readVcd(run.waveform);
    EXPECT_EQ(waveform.initial.at("pin4"), '1');
    EXPECT_EQ(waveform.initial.at("pin3"), 'x');
    EXPECT_EQ(decodeBits(waveform, "pin3", "pin4"), bits);
}

TEST_F(Board, holds_any_value_but_0_as_high)
{
    runSendbits({"3", "4", "2"}, options);
    EXPECT_EQ(board().at(3), '1');
}

// The time each call of the trace took since the one before returned, the
// first's since it began.
std::vector<std::int64_t> gapsOf(const ProgramRun& run)
{
    std::vector<std::int64_t> gaps;
    std::int64_t last = 0;
    for (const TraceLine& line : run.trace) {
        gaps.push_back(line.at - last);
        last = line.at;
    }
    return gaps;
}

// Held for writing, the lock stops the run as it opens the board, in its
// first call; held for reading, as the first pin is given its line. The
// run's second of waiting is measured by its own clock over every attempt
// on the lock, the ones that took it at once too (on a loaded machine an
// emulated one has taken 2 ms): so by the end of the call that waited a
// second at least has gone since the run began, and any other call that
// waited would have taken most of one: load stretches the little work of a
// call, not by a whole second.
TEST_F(Board, a_lock_held_by_another_process_costs_the_run_one_wait)
{
    constexpr std::int64_t second = 1'000'000'000;
    for (const short type : {short{F_WRLCK}, short{F_RDLCK}}) {
        SCOPED_TRACE(type == F_WRLCK ? "write lock" : "read lock");
        runSendbits({"1", "2", "1"}, options);
        const int held = holdBoardLock(options.boardPath, type);
        const ProgramRun run = runSendbits({"3", "4", "10"}, options);
        close(held);
        EXPECT_EQ(run.standardError,
            "gpio_sim: cannot use the board " + options.boardPath
                + ": another process has held it locked for a second\n");
        EXPECT_EQ(callsOf(run), frameCalls("3", "4", "10"));
        EXPECT_EQ(board(), (std::map<int, char>{{1, '1'}, {2, '0'}}));

        const std::vector<std::int64_t> gaps = gapsOf(run);
        const std::size_t waited = type == F_WRLCK ? 0 : 3;
        ASSERT_GT(gaps.size(), waited);
        EXPECT_EQ(run.trace[waited].call, type == F_WRLCK ? "wiringPiSetup 0" : "pinMode 3 1");
        EXPECT_GE(run.trace[waited].at, second) << "the run did not wait its second";
        // The first call also opens the records, which an emulator on a
        // loaded machine may take most of a second over: it is left out
        // where it did not wait, and is no measure of a second wait where
        // it did. The pin's call holds nothing but its wait.
        if (waited != 0) {
            EXPECT_LT(gaps[waited], 2 * second) << "a second wait as the first pin was given its line";
        }
        for (std::size_t line = 1; line < gaps.size(); ++line) {
            if (line != waited) {
                EXPECT_LT(gaps[line], second) << "a second wait, before " << run.trace[line].call;
            }
        }
    }
}

// Whether the process has the file open, as the run has once it goes for
// the board's lock.
bool hasOpen(pid_t process, const std::string& path)
{
    char* whole = realpath(path.c_str(), nullptr);
    const std::string wanted = whole != nullptr ? whole : path;
    std::free(whole);
    const std::string folder = "/proc/" + std::to_string(process) + "/fd";
    DIR* descriptors = opendir(folder.c_str());
    bool found = false;
    while (descriptors != nullptr && !found) {
        const dirent* entry = readdir(descriptors);
        if (entry == nullptr) {
            break;
        }
        char target[4096];
        const ssize_t size = readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target);
        found = size > 0 && std::string(target, static_cast<std::size_t>(size)) == wanted;
    }
    if (descriptors != nullptr) {
        closedir(descriptors);
    }
    return found;
}

// A holder that keeps the run from its read of the board most of a second,
// then lets go of its write lock for a read one, which the run's read shares
// and its first pin's write lock does not: the run's second is spent over
// both waits, so the pin's waits out what is left of it, not one of its own.
TEST_F(Board, a_lock_let_go_and_taken_again_costs_the_run_one_second_in_all)
{
    constexpr std::int64_t second = 1'000'000'000;
    runSendbits({"1", "2", "1"}, options);
    // A holder that slept past the run's second leaves the run no second
    // wait: tried again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int held = holdBoardLock(options.boardPath, F_WRLCK);
        StartedRun started = startSendbits({"3", "4", "10"}, options);
        while (!hasOpen(started.child, options.boardPath) && threadsOf(started) > 0) {
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(700ms);
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        EXPECT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);
        const ProgramRun run = finishSendbits(started);
        close(held);
        EXPECT_EQ(run.standardError,
            "gpio_sim: cannot use the board " + options.boardPath
                + ": another process has held it locked for a second\n");
        EXPECT_EQ(callsOf(run), frameCalls("3", "4", "10"));
        const std::vector<std::int64_t> gaps = gapsOf(run);
        ASSERT_GT(gaps.size(), 3U);
        ASSERT_EQ(run.trace[3].call, "pinMode 3 1");
        if (run.trace[0].at >= second) {
            continue;
        }
        // Most of the second went on the read: the pin's wait ends within
        // the same second, by the run's own clock.
        EXPECT_LT(gaps[3], second) << "the pin waited a second of its own";
        return;
    }
    GTEST_SKIP() << "the holder overslept the run's second three times";
}

// A pin gets its line under the board's write lock: while another process
// reads the board, runs wait for it to finish before touching a pin, then
// each keeps its own.
TEST_F(Board, runs_at_once_each_keep_their_pins)
{
    runSendbits({"1", "2", "1"}, options);
    const int held = holdBoardLock(options.boardPath, F_RDLCK);
    std::vector<StartedRun> runs;
    for (int pin = 3; pin < 11; pin += 2) {
        runs.push_back(startSendbits({std::to_string(pin), std::to_string(pin + 1), "1"}, options));
    }
    // Long enough for them to start, within the second a run waits for a
    // lock; their traces show nothing until they pass it.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(board(), (std::map<int, char>{{1, '1'}, {2, '0'}})) << "a pin was given a line under the lock";
    close(held);
    std::map<int, char> expected{{1, '1'}, {2, '0'}};
    for (StartedRun& started : runs) {
        const ProgramRun run = finishSendbits(started);
        EXPECT_EQ(run.standardError, "");
    }
    for (int pin = 3; pin < 11; pin += 2) {
        expected[pin] = '1';
        expected[pin + 1] = '0';
    }
    EXPECT_EQ(board(), expected);
}

TEST_F(Board, a_pin_listed_twice_is_no_board)
{
    runSendbits({"3", "4", "1"}, options);
    std::string text = readFile(options.boardPath);
    const std::size_t pin4 = text.find("            4 ");
    ASSERT_NE(pin4, std::string::npos);
    text[pin4 + 12] = '3';
    std::ofstream(options.boardPath) << text;
    const ProgramRun run = runSendbits({"3", "4", "1"}, options);
    EXPECT_EQ(run.standardError,
        "gpio_sim: cannot use " + options.boardPath + " as the board: it is not a gpio_sim board file\n");
    EXPECT_EQ(readFile(options.boardPath), text);
}

TEST_F(Board, a_file_that_is_not_a_board_is_left_alone)
{
    const std::string text = "precious notes\n";
    FILE* file = std::fopen(options.boardPath.c_str(), "w");
    std::fputs(text.c_str(), file);
    std::fclose(file);
    const ProgramRun run = runSendbits({"3", "4", "1"}, options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardError,
        "gpio_sim: cannot use " + options.boardPath + " as the board: it is not a gpio_sim board file\n");
    EXPECT_EQ(readFile(options.boardPath), text);
    EXPECT_EQ(callsOf(run), frameCalls("3", "4", "1"));
}

TEST_F(Board, keeps_its_pins_and_stays_the_same_size)
{
    runSendbits({"0", "31", "1"}, options);
    const std::size_t size = readFile(options.boardPath).size();
    runSendbits({"0", "31", randomBits(2000, 3) + "0"}, options);
    EXPECT_EQ(readFile(options.boardPath).size(), size);
    EXPECT_EQ(board(), (std::map<int, char>{{0, '0'}, {31, '0'}}));
}

// The stand-in takes SIGBUS for a board cut short under the run; one that
// another process sends is no such fault, and must end the run as it would
// any program (a sanitizer's handler, where there is one, reports it).
TEST_F(Board, a_bus_error_sent_by_another_process_ends_the_run)
{
    runSendbits({"3", "4", "1"}, options);
    options.readTrace = false;
    options.tracePath = directory + "/trace";
    const std::string bits = randomBits(20000, 5);
    const ProgramRun run = runSignalled({"3", "4", bits}, options, 50ms, SIGBUS);
    if (run.standardError.find("Sanitizer") != std::string::npos) {
        EXPECT_NE(run.exitStatus, 0) << run.standardError;
    } else {
        EXPECT_EQ(run.endedBySignal, SIGBUS) << "exit status " << run.exitStatus << ", " << run.standardError;
    }
    // By the run's own clock, which its start-up (an emulator's, on a loaded
    // machine) and a sanitizer's report after the signal do not move: the
    // frame's calls take 72 us a digit at the least. A run ended by the
    // signal kept whole lines, up to a line a fatal signal may cut.
    std::string text = readRegularFile(options.tracePath);
    text.erase(text.rfind('\n') + 1);
    const std::vector<TraceLine> trace = parseTrace(text);
    ASSERT_FALSE(trace.empty());
    EXPECT_LT(trace.back().at, std::int64_t{72'000} * static_cast<std::int64_t>(bits.size()))
        << "the frame went on to its end";
}

TEST(BoardAbsent, leaves_the_trace_as_it_was)
{
    const ProgramRun run = runSendbits({"3", "4", "1"});
    EXPECT_EQ(callsOf(run), frameCalls("3", "4", "1"));
    for (const TraceLine& line : run.trace) {
        EXPECT_NE(line.call.rfind("board", 0), 0U) << line.call;
    }
}
}  // namespace
