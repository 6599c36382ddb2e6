#ifndef GPIO_SIM_TRACE_H
#define GPIO_SIM_TRACE_H

#include <cstdint>
#include <string_view>

// One line per call, "<ns> <call> <arguments>", written as the run goes.
void openTrace(const char* path);
void traceCall(std::int64_t at, std::string_view call, long long argument);
void traceCall(std::int64_t at, std::string_view call, long long first, long long second);
void closeTrace();

#endif
