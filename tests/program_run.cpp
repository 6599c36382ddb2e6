#include "program_run.h"

#include "program_under_test.h"
#include "wiring_pi_numbering.h"

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace {
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

}  // namespace

std::vector<TraceLine> parseTrace(const std::string& text)
{
    if (!text.empty() && text.back() != '\n') {
        throw std::runtime_error("trace ends inside a line: " + text.substr(text.rfind('\n') + 1));
    }
    std::vector<TraceLine> lines;
    for (const std::string& line : split(text, '\n')) {
        const auto space = line.find(' ');
        if (space == std::string::npos || space == 0 || line.find_first_not_of("0123456789") != space) {
            throw std::runtime_error("malformed trace line: " + line);
        }
        lines.push_back({std::stoll(line.substr(0, space)), line.substr(space + 1)});
    }
    return lines;
}

namespace {
void checkTimes(const ProgramRun& run, const RunOptions& options)
{
    if (run.trace.empty()) {
        ADD_FAILURE() << "the run left no trace at " << options.tracePath;
        return;
    }
    // Counted from the first call, not from boot or the epoch: every time,
    // the last one too, lies within the run's own wall time. How soon the
    // first call returns is the machine's business: under load or an
    // emulator its start-up alone can take a large part of a second.
    EXPECT_LE(run.trace.back().at, run.wallTime.count()) << "last trace time beyond the run's wall time";
    for (std::size_t line = 1; line < run.trace.size(); ++line) {
        ASSERT_GE(run.trace[line].at, run.trace[line - 1].at) << "trace time goes back at line " << line;
    }
    if (run.trace.size() >= 2 && run.trace.back().call == "delay 5") {
        EXPECT_GE(run.trace.back().at - run.trace[run.trace.size() - 2].at, 5'000'000) << "closing pause";
    }
}
}  // namespace

std::size_t framedCalls(std::size_t digits)
{
    return 1 + 2 + 2 + 2 + 6 * digits + 2;
}

std::vector<std::string> lineLookups(const std::string& data, const std::string& clock)
{
    std::vector<std::string> lookups;
    for (const std::string& pin : {data, clock}) {
        const long number = std::strtol(pin.c_str(), nullptr, 10);
        if (number >= 0 && number <= 63) {
            const int parsed = static_cast<int>(number);
            lookups.push_back("wpiPinToGpio " + std::to_string(parsed) + " " + std::to_string(wiringPiLine(parsed)));
        }
    }
    return lookups;
}

std::vector<std::string> launcher()
{
    return split(SENDBITS_LAUNCHER, ';');
}

// Neither a FIFO nor a device, which a read could wait on forever.
std::string readRegularFile(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? readFile(path) : std::string();
}

namespace {
std::string makeScratchDirectory()
{
    std::string pattern = testing::TempDir() + "sendbits_test.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

// Each folder in it made its owner's to change, so that one a test made
// read-only empties too, where the test is not root.
int openToOwner(const char* path, const struct stat*, int type, struct FTW*)
{
    if (type == FTW_D || type == FTW_DNR) {
        chmod(path, 0700);
    }
    return 0;
}

// Depth first, so a folder comes once all it held is gone.
int removeEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    if (type == FTW_DP || type == FTW_DNR) {
        rmdir(path);
    } else {
        unlink(path);
    }
    return 0;
}
}  // namespace

ScratchFolder::ScratchFolder()
    : path(makeScratchDirectory())
{
}

ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept
    : path(std::move(other.path))
{
    other.path.clear();
}

// FTW_PHYS: a link is removed, never followed out of the folder.
ScratchFolder::~ScratchFolder()
{
    if (path.empty()) {
        return;
    }
    nftw(path.c_str(), openToOwner, 16, FTW_PHYS);
    nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> ScratchFolder::listing() const
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(path, error), end; !error && entry != end; entry.increment(error)) {
        names.push_back(entry->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

StartedRun startSendbits(const std::vector<std::string>& arguments, const RunOptions& options)
{
    StartedRun started;
    started.options = options;
    started.folder = std::make_shared<ScratchFolder>();
    const std::string& directory = started.folder->path;
    if (started.options.tracePath.empty()) {
        started.options.tracePath = directory + "/trace";
    }
    if (started.options.waveformPath.empty()) {
        started.options.waveformPath = directory + "/waves.vcd";
    }
    const std::string outPath = directory + "/stdout";
    const std::string errPath = directory + "/stderr";

    std::vector<std::string> argv = options.wrapper;
    const std::vector<std::string> emulator = launcher();
    argv.insert(argv.end(), emulator.begin(), emulator.end());
    argv.push_back(SENDBITS_PROGRAM);
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    std::vector<std::string> envp = environmentWithoutStandIn();
    if (options.trace) {
        envp.push_back("GPIO_SIM_TRACE=" + started.options.tracePath);
    }
    if (options.waveform) {
        envp.push_back("GPIO_SIM_VCD=" + started.options.waveformPath);
    }
    if (!options.boardPath.empty()) {
        envp.push_back("GPIO_SIM_BOARD=" + options.boardPath);
    }
    // A variable the test gives the run replaces this process's own (a
    // TMPDIR of the test's, say), which the run would otherwise find first.
    for (const auto& [name, value] : options.environment) {
        const std::string prefix = name + "=";
        envp.erase(std::remove_if(envp.begin(), envp.end(),
                       [&prefix](const std::string& variable) { return variable.rfind(prefix, 0) == 0; }),
            envp.end());
        envp.push_back(prefix + value);
    }

    std::vector<char*> argvPointers = execPointers(argv);
    std::vector<char*> envpPointers = execPointers(envp);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.standardOutputDescriptor >= 0) {
        posix_spawn_file_actions_adddup2(&actions, options.standardOutputDescriptor, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (options.standardErrorDescriptor >= 0) {
        posix_spawn_file_actions_adddup2(&actions, options.standardErrorDescriptor, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    for (const int descriptor : options.closedDescriptors) {
        posix_spawn_file_actions_addclose(&actions, descriptor);
    }
    // A signal ignored here stays ignored across exec, as a shell's would.
    std::vector<struct sigaction> previous(options.ignoredSignals.size());
    for (std::size_t index = 0; index < options.ignoredSignals.size(); ++index) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(options.ignoredSignals[index], &ignore, &previous[index]);
    }
    started.startedAt = std::chrono::steady_clock::now();
    const int spawned
        = posix_spawnp(&started.child, argvPointers[0], &actions, nullptr, argvPointers.data(), envpPointers.data());
    for (std::size_t index = 0; index < options.ignoredSignals.size(); ++index) {
        sigaction(options.ignoredSignals[index], &previous[index], nullptr);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    return started;
}

namespace {
// The fields of a stat file of /proc from the state on, after the command's
// closing bracket (which the command itself may contain); empty once the
// process is gone.
std::vector<std::string> statFields(const std::string& path)
{
    const std::string stat = readFile(path);
    const std::size_t end = stat.rfind(')');
    return end == std::string::npos ? std::vector<std::string>() : split(stat.substr(end + 1), ' ');
}

char stateOf(pid_t process)
{
    const std::vector<std::string> stat = statFields("/proc/" + std::to_string(process) + "/stat");
    return stat.empty() ? '?' : stat[0][0];
}

// The tests' one wait for something a run does: polled until it is done,
// the run has ended without doing it, or 30 s have gone by, which no run
// that lives needs. Whether it was done.
bool awaitWhileRunning(const StartedRun& started, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        if (done()) {
            return true;
        }
        const char state = stateOf(started.child);
        if (state == 'Z' || state == '?' || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// The processor time the process's main thread has used (utime and stime,
// fields 14 and 15), in clock ticks: the program's own, which an emulator
// runs on its main thread too. The records' thread would go on ticking
// while the program hung.
long long processorTicksOf(pid_t process)
{
    const std::string id = std::to_string(process);
    const std::vector<std::string> stat = statFields("/proc/" + id + "/task/" + id + "/stat");
    return stat.size() < 13 ? -1 : std::stoll(stat[11]) + std::stoll(stat[12]);
}

// Hung, where a run on a loaded machine is only slow: that stretches its
// wall time, not the processor time it needs, and leaves it some.
class HangWatch {
public:
    explicit HangWatch(const StartedRun& started)
        : child(started.child)
        , options(started.options)
    {
    }

    // A reason to kill the run, or "".
    std::string verdict()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now < nextLook) {
            return "";
        }
        nextLook = now + std::chrono::milliseconds(100);
        const long long ticks = processorTicksOf(child);
        if (ticks != lastTicks) {
            lastTicks = ticks;
            lastProgress = now;
        }
        if (ticks > options.timeout.count() * ticksPerSecond) {
            return "sendbits used " + std::to_string(options.timeout.count()) + " s of processor time and did not end";
        }
        if (now - lastProgress > options.idleFor) {
            return "sendbits used no processor time for " + std::to_string(options.idleFor.count()) + " s";
        }
        return "";
    }

private:
    pid_t child;
    const RunOptions& options;
    long long ticksPerSecond = sysconf(_SC_CLK_TCK);
    long long lastTicks = -1;
    std::chrono::steady_clock::time_point lastProgress = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point nextLook = lastProgress;
};
}  // namespace

ProgramRun finishSendbits(StartedRun& started)
{
    const RunOptions& options = started.options;
    int status = 0;
    HangWatch watch(started);
    for (;;) {
        const pid_t done = waitpid(started.child, &status, WNOHANG);
        if (done == started.child) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
        const std::string hung = watch.verdict();
        if (!hung.empty()) {
            kill(started.child, SIGKILL);
            waitpid(started.child, &status, 0);
            ADD_FAILURE() << hung;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    ProgramRun run;
    run.wallTime = std::chrono::steady_clock::now() - started.startedAt;
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.endedBySignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.standardOutput = readFile(started.folder->path + "/stdout");
    run.standardError = readFile(started.folder->path + "/stderr");
    if (options.trace && options.readTrace) {
        run.traceText = readRegularFile(options.tracePath);
        run.trace = parseTrace(run.traceText);
        checkTimes(run, options);
    }
    run.waveform = readRegularFile(options.waveformPath);
    started.folder.reset();
    return run;
}

ProgramRun runSignalled(
    const std::vector<std::string>& arguments, const RunOptions& options, std::chrono::microseconds after, int signal)
{
    StartedRun started = startSendbits(arguments, options);
    awaitFirstCall(started);
    std::this_thread::sleep_for(after);
    kill(started.child, signal);
    return finishSendbits(started);
}

void awaitFirstCall(const StartedRun& started)
{
    awaitWhileRunning(started, [&started] {
        struct stat trace {};
        return stat(started.options.tracePath.c_str(), &trace) == 0 && trace.st_size > 0;
    });
}

int threadsOf(const StartedRun& started)
{
    std::ifstream status("/proc/" + std::to_string(started.child) + "/status");
    std::string field;
    while (status >> field) {
        if (field == "Threads:") {
            int threads = 0;
            status >> threads;
            return threads;
        }
    }
    return 0;
}

bool awaitThreadsBelow(const StartedRun& started, int threads)
{
    return awaitWhileRunning(started, [&] { return threadsOf(started) < threads; });
}

bool holdRun(const StartedRun& started)
{
    kill(started.child, SIGSTOP);
    if (awaitWhileRunning(started, [&started] { return stateOf(started.child) == 'T'; })) {
        return true;
    }
    releaseRun(started);  // not to be left stopped for good
    return false;
}

void releaseRun(const StartedRun& started)
{
    kill(started.child, SIGCONT);
}

ProgramRun runSendbits(const std::vector<std::string>& arguments, const RunOptions& options)
{
    StartedRun started = startSendbits(arguments, options);
    return finishSendbits(started);
}

std::vector<std::string> callsOf(const ProgramRun& run)
{
    std::vector<std::string> calls;
    for (const TraceLine& line : run.trace) {
        if (line.call.rfind("board ", 0) != 0) {
            calls.push_back(line.call);
        }
    }
    return calls;
}

std::vector<std::string> frameCalls(const std::string& data, const std::string& clock, const std::string& bits)
{
    std::vector<std::string> calls{"wiringPiSetup 0"};
    const std::vector<std::string> lookups = lineLookups(data, clock);
    calls.insert(calls.end(), lookups.begin(), lookups.end());
    calls.insert(calls.end(),
        {"pinMode " + data + " 1", "digitalWrite " + clock + " 0", "pinMode " + clock + " 1",
            "digitalWrite " + clock + " 0"});
    for (const char digit : bits) {
        calls.push_back("digitalWrite " + data + " " + std::to_string(static_cast<unsigned char>(digit) - '0'));
        calls.emplace_back("delayMicroseconds 24");
        calls.push_back("digitalWrite " + clock + " 1");
        calls.emplace_back("delayMicroseconds 24");
        calls.push_back("digitalWrite " + clock + " 0");
        calls.emplace_back("delayMicroseconds 24");
    }
    calls.push_back("digitalWrite " + clock + " 0");
    calls.emplace_back("delay 5");
    return calls;
}
