#ifndef SENDBITS_TESTS_BOARDS_RECORD_PHASES_H
#define SENDBITS_TESTS_BOARDS_RECORD_PHASES_H

// The times of a run's level writes on the Pi 3 and Pi 4, from the record
// the guest kept of the run (emulated_pi/board.d/phase_events.sh), in the
// microseconds of the guest's CLOCK_MONOTONIC.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "level_calls.h"

struct RecordedLevels {
    std::string fault;  // why the record cannot be read; empty once it is
    // Of the process that made the run's last level call, in order:
    // GPIO_V2_LINE_SET_VALUES_IOCTL for the character-device build,
    // digitalWrite for the wiringPi build.
    std::vector<LevelCall> calls;
    // That process's next event after its last level call (a line-config
    // ioctl, or its exit), or else the run's end mark.
    std::int64_t quietUntil = -1;
    std::int64_t begin = -1;  // the run's begin mark
};

// A record that lost events, lacks a mark or is cut short is refused.
RecordedLevels recordedLevels(const std::string& record, bool cdev);

// What a phase may take, in microseconds, on a board of that timing (its
// row's in emulated_pi/boards.txt: timer, the Pi Zero's; record) and build.
struct PhaseBounds {
    std::int64_t least;
    std::int64_t leastMedian;
    std::int64_t mostMedian;
    std::int64_t stretched;  // a phase longer than this is stretched
    // The frame's first phases that may be longer still, left out of the
    // count of stretched ones.
    std::size_t cold;
};
PhaseBounds phaseBounds(const std::string& timing, bool cdev);

// Why a run's level calls are not within the bounds, a line each, none
// where they are: each phase from one call's return to the next one's
// entry, the first two set up; the closing pause from the last to
// quietUntil.
std::vector<std::string> phaseFaults(
    const std::vector<LevelCall>& times, std::int64_t quietUntil, const PhaseBounds& bounds);

#endif
