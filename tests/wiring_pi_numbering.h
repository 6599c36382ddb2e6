#ifndef SENDBITS_TESTS_WIRING_PI_NUMBERING_H
#define SENDBITS_TESTS_WIRING_PI_NUMBERING_H

// The BCM line of a wiringPi pin on a 40-pin board, -1 for none.
int wiringPiLine(int pin);

#endif
