#ifndef SENDBITS_EMULATED_PI_TRACE_LINE_H
#define SENDBITS_EMULATED_PI_TRACE_LINE_H

// A line of the guest kernel's trace, as the guest's records hold it.
#include <cstdint>
#include <string>

struct TraceLine {
    long long pid = -1;
    std::int64_t microseconds = -1;  // the trace clock's (the guest's CLOCK_MONOTONIC)
    std::string event;  // what follows the time: "gpio_value: 409 set 1", "sys_ioctl -> 0x0"
};

// The task's name, right-aligned in 16 columns (a name is 15 bytes at most,
// whatever they are), '-', its pid left-aligned in 7, then " [CPU] FLAGS
// SECONDS.MICROSECONDS: " and the event. Only that fixed layout tells the
// context from a name made to look like one. False for any other line.
bool readTraceLine(const std::string& text, TraceLine& line);

#endif
