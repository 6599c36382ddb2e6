/*
 * Counts pinMode calls without setting any mode; pin translation is left to bcmLineOfPin.
 */
#include "fake_wiring_pi.h"

#include <wiringPi.h>
#include <wiring_pi_pins.h>

#include "fake_gpio_chip.h"

int pinModeCalls = 0;
int pinModesWithinTheLock = 0;

extern "C" {
int wpiPinToGpio(int wpiPin)
{
    return bcmLineOfPin(wpiPin);
}

void pinMode(int, int)
{
    ++pinModeCalls;
    // Falls behind pinModeCalls once a call finds the node unlocked.
    pinModesWithinTheLock += fake_gpio_chip::nodeLocked() ? 1 : 0;
}
}
