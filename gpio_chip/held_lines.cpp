// wiringPi writes the chip's registers and knows nothing of the kernel,
// which would give its lines to anyone who asked during the frame. So the
// wiringPi build asks the kernel for both lines as they are, no direction
// set, from before its first write to its end: whatever asks for them
// meanwhile is refused, on whatever node of the chip it asks.
#include "line_claims.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <linux/gpio.h>
#include <sys/ioctl.h>

#include <wiringPi.h>

#include "board_chip.h"
#include "diagnostic.h"
#include "pin_refusal.h"
#include "run_lines.h"
#include "set_up_lock.h"

namespace {
PinLine claimed[2];
int claimedCount = 0;
bool madeOutput[2];
bool settingUp = false;

bool request(int chip, const PinLine* lines, int count)
{
    gpio_v2_line_request lineRequest{};
    for (int index = 0; index < count; ++index) {
        lineRequest.offsets[index] = static_cast<__u32>(lines[index].line);
    }
    lineRequest.num_lines = static_cast<__u32>(count);
    std::strncpy(lineRequest.consumer, "sendbits", sizeof lineRequest.consumer - 1);
    if (ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &lineRequest) == 0) {
        giveBackAtExit(lineRequest.fd);
        return true;
    }
    const int error = errno;
    // Taken since the look: name who has it, where the kernel says.
    for (int index = 0; index < count; ++index) {
        if (!lineIsFree(chip, lines[index].pin, lines[index].line)) {
            return false;
        }
    }
    reportPin(lines[0].pin, lines[0].line, std::strerror(error));
    return false;
}
}  // namespace

bool claimLines(int dataPin, int clockPin)
{
    const int chip = openBoardChip();
    if (chip < 0) {
        complain("cannot hold the pins' lines without the GPIO chip");
        return false;
    }
    claimedCount = runLines(dataPin, clockPin, claimed);
    // The set-up lock first: it is held until pinMode has made both lines
    // outputs, so no other run's set-up falls between.
    if (!linesUsable(chip, claimed, claimedCount) || !holdSetUp()) {
        return false;
    }
    settingUp = true;
    return request(chip, claimed, claimedCount);
}

extern "C" {
void __real_pinMode(int pin, int mode);  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

// The program's pinMode, linked with --wrap: wiringPi's own, within the
// set-up lock.
void __wrap_pinMode(int pin, int mode)  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
{
    if (!settingUp) {
        if (!holdSetUp()) {
            std::exit(1);
        }
        settingUp = true;
    }
    __real_pinMode(pin, mode);
    bool allDone = true;
    for (int index = 0; index < claimedCount; ++index) {
        madeOutput[index] = madeOutput[index] || claimed[index].line == wpiPinToGpio(pin);
        allDone = allDone && madeOutput[index];
    }
    if (allDone) {
        releaseSetUp();
        settingUp = false;
    }
}
}
