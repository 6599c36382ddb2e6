#ifndef SENDBITS_EMULATED_PI_GUEST_RECORD_H
#define SENDBITS_EMULATED_PI_GUEST_RECORD_H

// What the guest records of each line it runs (emulated_pi/init): the
// board's state before and after the line, and the kernel's trace of the
// events the board asked for, between the line's begin and end marks.
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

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

struct GuestRecord {
    std::vector<std::string> before;  // the board's state lines
    std::vector<std::string> after;
    std::int64_t begin = -1;  // the marks' microseconds
    std::int64_t end = -1;
    // The kernel's events from the begin mark to the end mark, in order;
    // those before or after (a program the line left running) are no run's.
    std::vector<TraceLine> events;
};

// Why the record is not whole, or "" once it is read: every trace buffer's
// count of lost events must be there and 0, each mark there once, in order,
// the state after the run there, and every line of the trace readable.
std::string readGuestRecord(std::istream& input, GuestRecord& record);

#endif
