// The simulated board: every call is accepted, noted for the trace and the
// waveform, and the waits really wait. Set by GPIO_SIM_* variables alone.
#include <wiringPi.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "call_log.h"
#include "monotonic_clock.h"

namespace {
bool started = false;
std::int64_t origin = 0;

const char* setting(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

void startSimulation()
{
    if (started) {
        return;
    }
    started = true;
    origin = monotonicNanoseconds();
    openCallLog(setting("GPIO_SIM_TRACE"), setting("GPIO_SIM_VCD"));
    std::atexit(closeCallLog);
}

// When a call returns, on the clock that trace and waveform share. Nothing
// needs it when neither is kept, and a reading of the clock is not free.
std::int64_t returningNow()
{
    return callLogWanted() ? monotonicNanoseconds() - origin : 0;
}

std::int64_t wait(std::int64_t nanoseconds)
{
    const std::int64_t calledAt = monotonicNanoseconds();
    catchUp();
    return waitFrom(calledAt, nanoseconds) - origin;
}
}  // namespace

extern "C" {

int wiringPiSetup(void)
{
    startSimulation();
    const char* fail = setting("GPIO_SIM_SETUP_FAIL");
    const int result = fail != nullptr && std::strcmp(fail, "1") == 0 ? -1 : 0;
    logCall(returningNow(), Call::wiringPiSetup, result);
    return result;
}

void pinMode(int pin, int mode)
{
    startSimulation();
    logCall(returningNow(), Call::pinMode, pin, mode);
}

void digitalWrite(int pin, int value)
{
    startSimulation();
    logCall(returningNow(), Call::digitalWrite, pin, value);
}

void delayMicroseconds(unsigned int howLong)
{
    startSimulation();
    logCall(wait(static_cast<std::int64_t>(howLong) * 1000), Call::delayMicroseconds, howLong);
}

void delay(unsigned int howLong)
{
    startSimulation();
    logCall(wait(static_cast<std::int64_t>(howLong) * 1'000'000), Call::delay, howLong);
}
}
