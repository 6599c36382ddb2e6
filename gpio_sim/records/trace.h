#ifndef GPIO_SIM_TRACE_H
#define GPIO_SIM_TRACE_H

#include <cstdint>
#include <string_view>

// One line per call, "<ns> <call> <arguments>", written as the run goes.
void openTrace(const char* path);
void traceCall(std::int64_t at, std::string_view call, long long argument);
void traceCall(std::int64_t at, std::string_view call, long long first, long long second);
// What the board held for a pin when the run first made it an output or
// wrote it: "<ns> board <pin> <0, 1 or x>".
void traceBoard(std::int64_t at, int pin, char level);
bool traceIsAt(const char* path);
void closeTrace();

#endif
