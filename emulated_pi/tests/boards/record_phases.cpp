/*
 * Turns a run's text record into the level calls of one process, and judges the pauses between
 * such calls. recordedLevels gives the calls and the moment the quiet after them ends; phaseFaults
 * takes both, with the limits phaseBounds picks for the board's timing and the build, and returns
 * its findings as text, empty when all limits hold.
 */
#include "record_phases.h"

#include <algorithm>
#include <sstream>

#include "level_calls.h"

RecordedLevels recordedLevels(const std::string& record, bool cdev)
{
    RecordedLevels levels;
    std::istringstream input(record);
    LevelCalls all;
    levels.fault = readLevelCalls(input, cdev ? LevelCallKind::ioctl : LevelCallKind::digitalWrite, all);
    levels.begin = all.begin;
    // With no process to pick, fault stays empty and so does calls, so a caller must check the
    // number of calls too.
    if (!levels.fault.empty() || all.last < 0) {
        return levels;
    }
    if (all.unreturned[all.last]) {
        levels.fault = "the last level ioctl did not return before the run's end";
        return levels;
    }
    // Calls of other processes are dropped and the order is kept, since phaseFaults subtracts
    // neighbours.
    for (const LevelCall& call : all.calls) {
        if (call.pid == all.last) {
            levels.calls.push_back(call);
        }
    }
    levels.quietUntil = all.after[all.last] >= 0 ? all.after[all.last] : all.end;
    return levels;
}

// Each bound is what the calls themselves cost on that clock above the
// wait, so that a wait a microsecond short falls under it; a first wait
// also pays for the page faults of library pages the run had not touched.
// bench/results/2027-01-02-phase-bounds.md has the figures they stand on.
PhaseBounds phaseBounds(const std::string& timing, bool cdev)
{
    if (timing == "timer") {
        return cdev ? PhaseBounds{24, 24, 25, 30, 0} : PhaseBounds{24, 24, 24, 30, 0};
    }
    return cdev ? PhaseBounds{25, 25, 26, 31, 1} : PhaseBounds{26, 27, 27, 32, 1};
}

std::vector<std::string> phaseFaults(
    const std::vector<LevelCall>& times, std::int64_t quietUntil, const PhaseBounds& bounds)
{
    std::vector<std::int64_t> phases;
    // A frame of n digits makes 3n + 2 calls and so 3n phases here: four digits give the 12 that
    // the median check needs.
    for (std::size_t write = 2; write < times.size(); ++write) {
        phases.push_back(times[write].called - times[write - 1].returned);
        if (phases.back() < bounds.least) {
            return {"write " + std::to_string(write) + ": a phase of " + std::to_string(phases.back())
                + " us, under the least " + std::to_string(bounds.least)};
        }
    }
    std::vector<std::string> faults;
    // Counted before the sort, while the first phases are still in front to be skipped; the min
    // keeps the start within a short list.
    const auto stretched = std::count_if(phases.begin() + static_cast<long>(std::min(bounds.cold, phases.size())),
        phases.end(), [&bounds](std::int64_t phase) { return phase > bounds.stretched; });
    std::sort(phases.begin(), phases.end());
    if (phases.size() >= 12) {
        const std::int64_t median = phases[phases.size() / 2];
        if (median < bounds.leastMedian || median > bounds.mostMedian) {
            faults.push_back("a median phase of " + std::to_string(median) + " us, outside "
                + std::to_string(bounds.leastMedian) + " to " + std::to_string(bounds.mostMedian));
        }
    }
    // One stretched phase is allowed up to 39 phases, two from 40.
    if (static_cast<std::size_t>(stretched) > std::max<std::size_t>(1, phases.size() / 20)) {
        faults.push_back(std::to_string(stretched) + " phases over " + std::to_string(bounds.stretched) + " us");
    }
    if (!times.empty() && quietUntil - times.back().returned < 5000) {
        faults.push_back("a closing pause of " + std::to_string(quietUntil - times.back().returned) + " us");
    }
    return faults;
}
