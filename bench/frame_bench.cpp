// Times real sendbits runs on the stand-in against the protocol's lower bound,
// n x 72 us + 5 ms, and prints the figures as Markdown tables. Every round
// runs every case once, the machine's own floor included, so that a noisy
// stretch of a shared machine falls on all of them alike.
// Usage: frame_bench RUN_PROBE SENDBITS BARE_PROCESS [ROUNDS]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {
constexpr double phaseMicroseconds = 24;
constexpr double digitMicroseconds = 3 * phaseMicroseconds;
constexpr double frameEndMicroseconds = 5000;
constexpr std::size_t sizes[] = {0, 1, 8, 1000, 10000, 131071};
constexpr std::size_t sizeCount = sizeof sizes / sizeof sizes[0];
constexpr std::size_t perDigitSize = 4;  // 10000 digits
constexpr std::size_t smallMemorySize = 2;  // 8 digits
constexpr std::size_t largeMemorySize = 5;  // 131071 digits

struct Mode {
    const char* name;
    bool trace;
    bool waveform;
};
constexpr Mode modes[] = {{"off", false, false}, {"trace", true, false}, {"trace+VCD", true, true}};
constexpr std::size_t modeCount = sizeof modes / sizeof modes[0];

std::string scratch;
std::string probe;

double nowMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

struct Sample {
    double microseconds = 0;
    long peakKilobytes = 0;
};

// Through the probe, which times the run and reads the child's own peak memory.
Sample runProcess(const std::vector<std::string>& command, const Mode& mode)
{
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::string(*variable).rfind("GPIO_SIM_", 0) != 0) {
            environment.emplace_back(*variable);
        }
    }
    if (mode.trace) {
        environment.push_back("GPIO_SIM_TRACE=" + scratch + "/trace");
    }
    if (mode.waveform) {
        environment.push_back("GPIO_SIM_VCD=" + scratch + "/waves.vcd");
    }
    std::vector<char*> argv{const_cast<char*>(probe.c_str())};
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : environment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);

    // Freeing the last run's files is not this run's cost.
    for (const char* name : {"/trace", "/waves.vcd"}) {
        unlink((scratch + name).c_str());
    }
    const std::string figures = scratch + "/figures";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, figures.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + probe);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(command[0] + " failed");
    }
    Sample sample;
    std::ifstream(figures) >> sample.microseconds >> sample.peakKilobytes;
    return sample;
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto last = static_cast<double>(values.size() - 1);
    return values[static_cast<std::size_t>(fraction * last + 0.5)];
}

double median(const std::vector<double>& values)
{
    return percentile(values, 0.5);
}

// Each wait's end minus the write before it, minus 24 us.
void addPhaseOvershoots(const std::string& tracePath, std::vector<double>& overshoots)
{
    std::ifstream trace(tracePath);
    long long at = 0;
    long long previous = 0;
    std::string call;
    std::string rest;
    while (trace >> at >> call && std::getline(trace, rest)) {
        if (call == "delayMicroseconds") {
            overshoots.push_back(static_cast<double>(at - previous) / 1e3 - phaseMicroseconds);
        }
        previous = at;
    }
}

// The machine's own floor: the same 24 us waits, chained as the phases are,
// with no GPIO call and no process of their own.
double busyWait(int waits, std::vector<double>& overshoots)
{
    const double start = nowMicroseconds();
    double previous = start;
    for (int wait = 0; wait < waits; ++wait) {
        const double calledAt = nowMicroseconds();
        double now = calledAt;
        while (now < calledAt + phaseMicroseconds) {
            now = nowMicroseconds();
        }
        overshoots.push_back(now - previous - phaseMicroseconds);
        previous = now;
    }
    return previous - start;
}

std::vector<std::string> frameCommand(const std::string& sendbits, std::size_t digits, std::mt19937& random)
{
    std::string bits;
    for (std::size_t digit = 0; digit < digits; ++digit) {
        bits.push_back(static_cast<char>('0' + random() % 2));
    }
    return {sendbits, "3", "4", bits};
}

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}
}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: frame_bench RUN_PROBE SENDBITS BARE_PROCESS [ROUNDS]\n");
        return 2;
    }
    probe = argv[1];
    const std::string sendbits = argv[2];
    const std::vector<std::string> bare = {argv[3]};
    const int rounds = argc > 4 ? std::max(5, std::atoi(argv[4])) : 9;
    char pattern[] = "/tmp/frame_bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("frame_bench: mkdtemp");
        return 1;
    }
    scratch = pattern;

    std::mt19937 random(72);
    std::vector<std::vector<std::string>> frames;
    for (const std::size_t size : sizes) {
        frames.push_back(frameCommand(sendbits, size, random));
    }

    std::vector<double> times[modeCount][sizeCount];
    std::vector<double> peaks[modeCount][sizeCount];
    std::vector<double> bareTimes;
    // The kernel puts a process's arguments on its stack: a bare process given
    // the same arguments shows what of the memory is theirs, not ours.
    std::vector<double> barePeaks[2];
    std::vector<double> floorTimes;
    std::vector<double> overshoots[modeCount];
    std::vector<double> floorOvershoots;
    std::vector<double> overFloorByRound[modeCount];  // each round's cost per digit over its own floor

    std::fprintf(stderr, "frame_bench: %d rounds after one warm-up\n", rounds);
    for (int round = -1; round < rounds; ++round) {
        const bool counted = round >= 0;
        for (std::size_t size = 0; size < sizeCount; ++size) {
            for (std::size_t mode = 0; mode < modeCount; ++mode) {
                const Sample sample = runProcess(frames[size], modes[mode]);
                if (!counted) {
                    continue;
                }
                times[mode][size].push_back(sample.microseconds);
                peaks[mode][size].push_back(static_cast<double>(sample.peakKilobytes));
                if (size == perDigitSize && modes[mode].trace) {
                    addPhaseOvershoots(scratch + "/trace", overshoots[mode]);
                }
            }
        }
        const double bareTime = runProcess(bare, modes[0]).microseconds;
        double barePeak[2];
        for (int which = 0; which < 2; ++which) {
            std::vector<std::string> withArguments = frames[which == 0 ? smallMemorySize : largeMemorySize];
            withArguments[0] = bare[0];
            barePeak[which] = static_cast<double>(runProcess(withArguments, modes[0]).peakKilobytes);
        }
        std::vector<double> roundOvershoots;
        const double floorTime = busyWait(3 * static_cast<int>(sizes[perDigitSize]), roundOvershoots);
        if (counted) {
            for (std::size_t mode = 0; mode < modeCount; ++mode) {
                const double perDigit = (times[mode][perDigitSize].back() - times[mode][0].back())
                    / static_cast<double>(sizes[perDigitSize]);
                overFloorByRound[mode].push_back(perDigit / (floorTime / static_cast<double>(sizes[perDigitSize])) - 1);
            }
            bareTimes.push_back(bareTime);
            barePeaks[0].push_back(barePeak[0]);
            barePeaks[1].push_back(barePeak[1]);
            floorTimes.push_back(floorTime);
            floorOvershoots.insert(floorOvershoots.end(), roundOvershoots.begin(), roundOvershoots.end());
        }
        std::fprintf(stderr, "frame_bench: round %d done\n", round + 1);
    }

    std::printf("%ld cores online; medians of %d rounds after a warm-up; times in microseconds\n\n",
        sysconf(_SC_NPROCESSORS_ONLN), rounds);
    std::printf("| n | trace, VCD | median wall | bound n x 72 + 5000 | ratio | median peak RSS (KiB) |\n");
    std::printf("|---:|---|---:|---:|---:|---:|\n");
    for (std::size_t size = 0; size < sizeCount; ++size) {
        for (std::size_t mode = 0; mode < modeCount; ++mode) {
            const double bound = static_cast<double>(sizes[size]) * digitMicroseconds + frameEndMicroseconds;
            const double wall = median(times[mode][size]);
            std::printf("| %zu | %s | %.1f | %.0f | %.4f | %.0f |\n", sizes[size], modes[mode].name, wall, bound,
                wall / bound, median(peaks[mode][size]));
        }
    }

    const double floorPerDigit = median(floorTimes) / static_cast<double>(sizes[perDigitSize]);
    const double floorOverBound = floorPerDigit / digitMicroseconds - 1;
    std::printf("\n| figure | trace, VCD | value | target | |\n|---|---|---|---|---|\n");
    std::printf("| floor: %zu busy waits of 24 us, per 3 | none | %.3f (%+.2f %% on 72) | | |\n",
        3 * sizes[perDigitSize], floorPerDigit, 100 * floorOverBound);
    for (std::size_t mode = 0; mode < modeCount; ++mode) {
        const double perDigit
            = (median(times[mode][perDigitSize]) - median(times[mode][0])) / static_cast<double>(sizes[perDigitSize]);
        const double overBound = perDigit / digitMicroseconds - 1;
        // Paired round by round, so that a slow stretch of the machine weighs on both alike.
        const double overFloor = median(overFloorByRound[mode]);
        // Records must cost a frame no more than the machine's own waits do.
        std::printf("| cost per digit, (T(10000) - T(0)) / 10000 | %s | %.3f (%+.2f %% on 72; %+.2f %% on the floor, "
                    "median of rounds) | within 0.5 %% of the floor | %s |\n",
            modes[mode].name, perDigit, 100 * overBound, 100 * overFloor, verdict(overFloor <= 0.005));
    }
    const double bareTime = median(bareTimes);
    for (std::size_t mode = 0; mode < modeCount; ++mode) {
        const double fixed = median(times[mode][0]) - frameEndMicroseconds - bareTime;
        std::printf("| fixed cost, T(0) - 5000 - bare process (%.0f) | %s | %.0f | under 2000 | %s |\n", bareTime,
            modes[mode].name, fixed, verdict(fixed < 2000));
    }
    for (std::size_t mode = 0; mode < modeCount; ++mode) {
        const double large = median(peaks[mode][largeMemorySize]);
        const double small = median(peaks[mode][smallMemorySize]);
        const double ratio = large / small;
        std::printf("| median peak RSS, 131071 over 8 digits | %s | %.0f / %.0f KiB = %.3f | within 1.10 | %s |\n",
            modes[mode].name, large, small, ratio, verdict(ratio <= 1.10));
    }
    const double bareLarge = median(barePeaks[1]);
    const double bareSmall = median(barePeaks[0]);
    std::printf("| the same for a bare process given the same arguments | none | %.0f / %.0f KiB = %.3f | | |\n",
        bareLarge, bareSmall, bareLarge / bareSmall);
    for (std::size_t mode = 0; mode < modeCount; ++mode) {
        const double growth = median(peaks[mode][largeMemorySize]) - median(peaks[mode][smallMemorySize]);
        std::printf("| growth from 8 to 131071 digits beyond the bare process's (%.0f KiB) | %s | %+.0f KiB | | |\n",
            bareLarge - bareSmall, modes[mode].name, growth - (bareLarge - bareSmall));
    }

    std::printf(
        "\n| phase overshoot over 24 us, 10000-digit frames | phases | median | p99 | max | median under 0.5 |\n");
    std::printf("|---|---:|---:|---:|---:|---|\n");
    for (std::size_t mode = 1; mode < modeCount; ++mode) {
        const std::vector<double>& ours = overshoots[mode];
        std::printf("| sendbits, %s | %zu | %.3f | %.3f | %.3f | %s |\n", modes[mode].name, ours.size(), median(ours),
            percentile(ours, 0.99), percentile(ours, 1), verdict(median(ours) < 0.5));
    }
    std::printf("| bare busy-wait (the machine's floor) | %zu | %.3f | %.3f | %.3f | |\n", floorOvershoots.size(),
        median(floorOvershoots), percentile(floorOvershoots, 0.99), percentile(floorOvershoots, 1));

    for (const char* name : {"/trace", "/waves.vcd", "/figures"}) {
        unlink((scratch + name).c_str());
    }
    rmdir(scratch.c_str());
    return 0;
}
