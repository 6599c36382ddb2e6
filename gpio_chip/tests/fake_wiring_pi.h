#ifndef SENDBITS_TESTS_FAKE_WIRING_PI_H
#define SENDBITS_TESTS_FAKE_WIRING_PI_H

// wiringPi's wpiPinToGpio, and its pinMode as a link with --wrap=pinMode
// gives it to the layer that wraps it: in a file of its own, so that the
// test's calls of pinMode are the wrapper's. Each call asks whether the
// fake chip's node is locked.
extern int pinModeCalls;
extern int pinModesWithinTheLock;

#endif
