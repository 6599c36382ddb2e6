#ifndef SENDBITS_TESTS_PROGRAM_RUN_H
#define SENDBITS_TESTS_PROGRAM_RUN_H

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"
#include "wiring_pi_numbering.h"

// A folder of the test's own under TMPDIR, removed with everything in it,
// links as links, however the test ends: a failed assertion returns before
// any cleanup of the test's own.
struct ScratchFolder {
    ScratchFolder();
    ScratchFolder(ScratchFolder&& other) noexcept;
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ~ScratchFolder();

    // The names in it, sorted: what a run left there.
    std::vector<std::string> listing() const;

    std::string path;
};

struct TraceLine {
    std::int64_t at = 0;  // nanoseconds since the first call
    std::string call;  // "<call> <arguments>"
};

struct ProgramRun {
    int exitStatus = -1;  // 128 + the signal for a run ended by one, as a shell has it
    int endedBySignal = 0;  // the signal that ended it, 0 for an exit
    std::string standardOutput;
    std::string standardError;
    std::string traceText;
    std::vector<TraceLine> trace;
    std::string waveform;  // the VCD file, when one was asked for
    std::chrono::nanoseconds wallTime{0};
};

struct RunOptions {
    std::vector<std::pair<std::string, std::string>> environment;
    bool waveform = false;
    bool trace = true;
    std::string tracePath;  // else one of the run's own
    std::string waveformPath;
    std::vector<int> closedDescriptors;  // of 0, 1 and 2, closed for the run
    int standardOutputDescriptor = -1;  // given to the run as its standard output
    int standardErrorDescriptor = -1;  // and as its standard error
    std::vector<std::string> wrapper;  // a command that runs the program
    std::string boardPath;  // GPIO_SIM_BOARD
    // False where the trace is not kept, or its file is another run's or
    // not a file; else an empty trace fails the test.
    bool readTrace = true;
    std::vector<int> ignoredSignals;  // set to be ignored by the parent
    // A run that hangs is killed and fails the test, instead of holding the
    // suite up: once its main thread has used this much processor time (a
    // run that spins where it should end), or none for idleFor (one that
    // waits for good).
    // Not a time on the clock, which a loaded machine stretches without
    // limit: the longest run here needs some ten seconds of processor time.
    std::chrono::seconds timeout{120};
    std::chrono::seconds idleFor{30};
};

// The calls of a frame of that many digits on two pins from 0 to 63, the
// set-up and the pins' lookups included.
std::size_t framedCalls(std::size_t digits);
// What sendbits asks of the library before it touches a pin: the line of
// each pin from 0 to 63, data pin first, as parsed numbers.
std::vector<std::string> lineLookups(const std::string& data, const std::string& clock);

// What a cross build puts before a program of its own to run it: the
// emulator's words, none on a native build.
std::vector<std::string> launcher();

// Starts the sendbits under test with exactly these argument bytes, and reads
// what it left. Every trace is checked on its way in: each line whole, the
// times in order and within the run's wall time (so counted from within the
// run), and a frame's 5 ms closing pause.
ProgramRun runSendbits(const std::vector<std::string>& arguments, const RunOptions& options = {});

// The same in two halves, for runs at once.
struct StartedRun {
    pid_t child = -1;
    // The run's output, error and, unless given paths, records. Shared by
    // the copies of a run (a reader thread's), gone with the last.
    std::shared_ptr<ScratchFolder> folder;
    RunOptions options;
    std::chrono::steady_clock::time_point startedAt;
};
StartedRun startSendbits(const std::vector<std::string>& arguments, const RunOptions& options = {});
ProgramRun finishSendbits(StartedRun& started);
// Until the run's trace has its first line: the run has made its first call
// (and set its signals up), or 30 s have passed.
void awaitFirstCall(const StartedRun& started);
// The threads of the run's process (the emulator's own among them, under
// one), or 0 once it has ended.
int threadsOf(const StartedRun& started);
// Until the run has fewer threads than that, or 30 s have passed; false then.
// A run's records are written by a thread of its own, which it joins as it
// starts to finish them.
bool awaitThreadsBelow(const StartedRun& started, int threads);
// The run stopped where it is (SIGSTOP, which it cannot catch), until the
// kernel has stopped it, and let go on: whatever it holds, it holds until
// then, however slowly anything else runs meanwhile. False if it ended
// first, or did not stop within 30 s.
bool holdRun(const StartedRun& started);
void releaseRun(const StartedRun& started);

// A run sent that signal this long after its first call.
ProgramRun runSignalled(
    const std::vector<std::string>& arguments, const RunOptions& options, std::chrono::microseconds after, int signal);

// A trace's lines; throws std::runtime_error on a malformed or cut line.
std::vector<TraceLine> parseTrace(const std::string& text);

// The calls, board lines left out.
std::vector<std::string> callsOf(const ProgramRun& run);
// Every call of a whole run of sendbits with these arguments.
std::vector<std::string> frameCalls(const std::string& data, const std::string& clock, const std::string& bits);
std::string readRegularFile(const std::string& path);

#endif
