#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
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

// Every row's digits are random, from one seed: a frame of 5000 is the
// same frame in the run and in the row's check.
std::string bitsOf(std::size_t digits)
{
    return randomBits(digits, 5);
}

// One row of the table. traceKept and waveformKept say whether the test itself compares that
// record with the frame. False does not mean the record is lost: a trace sent to a pipe is whole
// in some rows, and there the row's own check looks at it.
struct Fault {
    std::string name;
    std::size_t digits;
    std::function<bool(Setting&)> arrange;  // false: cannot be set up here
    std::string error;  // a pattern; DIR stands for the run's directory
    bool traceKept;
    bool waveformKept;
    // Called between the start and finishSendbits, so it has to return before the test begins to
    // wait for the run's end.
    std::function<void(Setting&, StartedRun&)> during = nullptr;
    // Called after the run's end but before keptOpen is closed, so it may still drain a pipe or
    // FIFO through it.
    std::function<void(Setting&, const ProgramRun&)> check = nullptr;
};

// GoogleTest picks this up by its name and signature to show a row in messages; without it the
// struct would be printed as raw bytes.
void PrintTo(const Fault& fault, std::ostream* out)
{
    *out << fault.name;
}

std::string escaped(const std::string& text)
{
    // In the replacement, $& is the character matched and the backslash before it is literal:
    // "/tmp/a.b" becomes "/tmp/a\.b", whose dot then matches nothing but a dot.
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

std::vector<std::string> frameOf(std::size_t digits)
{
    return frameCalls("3", "4", bitsOf(digits));
}

// "its first N lines are whole, the M after them are lost": N the lines the
// reader got, N + M the frame's.
void expectLostCount(const ProgramRun& run, std::size_t got, std::size_t frame)
{
    std::smatch counts;
    // counts points into run.standardError, so the text searched must outlive it. Without a match
    // the ASSERT leaves this function alone, and the caller goes on.
    ASSERT_TRUE(
        std::regex_search(run.standardError, counts, std::regex(R"(first (\d+) lines are whole, the (\d+) after)")));
    EXPECT_EQ(std::stoull(counts[1]), got);
    // If the reader got 40 lines of a frame of 100 calls, the message has to say 40 and 60: no
    // line may be missing from both counts or be in both.
    EXPECT_EQ(std::stoull(counts[1]) + std::stoull(counts[2]), frame);
}

void expectPreviousGone(const Setting& setting)
{
    // Needs an earlier writePreviousWaveform at the same path to mean anything; without one, the
    // path would be empty from the start.
    struct stat left {};
    EXPECT_NE(stat(setting.options.waveformPath.c_str(), &left), 0) << "a waveform that is not this run's was left";
}

// 4 KiB every 0.45 s until the run has ended, then the rest at once; the
// run watched meanwhile. Its writing thread gone, the run is ending, and
// the second it gives the reader is up within a second. From the first read
// after that, a run that gave up writes at most twice more: once, waking
// late, into the room the reads made meanwhile, and once more should a read
// fall in the middle of that. One that went on giving the reader time would
// write again after every page read, for as long as its ring lasts.
void readSlowly(Setting& s, const StartedRun& run)
{
    using Clock = std::chrono::steady_clock;
    char page[4096];
    // The highest number of threads seen so far. A count below it marks the writing thread's end:
    // looks that give 1, 2, 2, 1 set endingSeen at the fourth.
    int mostThreads = 0;
    // The largest time point stands for "not known yet", so that now >= secondUp stays false until
    // the ending has been seen.
    Clock::time_point secondUp = Clock::time_point::max();
    Clock::time_point lastRead{};
    bool counting = false;
    bool wroteSinceRead = false;
    int level = 0;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (!s.endingSeen) {
            const int threads = threadsOf(run);
            s.endingSeen = threads < mostThreads;
            secondUp = s.endingSeen ? now + std::chrono::seconds(1) : secondUp;
            mostThreads = std::max(mostThreads, threads);
        }
        const int content = pipeContent(s.keptOpen);
        // More bytes than at the last look mean that the run wrote in between. At most one such
        // write is counted between two reads, however often the content grows there.
        if (counting && content > level && !wroteSinceRead) {
            ++s.writesAfterEnding;
            wroteSinceRead = true;
        }
        level = content;
        // Once runEnded is set the pause between reads is dropped, and the sleep at the loop's end
        // with it, so what is left is drained at once.
        if (s.runEnded || now - lastRead >= std::chrono::milliseconds(450)) {
            const ssize_t got = read(s.keptOpen, page, sizeof page);
            if (got > 0) {
                s.received.append(page, static_cast<std::size_t>(got));
                // Set by a read that got something. An empty pipe is therefore tried again about
                // every 10 ms, not after another 0.45 s.
                lastRead = now;
            } else if (s.runEnded) {
                return;  // empty, and no one writes it any more
            }
            // Taken again after the test's own read, so that growth is measured from the lower
            // level. With 65536 bytes before the read and 61440 after it, a refill to 65536 by the
            // next look would otherwise show no growth.
            level = pipeContent(s.keptOpen);
            wroteSinceRead = false;
            // Turned on by the first read after the run's second is up, and it stays on; what the
            // run writes before that read is not held against it.
            counting = counting || now >= secondUp;
        }
        if (!s.runEnded) {
            std::this_thread::sleep_for(10ms);
        }
    }
}

// Nothing read until the pipe has stayed full a while, half a second more
// for the ring behind it to fill, then all of it, to the run's end.
void stallThenReadAll(Setting& s)
{
    awaitReadable(s.keptOpen);
    int level = -1;
    for (int unchanged = 0; unchanged < 100 && !s.runEnded; ++unchanged) {
        const int content = pipeContent(s.keptOpen);
        unchanged = content == level ? unchanged : 0;
        level = content;
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(500ms);
    char page[4096];
    for (;;) {
        const ssize_t got = read(s.keptOpen, page, sizeof page);
        if (got > 0) {
            s.received.append(page, static_cast<std::size_t>(got));
        } else if (s.runEnded) {
            return;
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
}

bool fifoHeldUnread(Setting& s)
{
    s.options.tracePath = s.directory + "/fifo";
    if (!makeFifo(s)) {
        return false;
    }
    // Opened for reading and writing, the test is a reader the run can find, and what the run
    // wrote stays in the FIFO after it has ended. As the test is a writer too, end of file never
    // comes here: without O_NONBLOCK a later readAll would hang on the empty FIFO.
    s.keptOpen = open(s.options.tracePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return s.keptOpen >= 0;
}

// The run keeps a board file, in the test's folder.
bool boardInFolder(Setting& s)
{
    s.options.boardPath = s.directory + "/board";
    return true;
}

bool scratchIn(Setting& s, const std::string& folder)
{
    // Replaces the run's whole environment list. The waveform path must be final by now, since the
    // earlier waveform is written there for expectPreviousGone to look for.
    s.options.environment = {{"TMPDIR", folder}};
    writePreviousWaveform(s);
    return true;
}

// A pattern for the end of a message; the line break inside the raw string matches the message's
// own. Whether the two numbers are right is left to expectLostCount.
const std::string lostLines = R"(its first \d+ lines are whole, the \d+ after them are lost
)";

const Fault faults[] = {
    {"trace_fifo_that_no_one_reads", 50,
        [](Setting& s) {
            // The name must be the one makeFifo creates. No descriptor is opened on it here, so
            // the run finds a FIFO without a reader.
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
    {"trace_reader_that_stops_reading", 5000, fifoHeldUnread,
        "gpio_sim: cannot keep up with the reader of the trace DIR/fifo: " + lostLines, false, true, nullptr,
        [](Setting& s, const ProgramRun& run) {
            // The run is over, so this takes what the FIFO still holds and stops when it is empty.
            // What was found must agree with the count in the run's message.
            const std::size_t got = expectWholePrefix(readAll(s.keptOpen), frameOf(5000));
            expectLostCount(run, got, framedCalls(5000));
            // The frame never waited on the reader: by the run's own clock,
            // no pause between two changes lasted as long as all the rest of
            // the frame. Load spreads its delays over the frame's many calls,
            // and stretches the rest with them.
            const Waveform waveform = readVcd(run.waveform);
            ASSERT_GE(waveform.changes.size(), 2U);
            // The comparison below asks that each pause be less than half of the time from the
            // first change to the last: of a frame of 400, a pause of 199 passes (199 < 201) and
            // one of 200 does not.
            const std::int64_t frame = waveform.changes.back().at - waveform.changes.front().at;
            for (std::size_t change = 1; change < waveform.changes.size(); ++change) {
                const std::int64_t pause = waveform.changes[change].at - waveform.changes[change - 1].at;
                ASSERT_LT(pause, frame - pause) << "change " << change;
            }
        }},
    {"trace_reader_that_empties_the_pipe_once", 5000, fifoHeldUnread,
        "gpio_sim: cannot keep up with the reader of the trace DIR/fifo: " + lostLines, false, true,
        [](Setting& s, StartedRun&) {
            // Once the first lines are in the pipe, 50 ms let more gather before it is emptied
            // this one time; after that nothing is read until the run has ended.
            awaitReadable(s.keptOpen);
            std::this_thread::sleep_for(50ms);
            s.received = readAll(s.keptOpen);
        },
        [](Setting& s, const ProgramRun& run) {
            // The two parts in the order they were read must join into one prefix of the frame: a
            // line dropped between them would show as a mismatch.
            const std::size_t got = expectWholePrefix(s.received + readAll(s.keptOpen), frameOf(5000));
            expectLostCount(run, got, framedCalls(5000));
        }},
    {"trace_reader_that_is_slow", 5000,
        [](Setting& s) {
            s.options.tracePath = s.directory + "/fifo";
            // Open before the run starts, which gives up a FIFO no one reads.
            s.keptOpen = makeFifo(s) ? open(s.options.tracePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
            return s.keptOpen >= 0;
        },
        "gpio_sim: cannot keep up with the reader of the trace DIR/fifo: " + lostLines, false, true,
        [](Setting& s, StartedRun& started) {
            // 4 KiB every 0.45 s: the end of the run must not wait for it page by page.
            s.reader = std::thread([&s, started] { readSlowly(s, started); });
        },
        [](Setting& s, const ProgramRun& run) {
            // Must come before the join: readSlowly returns only when it finds this set and the
            // FIFO empty.
            s.runEnded = true;
            s.reader.join();
            EXPECT_TRUE(s.endingSeen) << "the run's writing thread was never seen to end";
            EXPECT_LE(s.writesAfterEnding, 2) << "the end of the run waited on a slow reader";
            // Looked at after the join, when the reader thread no longer appends to received.
            const std::size_t got = expectWholePrefix(s.received, frameOf(5000));
            expectLostCount(run, got, framedCalls(5000));
        }},
    // Once a line is lost the record is given up: a reader that comes back
    // finds the lines up to there and none of the later ones. On a machine
    // too slow to fill the ring meanwhile, none is lost.
    {"trace_reader_that_stalls_and_resumes", 20000,
        [](Setting& s) {
            s.options.tracePath = s.directory + "/fifo";
            s.keptOpen = makeFifo(s) ? open(s.options.tracePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
            return s.keptOpen >= 0;
        },
        "(gpio_sim: cannot keep up with the reader of the trace DIR/fifo: " + lostLines + ")?", false, true,
        [](Setting& s, StartedRun&) { s.reader = std::thread([&s] { stallThenReadAll(s); }); },
        [](Setting& s, const ProgramRun& run) {
            s.runEnded = true;
            s.reader.join();
            const std::size_t got = expectWholePrefix(s.received, frameOf(20000));
            EXPECT_EQ(std::count(s.received.begin(), s.received.end(), '\n'), static_cast<long>(got))
                << "lines after the prefix";
            if (!run.standardError.empty()) {
                expectLostCount(run, got, framedCalls(20000));
            }
        }},
    {"trace_reader_that_goes_away", 3000, [](Setting& s) { return traceToPipe(s); },
        "gpio_sim: cannot write the trace /dev/stdout: Broken pipe\n", false, true,
        [](Setting& s, StartedRun&) {
            // With the test's write end closed, the read below ends by end of file should the run
            // stop before its third line; otherwise it would wait for ever.
            close(s.options.standardOutputDescriptor);
            std::string seen;
            char byte = 0;
            // One byte at a time, so that the reader takes three lines and not a byte more before
            // it goes away.
            while (std::count(seen.begin(), seen.end(), '\n') < 3 && read(s.keptOpen, &byte, 1) == 1) {
                seen.push_back(byte);
            }
            // This was the test's read end of the pipe, so the run's later writes fail with a
            // broken pipe.
            close(s.keptOpen);
            // Keeps the test from closing the same number a second time, when it may already
            // belong to another descriptor.
            s.keptOpen = -1;
        }},
    {"waveform_reader_that_goes_away", 3000,
        [](Setting& s) {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0) {
                return false;
            }
            close(ends[0]);  // before the waveform is written, at the end
            s.options.standardOutputDescriptor = ends[1];
            s.options.waveformPath = "/dev/stdout";
            return true;
        },
        "gpio_sim: cannot write the waveform /dev/stdout: Broken pipe\n", true, false,
        [](Setting& s, StartedRun&) { close(s.options.standardOutputDescriptor); }},
    {"standard_descriptors_closed", 200,
        [](Setting& s) {
            // With 0, 1 and 2 free, files the run opens may be given these numbers, as open hands
            // out the lowest one free.
            s.options.closedDescriptors = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
            s.options.waveformPath = "/nonexistent/waves.vcd";  // messages with nowhere to go
            s.options.boardPath = "/nonexistent/board";
            return true;
        },
        "", true, false},
    {"standard_error_closed_alone", 200,
        [](Setting& s) {
            // Should a file of the run's get number 2, a message written to standard error would
            // end up inside it; the comparison of the trace with the frame would show that.
            s.options.closedDescriptors = {STDERR_FILENO};
            s.options.waveformPath = "/nonexistent/waves.vcd";  // its message must not land in the trace
            return true;
        },
        "", true, false},
    {"standard_error_a_pipe_with_no_reader", 200,
        [](Setting& s) {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0) {
                return false;
            }
            // A write to a pipe without a reader raises SIGPIPE, which by default ends the
            // process; an exit status of 0 shows that the run got past its message.
            close(ends[0]);
            // This is the write end, kept here so that the test closes it at the end; nothing is
            // read from it.
            s.keptOpen = ends[1];
            s.options.standardErrorDescriptor = ends[1];
            s.options.waveformPath = "/nonexistent/waves.vcd";  // a message as the run starts
            return true;
        },
        "", true, false},
    {"full_scratch_space", 3000,
        [](Setting& s) {
            if (!canMountScratch(s)) {
                return false;
            }
            const std::string small = s.directory + "/small";
            mkdir(small.c_str(), 0700);
            // The shell takes the folder as $0 and the command that follows the wrapper as "$@".
            // It mounts 16 KiB of tmpfs there and then becomes that command. The mount exists in
            // the run's own namespace and goes away with it.
            s.options.wrapper
                = {"unshare", "-rm", "sh", "-c", "mount -t tmpfs -o size=16k none \"$0\" && exec \"$@\"", small};
            return scratchIn(s, small);
        },
        "gpio_sim: cannot write the waveform DIR/waves.vcd: its scratch file in DIR/small: No space left on device\n",
        true, false, nullptr,
        [](Setting& s, const ProgramRun&) {
            expectPreviousGone(s);
            // The test never saw the mount, so to it this is an empty folder that rmdir can
            // remove.
            rmdir((s.directory + "/small").c_str());
        }},
    {"scratch_folder_missing", 50, [](Setting& s) { return scratchIn(s, s.directory + "/none"); },
        "gpio_sim: cannot write the waveform DIR/waves.vcd: its scratch file in DIR/none: No such file or directory\n",
        true, false, nullptr, [](Setting& s, const ProgramRun&) { expectPreviousGone(s); }},
    {"scratch_folder_is_a_file", 50,
        [](Setting& s) {
            // A file where a folder is expected, so that creating anything below it fails with
            // "Not a directory".
            std::ofstream(s.directory + "/file") << "a file\n";
            return scratchIn(s, s.directory + "/file");
        },
        "gpio_sim: cannot write the waveform DIR/waves.vcd: its scratch file in DIR/file: Not a directory\n", true,
        false, nullptr,
        [](Setting& s, const ProgramRun&) {
            expectPreviousGone(s);
            unlink((s.directory + "/file").c_str());
        }},
    {"scratch_folder_is_proc", 50, [](Setting& s) { return scratchIn(s, "/proc"); },
        "gpio_sim: cannot write the waveform DIR/waves.vcd: its scratch file in /proc: No such file or directory\n",
        true, false, nullptr, [](Setting& s, const ProgramRun&) { expectPreviousGone(s); }},
    {"scratch_folder_read_only", 50,
        [](Setting& s) {
            mkdir((s.directory + "/closed").c_str(), 0555);
            // Root may write in a folder whatever its mode, so as root this row makes sense only
            // with the run started as nobody.
            return asOrdinaryUser(s) && scratchIn(s, s.directory + "/closed");
        },
        "gpio_sim: cannot write the waveform DIR/waves.vcd: its scratch file in DIR/closed: Permission denied\n", true,
        false, nullptr,
        [](Setting& s, const ProgramRun&) {
            expectPreviousGone(s);
            rmdir((s.directory + "/closed").c_str());
        }},
    {"previous_waveform_read_only", 50,
        [](Setting& s) {
            writePreviousWaveform(s);
            // After writePreviousWaveform, which sets the mode to 0666. Removing a file takes
            // write permission on its folder, not on the file, so the run can still take away what
            // it cannot open.
            chmod(s.options.waveformPath.c_str(), 0444);
            return asOrdinaryUser(s);
        },
        "gpio_sim: cannot open the waveform DIR/waves.vcd: Permission denied\n", true, false, nullptr,
        [](Setting& s, const ProgramRun&) { expectPreviousGone(s); }},
    {"previous_waveform_in_a_read_only_folder", 50,
        [](Setting& s) {
            mkdir((s.directory + "/closed").c_str(), 0777);
            s.options.waveformPath = s.directory + "/closed/waves.vcd";
            writePreviousWaveform(s);
            chmod(s.options.waveformPath.c_str(), 0666);
            // Closed after the file has been put in. asOrdinaryUser opens the run's main folder
            // alone, so this one stays read-only for the run.
            chmod((s.directory + "/closed").c_str(), 0555);
            return asOrdinaryUser(s);
        },
        "gpio_sim: cannot open the waveform DIR/closed/waves.vcd: Permission denied\n", true, false, nullptr,
        [](Setting& s, const ProgramRun&) {
            // It cannot be removed there: it is emptied instead.
            EXPECT_EQ(readFile(s.options.waveformPath), "");
            // An ordinary user needs write permission on the folder again before the file in it
            // can be removed.
            chmod((s.directory + "/closed").c_str(), 0700);
            unlink(s.options.waveformPath.c_str());
            rmdir((s.directory + "/closed").c_str());
        }},
    {"trace_past_the_file_size_limit", 300, [](Setting& s) { return underLimit(s, "--fsize=16384"); },
        "gpio_sim: cannot write the trace DIR/trace: File too large\n", false, true, nullptr,
        [](Setting& s, const ProgramRun&) {
            const std::string trace = readFile(s.options.tracePath);
            EXPECT_LE(trace.size(), 16384U);
            // The limit may fall in the middle of a line, yet expectWholePrefix demands that the
            // text end with a whole one. More than 100 lines must have got through before that.
            EXPECT_GT(expectWholePrefix(trace, frameOf(300)), 100U);
        }},
    {"waveform_past_the_file_size_limit", 3000,
        [](Setting& s) {
            mkdir((s.directory + "/scratch").c_str(), 0700);
            // A limit on file size does not touch pipes, so the trace arrives whole while the
            // scratch file runs into the limit. traceKept is false in this row because the reader
            // thread, not the test, takes the trace.
            return traceToPipe(s) && underLimit(s, "--fsize=4096") && scratchIn(s, s.directory + "/scratch");
        },
        "gpio_sim: cannot write the waveform DIR/waves.vcd: its scratch file in DIR/scratch: File too large\n", false,
        false, readPipeToEnd,
        [](Setting& s, const ProgramRun&) {
            expectWholeFrameReceived(s, frameOf(3000));
            expectPreviousGone(s);
            // rmdir refuses a folder that is not empty, so its success shows that the scratch file
            // is gone.
            EXPECT_EQ(rmdir((s.directory + "/scratch").c_str()), 0) << "a scratch file was left";
        }},
    {"waveform_past_the_file_size_limit_beside_it", 10,
        [](Setting& s) {
            // A limit the changes fit in, in their scratch file, but not the
            // whole waveform with its header, in its new file beside the path.
            // Half the header either way is room for every time stamp of a
            // frame this short to gain two digits on a slower run than the
            // probe's.
            RunOptions probe;
            probe.trace = false;
            probe.waveform = true;
            // The same ten digits as bitsOf(10), so the probe's waveform records the frame the row
            // will run.
            const std::string vcd = runSendbits({"3", "4", randomBits(10, 5)}, probe).waveform;
            // The header ends with the first "$end" line after "$dumpvars"; 5 is the length of
            // that word and its line break.
            const std::size_t header = vcd.find("$end\n", vcd.find("$dumpvars")) + 5;
            // Counted up to the last '#', which leaves out the closing time stamp.
            const std::size_t changes = vcd.rfind('#') - header;
            writePreviousWaveform(s);
            // With a header of 300 bytes and 500 of changes the limit is 650: the changes fit with
            // 150 to spare, and the whole of 800 is 150 too long.
            return traceToPipe(s) && underLimit(s, "--fsize=" + std::to_string(changes + header / 2));
        },
        "gpio_sim: cannot write the waveform DIR/waves.vcd: File too large\n", false, false, readPipeToEnd,
        [](Setting& s, const ProgramRun&) {
            expectWholeFrameReceived(s, frameOf(10));
            expectPreviousGone(s);
        }},
    {"board_past_the_file_size_limit", 20,
        [](Setting& s) {
            s.options.boardPath = s.directory + "/board";
            // The trace goes through a pipe to keep it clear of the limit, which leaves the board
            // as the record that meets it.
            return traceToPipe(s) && underLimit(s, "--fsize=4000");
        },
        "gpio_sim: cannot write the board DIR/board: File too large\n", false, true, readPipeToEnd,
        [](Setting& s, const ProgramRun&) {
            expectWholeFrameReceived(s, frameOf(20));
            // A board cut off by the limit must be emptied, not left with the part that fitted.
            EXPECT_EQ(readFile(s.options.boardPath), "") << "half a board was left";
        }},
    {"writing_thread_that_cannot_start", 5000,
        [](Setting& s) {
            // 8 MiB of address space in all, from which the stack of a new thread would have to
            // come as well.
            if (!traceToPipe(s) || !underLimit(s, "--as=8388608")) {
                return false;
            }
            // A run without digits under the same limit tells a program that cannot start at all,
            // which skips the row, from one that merely cannot start its thread.
            RunOptions probe;
            probe.trace = false;
            probe.wrapper = s.options.wrapper;
            if (runSendbits({"3", "4", ""}, probe).exitStatus != 0) {
                s.skipReason = "sendbits does not start at all in 8 MiB of address space here (a sanitizer or an "
                               "emulator)";
                return false;
            }
            return true;
        },
        "gpio_sim: cannot start the thread that writes the records: Resource temporarily unavailable; they are "
        "written between calls\n",
        false, true, readPipeToEnd, [](Setting& s, const ProgramRun&) { expectWholeFrameReceived(s, frameOf(5000)); }},
    // 0.72 s of frame at the least, by the run's own clock, after the test
    // sees its first call: the board is cut well before the frame's last
    // write even from a late test.
    {"board_cut_short_under_the_run", 10000, boardInFolder, "gpio_sim: the board DIR/board was changed under the run\n",
        true, true,
        [](Setting& s, StartedRun& started) {
            // The board has to be in use by the run before it is cut.
            awaitFirstCall(started);
            truncate(s.options.boardPath.c_str(), 0);
        }},
    {"trace_on_a_board_another_run_holds", 3000, boardInFolder, "", true, true,
        [](Setting& s, StartedRun& started) {
            awaitFirstCall(started);
            // Held while the other runs, however long that one takes to start.
            EXPECT_TRUE(holdRun(started)) << "the run ended before the other began";
            RunOptions other;
            // The other run is given the first one's board as its trace, and must turn it down
            // with a message while still ending with 0.
            other.tracePath = s.options.boardPath;
            other.readTrace = false;
            const ProgramRun alongside = runSendbits({"5", "6", "1"}, other);
            // finishSendbits waits for the first run afterwards, so it must not stay held.
            releaseRun(started);
            EXPECT_EQ(alongside.exitStatus, 0);
            EXPECT_EQ(alongside.standardError,
                "gpio_sim: cannot write the trace " + s.options.boardPath + ": another run is writing it\n");
        },
        [](Setting& s, const ProgramRun& run) {
            // The board must show the levels after the first run's last call, so nothing of the
            // other run's pins 5 and 6 or its trace may be in it.
            EXPECT_EQ(readBoard(readFile(s.options.boardPath)), levelsAfter(callsOf(run), callsOf(run).size()));
        }},
    {"waveform_on_a_trace_another_run_writes", 3000, [](Setting&) { return true; }, "", true, true,
        [](Setting& s, StartedRun& started) {
            awaitFirstCall(started);
            // An EXPECT, not an ASSERT: a failure must not leave this function before releaseRun.
            EXPECT_TRUE(holdRun(started)) << "the run ended before the other began";
            RunOptions other;
            // Both of the other run's records point at the trace being written, so each has to be
            // refused with a message of its own. The first run's trace is compared with its frame
            // later, as traceKept is true.
            other.tracePath = other.waveformPath = s.options.tracePath;
            other.waveform = true;
            other.readTrace = false;
            const ProgramRun alongside = runSendbits({"5", "6", "1"}, other);
            releaseRun(started);
            EXPECT_EQ(alongside.standardError,
                "gpio_sim: cannot write the trace " + s.options.tracePath
                    + ": another run is writing it\ngpio_sim: cannot write the waveform " + s.options.tracePath
                    + ": another run is writing it\n");
        }},
    {"waveform_name_of_255_bytes", 50,
        [](Setting& s) {
            // 251 letters and the 4 of ".vcd" make 255 bytes, the longest name common Linux file
            // systems take. A new file beside it can therefore not be named by adding to this
            // name.
            s.options.waveformPath = s.directory + "/" + std::string(251, 'w') + ".vcd";
            writePreviousWaveform(s);
            return true;
        },
        "", true, true, nullptr, [](Setting& s, const ProgramRun&) { unlink(s.options.waveformPath.c_str()); }},
    {"trace_path_is_the_board_file", 50,
        [](Setting& s) {
            // One path for both records: the board keeps the file and the trace is refused.
            s.options.boardPath = s.options.tracePath = s.directory + "/board";
            return true;
        },
        "gpio_sim: cannot write the trace DIR/board: it is the board's file too\n", false, true, nullptr,
        [](Setting& s, const ProgramRun&) { EXPECT_EQ(readBoard(readFile(s.options.boardPath)).at(4), '0'); }},
    {"trace_path_is_a_directory", 50,
        [](Setting& s) {
            s.options.tracePath = s.directory;
            return true;
        },
        "gpio_sim: cannot open the trace DIR: Is a directory\n", false, true},
    {"waveform_path_is_a_directory", 50,
        [](Setting& s) {
            s.options.waveformPath = s.directory;
            return true;
        },
        "gpio_sim: cannot open the waveform DIR: Is a directory\n", true, false},
    {"trace_on_a_full_device", 50,
        [](Setting& s) {
            // This device can be opened, but writes to it fail for lack of space, so the message
            // says "cannot write" and not "cannot open".
            s.options.tracePath = "/dev/full";
            // Where the device is missing, access sets errno, which becomes the reason for
            // skipping.
            return access("/dev/full", W_OK) == 0;
        },
        "gpio_sim: cannot write the trace /dev/full: No space left on device\n", false, true},
    {"waveform_on_a_full_device", 50,
        [](Setting& s) {
            s.options.waveformPath = "/dev/full";
            return access("/dev/full", W_OK) == 0;
        },
        "gpio_sim: cannot write the waveform /dev/full: No space left on device\n", true, false},
    {"both_records_on_a_full_device", 50,
        [](Setting& s) {
            // Two different messages are expected, in this order: the waveform is refused because
            // it shares the trace's file, and the trace then fails on the device.
            s.options.tracePath = s.options.waveformPath = "/dev/full";
            return access("/dev/full", W_OK) == 0;
        },
        "gpio_sim: cannot write the waveform /dev/full: it is the trace's file too\n"
        "gpio_sim: cannot write the trace /dev/full: No space left on device\n",
        false, false},
};

class RecordFault : public testing::TestWithParam<Fault> {};

TEST_P(RecordFault, never_holds_up_or_ends_the_run_and_is_reported)
{
    const Fault& fault = GetParam();
    Setting setting;
    // Defaults for each row, set before arrange so that a row can put its own paths in their
    // place.
    setting.options.tracePath = setting.directory + "/trace";
    setting.options.waveformPath = setting.directory + "/waves.vcd";
    setting.options.waveform = true;
    setting.options.timeout = 30s;
    if (!fault.arrange(setting)) {
        // Without a reason from the row, errno has to explain the failure, so arrange should
        // return false straight after the call that failed.
        const std::string reason = setting.skipReason.empty() ? std::strerror(errno) : setting.skipReason;
        GTEST_SKIP() << "cannot be set up here: " << reason;
    }
    // A trace the row does not keep is not read back, as its path may be a FIFO or a folder. A
    // false set by traceToPipe stays false.
    setting.options.readTrace = setting.options.readTrace && fault.traceKept;
    const std::string bits = bitsOf(fault.digits);
    StartedRun started = startSendbits({"3", "4", bits}, setting.options);
    if (fault.during) {
        fault.during(setting, started);
    }
    const ProgramRun run = finishSendbits(started);

    EXPECT_EQ(run.exitStatus, 0);
    // The expected text is itself a pattern, so the folder's name is escaped before it replaces
    // each DIR.
    const std::string error = std::regex_replace(fault.error, std::regex("DIR"), escaped(setting.directory));
    // regex_match wants the whole of standard error, so a message too many fails the row just as a
    // missing one does.
    EXPECT_TRUE(std::regex_match(run.standardError, std::regex(error)))
        << "standard error: " << run.standardError << "\nexpected: " << error;
    if (fault.traceKept) {
        EXPECT_EQ(callsOf(run), frameCalls("3", "4", bits));
    }
    if (fault.waveformKept) {
        EXPECT_EQ(decodeBits(readVcd(run.waveform), "pin3", "pin4"), bits);
    }
    // Comes before the clean-up below, as a check may still need the reader thread and the held
    // descriptor.
    if (fault.check) {
        fault.check(setting, run);
    }
    // Joined before keptOpen is closed, since the thread may be reading from that descriptor.
    if (setting.reader.joinable()) {
        setting.reader.join();
    }
    if (setting.keptOpen >= 0) {
        close(setting.keptOpen);
    }
    // Nothing but the records, the board and the test's FIFO, where the
    // row has them.
    std::vector<std::string> left = setting.folder.listing();
    // What else a row creates, such as a scratch folder, its check has to remove, or the row fails
    // here like a run that left a file behind.
    left.erase(std::remove_if(left.begin(), left.end(),
                   [](const std::string& name) {
                       return name == "fifo" || name == "trace" || name == "waves.vcd" || name == "board";
                   }),
        left.end());
    EXPECT_EQ(left, std::vector<std::string>{}) << "files left in " << setting.directory;
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Faults, RecordFault, testing::ValuesIn(faults),
    [](const testing::TestParamInfo<Fault>& info) { return info.param.name; });
}  // namespace
