#ifndef SENDBITS_EMULATED_PI_LEVEL_CALLS_H
#define SENDBITS_EMULATED_PI_LEVEL_CALLS_H

// The calls that set a line's level on the Pi 3 and Pi 4, as the guest
// records them (board.d/phase_events.sh), and which of a run's level writes
// each made, for the times that the emulator's trace does not show there.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

struct LevelCall {
    std::int64_t called = -1;  // the ioctl's entry, or digitalWrite's
    std::int64_t returned = -1;  // the ioctl's return; digitalWrite's entry again
    int pin = -1;  // digitalWrite's arguments; -1 for an ioctl
    int value = -1;
    long long pid = -1;
};

// Which calls count: GPIO_V2_LINE_SET_VALUES_IOCTL (the character-device
// build), digitalWrite (wiringPi), or both.
enum class LevelCallKind { ioctl, digitalWrite, both };

struct LevelCalls {
    std::vector<LevelCall> calls;  // every process's, in the record's order
    // Each process's next event after its last level call: a line-config
    // ioctl or its exit.
    std::map<long long, std::int64_t> after;
    std::map<long long, bool> unreturned;  // a level ioctl still under way at the end mark
    long long last = -1;  // the process of the run's last level call
    std::int64_t begin = -1;  // the record's marks
    std::int64_t end = -1;
};

// Why the record (guest_record.h) is not whole or its events cannot be read
// as calls, or "".
std::string readLevelCalls(std::istream& record, LevelCallKind kind, LevelCalls& levels);

// A level write of the chip, as its calls must match it.
struct LevelWrite {
    int line = -1;  // -1 for a write of more than one line
    bool set = false;  // GPSET, else GPCLR
    // The level of a line that the next write of its function makes an
    // output: the kernel's own before it drives a line, or wiringPi's latch.
    bool presetsAnOutput = false;
};

// Each write's call, by count and order: every call made one write, in the
// calls' order; a write with none can only be the kernel's preset of an
// output. A digitalWrite's pin (wiringPi's number or BCM's) and value must
// be its write's. callOf gets the index of each write's call, or -1; the
// result is why no one such matching is found, or "".
std::string matchLevelCalls(
    const std::vector<LevelWrite>& writes, const std::vector<LevelCall>& calls, std::vector<long>& callOf);

#endif
