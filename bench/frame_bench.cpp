// Times real sendbits runs on the stand-in against the protocol's lower bound,
// n x 72 us + 5 ms, and prints the figures as Markdown tables, each timed
// one with a 95 % interval over rounds and a verdict that noise cannot flip:
// met when the whole interval is inside the target, missed when it is all
// outside, else undecided. Every round runs every case once, the machine's
// own floor included, so that a noisy stretch of a shared machine falls on
// all of them alike; rounds are added while a verdict is undecided, up to a
// time budget. Exits with 3 when a verdict is a decided miss.
// Usage: frame_bench RUN_PROBE SENDBITS BARE_PROCESS [--quick] [--budget SECONDS]
//   --quick  fewer cases and rounds, about two minutes (CI); exits with 3
//            only on a miss of the memory target, or a timed figure whose
//            whole interval is past twice its target
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "median_interval.h"
#include "test_support.h"
#include "verdict.h"

namespace {
constexpr double phaseMicroseconds = 24;
constexpr double digitMicroseconds = 3 * phaseMicroseconds;
constexpr double frameEndMicroseconds = 5000;
constexpr std::size_t sizes[] = {0, 1, 8, 1000, 10000, 131071};
constexpr std::size_t sizeCount = sizeof sizes / sizeof sizes[0];
constexpr std::size_t perDigitSize = 4;  // 10000 digits
constexpr std::size_t smallMemorySize = 2;  // 8 digits
constexpr std::size_t longestSize = 5;  // 131071 digits, the longest argument Linux passes
// The longest frame takes 9.5 s: it is timed in the fewest rounds that give
// an interval, more only while its figure is undecided.
constexpr std::size_t longestRounds = 6;
// The targets.
constexpr double perDigitOverFloorTarget = 0.005;
// A run's cost beyond its frame, its pause and a bare process's run,
// T(0) - 5 ms - bare, in bare processes of the same round: the two start,
// map and end alike, and a loaded machine slows both, where a figure in
// microseconds moves with the load. Twice a bare process is 2 to 3 ms on a
// quiet machine.
constexpr double fixedCostTarget = 2;
constexpr double overshootTarget = 0.5;
// The memory a frame holds must not grow with its length: a byte a digit
// would be 128 KiB.
constexpr double growthTarget = 16;

struct Mode {
    const char* name;
    bool trace;
    bool waveform;
};
constexpr Mode modes[] = {{"off", false, false}, {"trace", true, false}, {"trace+VCD", true, true}};
constexpr std::size_t modeCount = sizeof modes / sizeof modes[0];

std::string scratch;
std::string probe;

struct Sample {
    double microseconds = 0;
    long peakKilobytes = 0;
    long anonymousAtExit = 0;  // KiB, read from the page tables as it exits
};

// Through the probe, which times the run and reads the child's own peak memory.
Sample runProcess(const std::vector<std::string>& command, const Mode& mode)
{
    std::vector<std::string> environment = environmentWithoutStandIn();
    if (mode.trace) {
        environment.push_back("GPIO_SIM_TRACE=" + scratch + "/trace");
    }
    if (mode.waveform) {
        environment.push_back("GPIO_SIM_VCD=" + scratch + "/waves.vcd");
    }
    std::vector<std::string> words{probe};
    words.insert(words.end(), command.begin(), command.end());
    std::vector<char*> argv = execPointers(words);
    std::vector<char*> envp = execPointers(environment);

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
    std::ifstream(figures) >> sample.microseconds >> sample.peakKilobytes >> sample.anonymousAtExit;
    if (sample.anonymousAtExit < 0) {
        throw std::runtime_error("cannot read the memory at exit of " + command[0]);
    }
    return sample;
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto last = static_cast<double>(values.size() - 1);
    return values[static_cast<std::size_t>(std::lround(fraction * last))];
}

double median(const std::vector<double>& values)
{
    return medianInterval(values).median;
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
    return {sendbits, "3", "4", randomBits(random, digits)};
}

// Per-round samples of one figure of one mode.
struct Figure {
    const char* name;
    const char* mode;
    std::vector<double> samples;
    double target;
    double scale;  // printed as value x scale
    const char* unit;
    MedianInterval interval{};
    Verdict verdict = Verdict::undecided;

    void judgeIt()
    {
        interval = medianInterval(samples);
        verdict = judge(interval.lower, interval.upper, target, interval.valid);
    }
};

double secondsSince(double startMicroseconds)
{
    return (nowMicroseconds() - startMicroseconds) / 1e6;
}

void usage()
{
    std::fprintf(stderr, "usage: frame_bench RUN_PROBE SENDBITS BARE_PROCESS [--quick] [--budget SECONDS]\n");
}

int runBench(int argc, char* argv[])
{
    if (argc < 4) {
        usage();
        return 2;
    }
    probe = argv[1];
    const std::string sendbits = argv[2];
    const std::vector<std::string> bare = {argv[3]};
    bool quick = false;
    double budgetSeconds = -1;
    for (int at = 4; at < argc; ++at) {
        const std::string option = argv[at];
        if (option == "--quick") {
            quick = true;
        } else if (option == "--budget" && at + 1 < argc) {
            char* end = nullptr;
            budgetSeconds = std::strtod(argv[++at], &end);
            if (*end != '\0' || !(budgetSeconds > 0)) {
                usage();
                return 2;
            }
        } else {
            usage();
            return 2;
        }
    }
    if (budgetSeconds < 0) {
        budgetSeconds = quick ? 120 : 300;
    }
    // Enough rounds for the order statistics that bound the interval to be
    // taken from inside the samples (from 9), not their extremes.
    const int minimumRounds = quick ? 9 : 12;
    // The memory is read from the runs of the longest frame. The quick run
    // times that frame with recording off alone, runs it in the VCD's mode
    // for the memory alone, and spares the trace's mode, whose ring the
    // VCD's mode has too.
    std::vector<std::size_t> longestTimedModes = {0, 1, 2};
    std::vector<std::size_t> memoryModes = {0, 1, 2};
    if (quick) {
        longestTimedModes = {0};
        memoryModes = {0, 2};
    }
    // A growth past the target is taken for a miss only when every round
    // shows it, and rounds are added, up to a few, while one does.
    const std::size_t minimumMemoryRounds = quick ? 2 : 3;
    const std::size_t maximumMemoryRounds = minimumMemoryRounds + 2;
    // The full run gives the longest frame's figure a floor of its own
    // length; the quick run, short of time, scales the round's.
    const bool longestFloorOfItsOwn = !quick;
    char pattern[] = "/tmp/frame_bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("frame_bench: mkdtemp");
        return 1;
    }
    scratch = pattern;
    const double started = nowMicroseconds();

    std::mt19937 random(72);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same frames in every run
    std::vector<std::vector<std::string>> frames;
    for (const std::size_t size : sizes) {
        // cppcheck-suppress useStlAlgorithm ; drawn from the generator in order
        frames.push_back(frameCommand(sendbits, size, random));
    }
    std::vector<std::size_t> timedSizes = {0, perDigitSize};
    if (!quick) {
        timedSizes = {0, 1, 2, 3, perDigitSize};
    }
    const auto includes = [](const std::vector<std::size_t>& list, std::size_t mode) {
        return std::find(list.begin(), list.end(), mode) != list.end();
    };

    std::vector<double> peaks[modeCount][sizeCount];
    std::vector<double> barePeaks[2];
    std::vector<double> growth[modeCount];
    std::vector<double> anonymousAtExit[modeCount][sizeCount];
    std::vector<double> bareAnonymous[2];

    std::vector<double> times[modeCount][sizeCount];
    std::vector<Figure> figures;
    std::transform(std::begin(modes), std::end(modes), std::back_inserter(figures), [](const Mode& mode) {
        return Figure{"cost per digit over the floor", mode.name, {}, perDigitOverFloorTarget, 100, " %"};
    });
    std::transform(std::begin(modes), std::end(modes), std::back_inserter(figures), [](const Mode& mode) {
        return Figure{"fixed cost, (T(0) - 5000 - bare) / bare", mode.name, {}, fixedCostTarget, 1, ""};
    });
    for (std::size_t mode = 1; mode < modeCount; ++mode) {
        figures.push_back({"median phase overshoot over 24 us", modes[mode].name, {}, overshootTarget, 1, " us"});
    }
    std::size_t longestFigure[modeCount] = {};
    for (const std::size_t mode : longestTimedModes) {
        longestFigure[mode] = figures.size();
        figures.push_back({"cost per digit over the floor, 10000 to 131071 digits", modes[mode].name, {},
            perDigitOverFloorTarget, 100, " %"});
    }
    std::vector<double> floorTimes;
    std::vector<double> bareTimes;
    std::vector<double> overshoots[modeCount];
    std::vector<double> floorOvershoots;
    // The longest frames' own floor, per 3 waits, over the round's.
    std::vector<double> longestFloorOverRounds;

    // Whether this round runs the longest frame in a mode: for its memory,
    // in a few rounds, more while one grows past the target; for its time,
    // until its figure has an interval, then while that is undecided and
    // another run fits the budget beside the seconds already planned.
    double plannedSeconds = 0;
    const auto wantsLongest = [&](std::size_t mode) {
        const std::size_t done = growth[mode].size();
        if (!includes(memoryModes, mode)) {
            return false;
        }
        if (includes(longestTimedModes, mode)) {
            const double runSeconds = done == 0 ? 0 : median(times[mode][longestSize]) / 1e6;
            const double withFloor = longestFloorOfItsOwn ? 2 * runSeconds : runSeconds;
            const bool wanted = done < longestRounds
                || (figures[longestFigure[mode]].verdict == Verdict::undecided
                    && secondsSince(started) + plannedSeconds + withFloor <= budgetSeconds);
            plannedSeconds += wanted ? withFloor : 0;
            return wanted;
        }
        const bool pastTheTarget
            = done > 0 && *std::max_element(growth[mode].begin(), growth[mode].end()) > growthTarget;
        return done < minimumMemoryRounds || (pastTheTarget && done < maximumMemoryRounds);
    };

    int rounds = 0;
    std::size_t longestRunsAtMost = 0;
    std::fprintf(stderr, "frame_bench: timed rounds, at least %d, more while a verdict is undecided, within %.0f s\n",
        minimumRounds, budgetSeconds);
    for (int round = -1;; ++round) {
        const bool counted = round >= 0;
        double roundTimes[modeCount][sizeCount] = {};
        double roundOvershoot[modeCount] = {};
        for (const std::size_t size : timedSizes) {
            for (std::size_t mode = 0; mode < modeCount; ++mode) {
                roundTimes[mode][size] = runProcess(frames[size], modes[mode]).microseconds;
                if (size == perDigitSize && modes[mode].trace) {
                    std::vector<double> these;
                    addPhaseOvershoots(scratch + "/trace", these);
                    roundOvershoot[mode] = median(these);
                    if (counted) {
                        overshoots[mode].insert(overshoots[mode].end(), these.begin(), these.end());
                    }
                }
            }
        }
        std::vector<std::size_t> longestModes;
        plannedSeconds = 0;
        for (std::size_t mode = 0; counted && mode < modeCount; ++mode) {
            if (wantsLongest(mode)) {
                longestModes.push_back(mode);
            }
        }
        // The memory, paired in the round: the longest frame's over the
        // 8-digit one's of the same mode, beyond a bare process's given
        // each's arguments.
        double bareSmall = 0;
        double bareLarge = 0;
        for (int which = 0; which < 2 && !longestModes.empty(); ++which) {
            std::vector<std::string> withArguments = frames[which == 0 ? smallMemorySize : longestSize];
            withArguments[0] = bare[0];
            const Sample sample = runProcess(withArguments, modes[0]);
            barePeaks[which].push_back(static_cast<double>(sample.peakKilobytes));
            bareAnonymous[which].push_back(static_cast<double>(sample.anonymousAtExit));
            (which == 0 ? bareSmall : bareLarge) = static_cast<double>(sample.anonymousAtExit);
        }
        bool timesTheLongest = false;
        for (const std::size_t mode : longestModes) {
            double small = 0;
            double large = 0;
            for (const std::size_t size : {smallMemorySize, longestSize}) {
                const Sample sample = runProcess(frames[size], modes[mode]);
                peaks[mode][size].push_back(static_cast<double>(sample.peakKilobytes));
                anonymousAtExit[mode][size].push_back(static_cast<double>(sample.anonymousAtExit));
                (size == smallMemorySize ? small : large) = static_cast<double>(sample.anonymousAtExit);
                if (size == longestSize) {
                    roundTimes[mode][size] = sample.microseconds;
                }
            }
            growth[mode].push_back((large - small) - (bareLarge - bareSmall));
            longestRunsAtMost = std::max(longestRunsAtMost, growth[mode].size());
            timesTheLongest = timesTheLongest || includes(longestTimedModes, mode);
        }
        const double bareTime = runProcess(bare, modes[0]).microseconds;
        std::vector<double> roundFloorOvershoots;
        const double floorTime = busyWait(3 * static_cast<int>(sizes[perDigitSize]), roundFloorOvershoots);
        // The digits past the 10000th, and a floor as long for them.
        const double longestDigits = static_cast<double>(sizes[longestSize] - sizes[perDigitSize]);
        double longestFloor = floorTime * longestDigits / static_cast<double>(sizes[perDigitSize]);
        if (timesTheLongest && longestFloorOfItsOwn) {
            std::vector<double> unused;
            const double itsOwn = busyWait(3 * static_cast<int>(longestDigits), unused);
            longestFloorOverRounds.push_back(itsOwn / longestFloor - 1);
            longestFloor = itsOwn;
        }
        if (!counted) {
            continue;  // the warm-up
        }
        ++rounds;
        for (std::size_t mode = 0; mode < modeCount; ++mode) {
            for (const std::size_t size : timedSizes) {
                times[mode][size].push_back(roundTimes[mode][size]);
            }
            // Paired round by round, so that a slow stretch of the machine
            // weighs on both alike.
            const double perDigit
                = (roundTimes[mode][perDigitSize] - roundTimes[mode][0]) / static_cast<double>(sizes[perDigitSize]);
            figures[mode].samples.push_back(perDigit / (floorTime / static_cast<double>(sizes[perDigitSize])) - 1);
            figures[modeCount + mode].samples.push_back(
                (roundTimes[mode][0] - frameEndMicroseconds - bareTime) / bareTime);
            if (mode > 0) {
                figures[2 * modeCount + mode - 1].samples.push_back(roundOvershoot[mode]);
            }
            if (includes(longestModes, mode) && includes(longestTimedModes, mode)) {
                times[mode][longestSize].push_back(roundTimes[mode][longestSize]);
                figures[longestFigure[mode]].samples.push_back(
                    (roundTimes[mode][longestSize] - roundTimes[mode][perDigitSize]) / longestFloor - 1);
            }
        }
        floorTimes.push_back(floorTime);
        bareTimes.push_back(bareTime);
        floorOvershoots.insert(floorOvershoots.end(), roundFloorOvershoots.begin(), roundFloorOvershoots.end());
        bool undecided = false;
        for (Figure& figure : figures) {
            figure.judgeIt();
            undecided = undecided || figure.verdict == Verdict::undecided;
        }
        std::fprintf(stderr, "frame_bench: round %d done, %.0f s%s\n", rounds, secondsSince(started),
            longestModes.empty() ? "" : ", with the 131071-digit frame");
        if (rounds >= minimumRounds && (!undecided || secondsSince(started) >= budgetSeconds)) {
            break;
        }
    }
    const double elapsed = secondsSince(started);

    std::printf("%ld cores online; %d timed rounds after a warm-up, the 131071-digit frame in up to %zu of them, in "
                "%.0f s (budget %.0f s); times in microseconds\n\n",
        sysconf(_SC_NPROCESSORS_ONLN), rounds, longestRunsAtMost, elapsed, budgetSeconds);
    if (!quick) {
        std::printf("| n | trace, VCD | median wall | bound n x 72 + 5000 | ratio | median peak RSS (KiB) |\n");
        std::printf("|---:|---|---:|---:|---:|---:|\n");
        for (std::size_t size = 0; size < sizeCount; ++size) {
            for (std::size_t mode = 0; mode < modeCount; ++mode) {
                const double bound = static_cast<double>(sizes[size]) * digitMicroseconds + frameEndMicroseconds;
                const bool timedHere = !times[mode][size].empty();
                const double wall = timedHere ? median(times[mode][size]) : 0;
                const std::string peak
                    = peaks[mode][size].empty() ? "" : std::to_string(static_cast<long>(median(peaks[mode][size])));
                if (timedHere) {
                    std::printf("| %zu | %s | %.1f | %.0f | %.4f | %s |\n", sizes[size], modes[mode].name, wall, bound,
                        wall / bound, peak.c_str());
                } else {
                    std::printf("| %zu | %s | | %.0f | | %s |\n", sizes[size], modes[mode].name, bound, peak.c_str());
                }
            }
        }
        std::printf("\n");
    }

    const double floorPerDigit = median(floorTimes) / static_cast<double>(sizes[perDigitSize]);
    std::printf("The floor: %zu busy waits of 24 us, chained as a frame's phases: %.3f us per 3 (%+.2f %% on 72); "
                "bare process %.0f us; fixed cost, T(0) - 5000 - bare:",
        3 * sizes[perDigitSize], floorPerDigit, 100 * (floorPerDigit / digitMicroseconds - 1), median(bareTimes));
    for (std::size_t mode = 0; mode < modeCount; ++mode) {
        std::printf(" %s %.0f us%s", modes[mode].name,
            median(times[mode][0]) - frameEndMicroseconds - median(bareTimes), mode + 1 < modeCount ? "," : ".\n");
    }
    if (longestFloorOfItsOwn) {
        std::printf("The 131071-digit frames' floor: %zu busy waits, one in each of their rounds, %+.3f %% on the "
                    "round's floor (median; scaled, as the quick run takes it).\n\n",
            3 * (sizes[longestSize] - sizes[perDigitSize]), 100 * median(longestFloorOverRounds));
    } else {
        std::printf("The 131071-digit frames' floor: the round's, scaled to their %zu digits past the 10000th.\n\n",
            sizes[longestSize] - sizes[perDigitSize]);
    }
    std::printf("| figure | trace, VCD | median | 95 %% interval of the median | target | verdict |\n");
    std::printf("|---|---|---:|---|---|---|\n");
    bool missed = false;
    for (const Figure& figure : figures) {
        const MedianInterval& interval = figure.interval;
        char verdict[96];
        if (figure.verdict == Verdict::undecided) {
            std::snprintf(verdict, sizeof verdict, "undecided: the interval is %.3g%s wide",
                (interval.upper - interval.lower) * figure.scale, figure.unit);
        } else {
            std::snprintf(verdict, sizeof verdict, "%s", nameOf(figure.verdict));
        }
        std::printf("| %s | %s | %.3f%s | %.3f to %.3f%s | at most %.3g%s | %s |\n", figure.name, figure.mode,
            interval.median * figure.scale, figure.unit, interval.lower * figure.scale, interval.upper * figure.scale,
            figure.unit, figure.target * figure.scale, figure.unit, verdict);
        const bool failing = failsTheRun(figure.verdict, interval.lower, figure.target, quick);
        if (failing) {
            missed = true;
            std::fprintf(stderr, "frame_bench: decided miss: %s, %s: %.3f to %.3f%s, the target at most %.3g%s\n",
                figure.name, figure.mode, interval.lower * figure.scale, interval.upper * figure.scale, figure.unit,
                figure.target * figure.scale, figure.unit);
        } else if (figure.verdict == Verdict::missed) {
            std::fprintf(stderr,
                "frame_bench: missed, but within twice the target, which the quick run allows: %s, %s\n", figure.name,
                figure.mode);
        }
    }

    // Growth of the anonymous memory held at exit, exact to the page (peak
    // RSS, which the kernel counts only approximately, is for information),
    // paired round by round; its interval, the rounds' smallest to largest.
    std::printf(
        "\n| memory, KiB, medians | trace, VCD | rounds | peak RSS, 8 digits | 131071 digits | anonymous at exit, "
        "8 digits | 131071 digits | its growth beyond the bare process's (%+.0f KiB) | each round's | target | verdict "
        "| RSS ratio, for information |\n",
        median(bareAnonymous[1]) - median(bareAnonymous[0]));
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|---|---|---|---:|\n");
    for (const std::size_t mode : memoryModes) {
        const double small = median(peaks[mode][smallMemorySize]);
        const double large = median(peaks[mode][longestSize]);
        const auto [fewest, most] = std::minmax_element(growth[mode].begin(), growth[mode].end());
        const Verdict verdict = judge(*fewest, *most, growthTarget);
        std::printf("| sendbits | %s | %zu | %.0f | %.0f | %.0f | %.0f | %+.0f | %+.0f to %+.0f | at most %+.0f | %s | "
                    "%.3f |\n",
            modes[mode].name, growth[mode].size(), small, large, median(anonymousAtExit[mode][smallMemorySize]),
            median(anonymousAtExit[mode][longestSize]), median(growth[mode]), *fewest, *most, growthTarget,
            nameOf(verdict), large / small);
        if (verdict == Verdict::missed) {
            missed = true;
            std::fprintf(stderr,
                "frame_bench: decided miss: memory held at exit, %s: grows %+.0f to %+.0f KiB from 8 to 131071 "
                "digits\n",
                modes[mode].name, *fewest, *most);
        }
    }
    std::printf("| a bare process given the same arguments | none | %zu | %.0f | %.0f | %.0f | %.0f | | | | | %.3f |\n",
        barePeaks[0].size(), median(barePeaks[0]), median(barePeaks[1]), median(bareAnonymous[0]),
        median(bareAnonymous[1]), median(barePeaks[1]) / median(barePeaks[0]));

    std::printf("\n| phase overshoot over 24 us, every 10000-digit frame | phases | median | p99 | max |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    for (std::size_t mode = 1; mode < modeCount; ++mode) {
        const std::vector<double>& ours = overshoots[mode];
        std::printf("| sendbits, %s | %zu | %.3f | %.3f | %.3f |\n", modes[mode].name, ours.size(), median(ours),
            percentile(ours, 0.99), percentile(ours, 1));
    }
    std::printf("| bare busy-wait (the machine's floor) | %zu | %.3f | %.3f | %.3f |\n", floorOvershoots.size(),
        median(floorOvershoots), percentile(floorOvershoots, 0.99), percentile(floorOvershoots, 1));

    for (const char* name : {"/trace", "/waves.vcd", "/figures"}) {
        unlink((scratch + name).c_str());
    }
    rmdir(scratch.c_str());
    return missed ? 3 : 0;
}
}  // namespace

// A run of the probe or of a program that fails is said in one line.
int main(int argc, char* argv[])
{
    try {
        return runBench(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "frame_bench: %s\n", error.what());
        return 1;
    }
}
