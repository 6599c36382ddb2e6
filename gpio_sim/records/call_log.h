#ifndef GPIO_SIM_CALL_LOG_H
#define GPIO_SIM_CALL_LOG_H

#include <cstdint>

// Every call, for the trace and the waveform. A call is only noted where it
// happens; its lines are formatted in the spare time of the next wait, and
// written out by a thread of their own, so that recording takes next to
// nothing from the protocol's phases.
// board: what the board held for a pin (first: the pin, second: 0, 1 or x).
// wpiPinToGpio: first the pin, second the line it names (-1 for none).
enum class Call { wiringPiSetup, wpiPinToGpio, pinMode, digitalWrite, delayMicroseconds, delay, board };

// Either path may be null: that record is not kept.
void openCallLog(const char* tracePath, const char* waveformPath);
bool callLogWanted();
void logCall(std::int64_t at, Call call, long long first, long long second = 0);
void catchUp();
// Writes out and closes both records; once, however often it is called.
void closeCallLog();

#endif
