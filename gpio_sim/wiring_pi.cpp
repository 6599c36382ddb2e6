// The simulated board: every call is checked against nothing and recorded,
// and the waits really wait. Configured by GPIO_SIM_* variables alone.
#include <wiringPi.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "monotonic_clock.h"
#include "trace.h"
#include "waveform.h"

namespace {
bool started = false;
std::int64_t origin = 0;

// Long waits have time to spare: write out what is buffered there, not in
// the middle of a 24 us phase.
constexpr std::int64_t flushWhenWaitingNanoseconds = 1'000'000;

bool variableIs(const char* name, const char* value)
{
    const char* setting = std::getenv(name);
    return setting != nullptr && std::strcmp(setting, value) == 0;
}

void finishSimulation()
{
    closeTrace();
    closeWaveform();
}

void startSimulation()
{
    if (started) {
        return;
    }
    started = true;
    origin = monotonicNanoseconds();
    const char* tracePath = std::getenv("GPIO_SIM_TRACE");
    if (tracePath != nullptr && *tracePath != '\0') {
        openTrace(tracePath);
    }
    const char* waveformPath = std::getenv("GPIO_SIM_VCD");
    if (waveformPath != nullptr && *waveformPath != '\0') {
        openWaveform(waveformPath);
    }
    std::atexit(finishSimulation);
}

// The moment a call returns, on the clock both the trace and waveform use.
std::int64_t returningNow()
{
    const std::int64_t at = monotonicNanoseconds() - origin;
    waveformTime(at);
    return at;
}

void waitFrom(std::int64_t calledAt, std::int64_t nanoseconds)
{
    if (nanoseconds >= flushWhenWaitingNanoseconds) {
        flushTrace();
        flushWaveform();
    }
    waitUntil(calledAt + nanoseconds);
}
}  // namespace

extern "C" {

int wiringPiSetup(void)
{
    startSimulation();
    const int result = variableIs("GPIO_SIM_SETUP_FAIL", "1") ? -1 : 0;
    const std::int64_t at = returningNow();
    traceCall(at, "wiringPiSetup", result);
    return result;
}

void pinMode(int pin, int mode)
{
    startSimulation();
    const std::int64_t at = returningNow();
    waveformPinMode(pin, mode);
    traceCall(at, "pinMode", pin, mode);
}

void digitalWrite(int pin, int value)
{
    startSimulation();
    const std::int64_t at = returningNow();
    waveformWrite(at, pin, value);
    traceCall(at, "digitalWrite", pin, value);
}

void delayMicroseconds(unsigned int howLong)
{
    startSimulation();
    waitFrom(monotonicNanoseconds(), static_cast<std::int64_t>(howLong) * 1000);
    const std::int64_t at = returningNow();
    traceCall(at, "delayMicroseconds", howLong);
}

void delay(unsigned int howLong)
{
    startSimulation();
    waitFrom(monotonicNanoseconds(), static_cast<std::int64_t>(howLong) * 1'000'000);
    const std::int64_t at = returningNow();
    traceCall(at, "delay", howLong);
}
}
