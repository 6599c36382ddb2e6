#ifndef GPIO_SIM_WAVEFORM_H
#define GPIO_SIM_WAVEFORM_H

#include <cstdint>

// A Value Change Dump of every pin made an output or written, in nanoseconds
// on the trace's clock. The header must name every wire before the first
// change, so changes wait in a scratch file until the run ends. Opened after
// the trace, so that the two cannot be one file.
void openWaveform(const char* path);
void waveformPinMode(int pin, int mode);
// The level the board held for a pin before the run: the wire's first value.
void waveformBoard(int pin, char level);
void waveformWrite(std::int64_t at, int pin, int value);
// Where the dump ends: the return of the latest call.
void waveformTime(std::int64_t at);
void closeWaveform();

#endif
