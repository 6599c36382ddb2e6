#ifndef SENDBITS_EMULATED_PI_LINE_VCD_H
#define SENDBITS_EMULATED_PI_LINE_VCD_H

// The Value Change Dump of a run's GPIO lines, as both readers of the
// emulated boards write it: a wire for each line, named by its BCM number
// and wiringPi number (bcm17_wpi0), in nanoseconds from the run's begin.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct LineChange {
    std::int64_t at;  // ns
    int line;
    char level;  // 0, 1, z (an input), x (another function)
};

// time: what the times are, said in the header, as a reader of a waveform
// needs to know whether its phases are the guest's. initial: each line's
// level at #0, one wire each; the dump ends at end, or just after the last
// change.
bool writeLineVcd(const std::string& path, const std::string& source, const std::string& time,
    const std::map<int, char>& initial, const std::vector<LineChange>& changes, std::int64_t end);

#endif
