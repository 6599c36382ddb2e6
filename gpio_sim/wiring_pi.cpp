// The simulated board: every call is checked against nothing and recorded,
// and the waits really wait. Configured by GPIO_SIM_* variables alone.
#include <wiringPi.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "monotonic_clock.h"
#include "trace.h"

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
    std::atexit(finishSimulation);
}

std::int64_t sinceStart()
{
    return monotonicNanoseconds() - origin;
}

void waitFrom(std::int64_t calledAt, std::int64_t nanoseconds)
{
    if (nanoseconds >= flushWhenWaitingNanoseconds) {
        flushTrace();
    }
    waitUntil(calledAt + nanoseconds);
}
}  // namespace

extern "C" {

int wiringPiSetup(void)
{
    startSimulation();
    const int result = variableIs("GPIO_SIM_SETUP_FAIL", "1") ? -1 : 0;
    traceCall(sinceStart(), "wiringPiSetup", result);
    return result;
}

void pinMode(int pin, int mode)
{
    startSimulation();
    traceCall(sinceStart(), "pinMode", pin, mode);
}

void digitalWrite(int pin, int value)
{
    startSimulation();
    traceCall(sinceStart(), "digitalWrite", pin, value);
}

void delayMicroseconds(unsigned int howLong)
{
    startSimulation();
    waitFrom(monotonicNanoseconds(), static_cast<std::int64_t>(howLong) * 1000);
    traceCall(sinceStart(), "delayMicroseconds", howLong);
}

void delay(unsigned int howLong)
{
    startSimulation();
    waitFrom(monotonicNanoseconds(), static_cast<std::int64_t>(howLong) * 1'000'000);
    traceCall(sinceStart(), "delay", howLong);
}
}
