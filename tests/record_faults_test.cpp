/*
 * Runs sendbits with trace or waveform destinations that fail in some way, and checks that it
 * still exits with 0 and prints the expected message. Rows of a table drive one parameterised
 * body: a row's arrange step alters the options before the start, an optional during step acts on
 * the started run, and an optional check looks at the result. A Setting passes by reference
 * through these steps, so they share its directory, options and descriptor. A separate test has
 * two runs share the same paths at once.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_file.h"
#include "program_run.h"
#include "vcd_reader.h"

namespace {
using namespace std::chrono_literals;

struct Setting {
    std::string directory;
    RunOptions options;
    // The test body closes it at the end unless it is negative, so a step that closes it earlier
    // must put -1 back.
    int keptOpen = -1;  // a descriptor the test holds for the run
};

// Rows fill this by position, so one with a check but no during step needs nullptr in between.
struct Fault {
    std::string name;
    std::size_t digits;
    // On false the test is skipped and errno goes into the message, and only an empty directory
    // can then be removed.
    std::function<bool(Setting&)> arrange;  // false: cannot be set up here
    // The whole of standard error must match, so an empty pattern demands silence.
    std::string error;  // a pattern; DIR stands for the run's directory
    bool traceKept;
    bool waveformKept;
    std::function<void(Setting&, StartedRun&)> during = nullptr;
    std::function<void(Setting&, const ProgramRun&)> check = nullptr;
};

// GoogleTest finds this by argument lookup and shows the name in place of the object's bytes.
void PrintTo(const Fault& fault, std::ostream* out)
{
    *out << fault.name;
}

// Makes a path match only itself inside a pattern: /tmp/a.b becomes /tmp/a\.b, where a bare dot
// would match any character.
std::string escaped(const std::string& text)
{
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

bool makeFifo(Setting& setting)
{
    return mkfifo((setting.directory + "/fifo").c_str(), 0600) == 0;
}

// Whatever a reader finds in the FIFO: whole trace lines, each a call of
// the frame in its order.
void checkWholeLinesIn(const Setting& setting, const std::vector<std::string>& frame)
{
    std::string text;
    char buffer[65536];
    // The descriptor is non-blocking and itself counts as a writer, so an emptied FIFO gives -1
    // and not end of file; either ends the loop.
    for (ssize_t got = 0; (got = read(setting.keptOpen, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ASSERT_FALSE(text.empty());
    // Beyond ruling out a cut line, this guarantees that the search for a newline below succeeds.
    ASSERT_EQ(text.back(), '\n');
    std::size_t index = 0;
    for (std::size_t start = 0; start < text.size(); ++index) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        // Fewer lines than the frame has are fine, since the rest are reported lost; more are not.
        ASSERT_LT(index, frame.size());
        // The time before the first space is dropped, so "1500 call 3" is compared as "call 3".
        EXPECT_EQ(line.substr(line.find(' ') + 1), frame[index]) << "line " << index;
        start = end + 1;
    }
}

// Tries a new user and mount namespace with a harmless command. A system that forbids them, or has
// no unshare, gives a non-zero status.
bool canMountScratch()
{
    return system("unshare -rm true >/dev/null 2>&1") == 0;
}

// Each name becomes part of a test's name, so it may hold only letters, digits and underscores.
const Fault faults[] = {
    {"trace_fifo_that_no_one_reads", 50,
        [](Setting& s) {
            // A plain blocking open for writing would wait here until a reader came.
            s.options.tracePath = s.directory + "/fifo";
            return makeFifo(s);
        },
        "gpio_sim: cannot open the trace DIR/fifo: no process has it open for reading\n", false, true},
    {"waveform_fifo_that_no_one_reads", 50,
        [](Setting& s) {
            s.options.waveformPath = s.directory + "/fifo";
            return makeFifo(s);
        },
        "gpio_sim: cannot open the waveform DIR/fifo: no process has it open for reading\n", true, false},
    {"trace_reader_that_stops_reading", 5000,
        [](Setting& s) {
            s.options.tracePath = s.directory + "/fifo";
            if (!makeFifo(s)) {
                return false;
            }
            // On Linux, opening a FIFO for both reading and writing does not wait for another end,
            // and gives the run a reader. Nothing is read until the check, so the pipe fills up
            // during the frame.
            s.keptOpen = open(s.options.tracePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            return s.keptOpen >= 0;
        },
        R"(gpio_sim: cannot keep up with the reader of the trace DIR/fifo: its first \d+ lines are whole, the \d+ after them are lost
)",
        false, true, nullptr,
        [](Setting& s, const ProgramRun& run) {
            checkWholeLinesIn(s, frameCalls("3", "4", std::string(5000, '1')));
            // The frame never waited on the reader.
            const Waveform waveform = readVcd(run.waveform);
            // Starts at 1 because each change is compared with the one before it. A stall would
            // show as a long gap between neighbours.
            for (std::size_t change = 1; change < waveform.changes.size(); ++change) {
                ASSERT_LT(waveform.changes[change].at - waveform.changes[change - 1].at, 200'000'000)
                    << "change " << change;
            }
        }},
    {"trace_reader_that_goes_away", 3000,
        [](Setting& s) {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0) {
                return false;
            }
            s.keptOpen = ends[0];
            s.options.standardOutputDescriptor = ends[1];
            s.options.tracePath = "/dev/stdout";
            return true;
        },
        "gpio_sim: cannot write the trace /dev/stdout: Broken pipe\n", false, true,
        [](Setting& s, StartedRun&) {
            // While the test held this copy of the write end, the read below could not see end of
            // file if the run ended early.
            close(s.options.standardOutputDescriptor);
            std::string seen;
            char byte = 0;
            while (std::count(seen.begin(), seen.end(), '\n') < 3 && read(s.keptOpen, &byte, 1) == 1) {
                seen.push_back(byte);
            }
            // Three lines have been read by now, unless the run ended first. Closing the only read
            // end makes later writes fail with EPIPE, the expected "Broken pipe".
            close(s.keptOpen);
            s.keptOpen = -1;
        }},
    {"standard_descriptors_closed", 200,
        [](Setting& s) {
            s.options.closeStandardDescriptors = true;
            s.options.waveformPath = "/nonexistent/waves.vcd";  // messages with nowhere to go
            s.options.boardPath = "/nonexistent/board";
            return true;
        },
        "", true, false},
    {"full_scratch_space", 3000,
        [](Setting& s) {
            // Asked before the folder is made, so that a skip leaves the directory empty.
            if (!canMountScratch()) {
                return false;
            }
            const std::string small = s.directory + "/small";
            mkdir(small.c_str(), 0700);
            // The shell takes the folder as $0 and the program with its arguments as $@. The mount
            // exists only in the run's own namespace, so outside it the folder stays empty and a
            // plain rmdir removes it later.
            s.options.wrapper
                = {"unshare", "-rm", "sh", "-c", "mount -t tmpfs -o size=16k none \"$0\" && exec \"$@\"", small};
            s.options.environment = {{"TMPDIR", small}};
            // An older waveform is put in place so that the check can tell a removed file from one
            // that was never there.
            FILE* previous = std::fopen(s.options.waveformPath.c_str(), "w");
            std::fputs("the last run's waveform\n", previous);
            std::fclose(previous);
            return true;
        },
        "gpio_sim: cannot write the waveform DIR/waves.vcd: its scratch file in DIR/small: No space left on device\n",
        true, false, nullptr,
        [](Setting& s, const ProgramRun&) {
            struct stat left {};
            EXPECT_NE(stat(s.options.waveformPath.c_str(), &left), 0) << "a waveform that is not whole was left";
            rmdir((s.directory + "/small").c_str());
        }},
    {"trace_path_is_the_board_file", 50,
        [](Setting& s) {
            s.options.boardPath = s.options.tracePath = s.directory + "/board";
            // The file holds the board's lines and not a trace, so it must not be parsed as one.
            s.options.readTrace = false;
            return true;
        },
        "gpio_sim: cannot write the trace DIR/board: it is the board's file too\n", false, true, nullptr,
        [](Setting& s, const ProgramRun&) {
            // Trace lines written over the file would spoil this reading. The file is removed here
            // because the test body does not know its name.
            EXPECT_EQ(readBoard(readFile(s.options.boardPath)).at(4), '0');
            unlink(s.options.boardPath.c_str());
        }},
    {"trace_path_is_a_directory", 50,
        [](Setting& s) {
            s.options.tracePath = s.directory;
            return true;
        },
        "gpio_sim: cannot open the trace DIR: Is a directory\n", false, true},
    {"trace_on_a_full_device", 50,
        [](Setting& s) {
            // This device opens normally and fails each write with ENOSPC, so the message says
            // "write" and not "open".
            s.options.tracePath = "/dev/full";
            return access("/dev/full", W_OK) == 0;
        },
        "gpio_sim: cannot write the trace /dev/full: No space left on device\n", false, true},
    {"waveform_on_a_full_device", 50,
        [](Setting& s) {
            s.options.waveformPath = "/dev/full";
            return access("/dev/full", W_OK) == 0;
        },
        "gpio_sim: cannot write the waveform /dev/full: No space left on device\n", true, false},
};

class RecordFault : public testing::TestWithParam<Fault> {};

TEST_P(RecordFault, never_holds_up_or_ends_the_run_and_is_reported)
{
    const Fault& fault = GetParam();
    Setting setting;
    setting.directory = makeScratchDirectory();
    // These defaults come before the arrange step, which may replace them.
    setting.options.tracePath = setting.directory + "/trace";
    setting.options.waveformPath = setting.directory + "/waves.vcd";
    setting.options.waveform = true;
    setting.options.timeout = 30s;
    if (!fault.arrange(setting)) {
        // Saved first, since rmdir may change errno.
        const int error = errno;
        rmdir(setting.directory.c_str());
        GTEST_SKIP() << "cannot be set up here: " << std::strerror(error);
    }
    // The 5000-digit row's check is not handed the digits and rebuilds the frame from the same row
    // of ones.
    const std::string bits = fault.digits == 5000 ? std::string(5000, '1') : randomBits(fault.digits, 5);
    StartedRun started = startSendbits({"3", "4", bits}, setting.options);
    if (fault.during) {
        fault.during(setting, started);
    }
    const ProgramRun run = finishSendbits(started);

    EXPECT_EQ(run.exitStatus, 0);
    const std::string error = std::regex_replace(fault.error, std::regex("DIR"), escaped(setting.directory));
    EXPECT_TRUE(std::regex_match(run.standardError, std::regex(error)))
        << "standard error: " << run.standardError << "\nexpected: " << error;
    if (fault.traceKept) {
        EXPECT_EQ(callsOf(run), frameCalls("3", "4", bits));
    }
    if (fault.waveformKept) {
        EXPECT_EQ(decodeBits(readVcd(run.waveform), "pin3", "pin4"), bits);
    }
    if (fault.check) {
        fault.check(setting, run);
    }
    if (setting.keptOpen >= 0) {
        close(setting.keptOpen);
    }
    // Names that do not exist are passed over. Anything else left behind makes the rmdir below
    // fail, which is how stray files are noticed.
    for (const char* name : {"/fifo", "/trace", "/waves.vcd"}) {
        unlink((setting.directory + name).c_str());
    }
    EXPECT_EQ(rmdir(setting.directory.c_str()), 0) << "files left in " << setting.directory;
}

INSTANTIATE_TEST_SUITE_P(Faults, RecordFault, testing::ValuesIn(faults),
    [](const testing::TestParamInfo<Fault>& info) { return info.param.name; });

// Two runs on the same paths: each file is one run's, whole.
TEST(RecordsShared, by_two_runs_at_once_are_each_one_runs)
{
    const std::string directory = makeScratchDirectory();
    RunOptions options;
    options.waveform = true;
    options.tracePath = directory + "/trace";
    options.waveformPath = directory + "/waves.vcd";
    const std::string first = randomBits(3000, 21);
    const std::string second = randomBits(10, 22);

    StartedRun longer = startSendbits({"3", "4", first}, options);
    awaitFirstCall(longer);  // it holds the trace from here
    RunOptions alongside = options;
    alongside.readTrace = false;
    // With 10 digits against 3000, this run is meant to start and end while the longer one still
    // holds the trace.
    const ProgramRun shorter = runSendbits({"3", "4", second}, alongside);
    const ProgramRun run = finishSendbits(longer);

    EXPECT_EQ(shorter.exitStatus, 0);
    EXPECT_EQ(shorter.standardError, "gpio_sim: cannot write the trace " + options.tracePath + ": another run is writing it\n");
    EXPECT_EQ(run.standardError, "");
    // The refused run must have left no line of its own in the longer run's trace.
    EXPECT_EQ(callsOf(run), frameCalls("3", "4", first));
    // The run that ends last puts its waveform in place.
    EXPECT_EQ(decodeBits(readVcd(run.waveform), "pin3", "pin4"), first);
    unlink(options.tracePath.c_str());
    unlink(options.waveformPath.c_str());
    EXPECT_EQ(rmdir(directory.c_str()), 0) << "files left in " << directory;
}
}  // namespace
