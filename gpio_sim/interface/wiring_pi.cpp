// The simulated board: every call is accepted, noted for the trace and the
// waveform, and the waits really wait. Set by GPIO_SIM_* variables alone.
#include <wiringPi.h>
#include <wiring_pi_pins.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "process/interruption.h"
#include "records/call_log.h"
#include "waits.h"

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
    if (const char* board = setting("GPIO_SIM_BOARD")) {
        openBoard(board);
    }
    openCallLog(setting("GPIO_SIM_TRACE"), setting("GPIO_SIM_VCD"));
    std::atexit(closeCallLog);
    if (callLogWanted()) {
        catchInterruptions(closeCallLog);
    }
}

// When a call returns, on the clock that trace and waveform share. Nothing
// needs it when neither is kept, and a reading of the clock is not free.
std::int64_t returningNow()
{
    return callLogWanted() ? monotonicNanoseconds() - origin : 0;
}

void wait(std::int64_t nanoseconds, Call call, unsigned int howLong)
{
    const std::int64_t calledAt = monotonicNanoseconds();
    catchUp();
    const std::int64_t endedAt = waitFrom(calledAt, nanoseconds, interruptionPending);
    if (endedAt >= 0) {  // else cut short by a signal that ends the run
        logCall(callLogWanted() ? endedAt - origin : 0, call, howLong);
    }
}
}  // namespace

extern "C" {

int wiringPiSetup(void)
{
    enterCall();
    startSimulation();
    const char* fail = setting("GPIO_SIM_SETUP_FAIL");
    const int result = fail != nullptr && std::strcmp(fail, "1") == 0 ? -1 : 0;
    logCall(returningNow(), Call::wiringPiSetup, result);
    leaveCall();
    return result;
}

int wpiPinToGpio(int wpiPin)
{
    enterCall();
    startSimulation();
    const int line = bcmLineOfPin(wpiPin);
    logCall(returningNow(), Call::wpiPinToGpio, wpiPin, line);
    leaveCall();
    return line;
}

void pinMode(int pin, int mode)
{
    enterCall();
    startSimulation();
    char level = 'x';
    const bool firstTouch = mode == OUTPUT && firstTouchOnBoard(pin, level);
    const std::int64_t at = returningNow();
    // What the board held, noted before the first call that makes the pin
    // an output or writes it.
    if (firstTouch) {
        logCall(at, Call::board, pin, level);
    }
    logCall(at, Call::pinMode, pin, mode);
    leaveCall();
}

void digitalWrite(int pin, int value)
{
    enterCall();
    startSimulation();
    char level = 'x';
    const bool firstTouch = firstTouchOnBoard(pin, level);
    keepWriteOnBoard(pin, value);
    const std::int64_t at = returningNow();
    if (firstTouch) {
        logCall(at, Call::board, pin, level);
    }
    logCall(at, Call::digitalWrite, pin, value);
    leaveCall();
}

void delayMicroseconds(unsigned int howLong)
{
    enterCall();
    startSimulation();
    wait(static_cast<std::int64_t>(howLong) * 1000, Call::delayMicroseconds, howLong);
    leaveCall();
}

void delay(unsigned int howLong)
{
    enterCall();
    startSimulation();
    wait(static_cast<std::int64_t>(howLong) * 1'000'000, Call::delay, howLong);
    leaveCall();
}
}
