// The calls sendbits makes of wiringPi, as our own GPIO layers give them:
// the stand-in (same soname, libwiringPi.so, so one binary runs on either)
// and the kernel's GPIO character device.
#ifndef SENDBITS_WIRINGPI_H
#define SENDBITS_WIRINGPI_H

#define LOW 0
#define HIGH 1
#define INPUT 0
#define OUTPUT 1

// The library shows these calls alone; the rest of it is its own.
#define WIRING_PI_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

WIRING_PI_API int wiringPiSetup(void);
WIRING_PI_API int wpiPinToGpio(int wpiPin);
WIRING_PI_API void pinMode(int pin, int mode);
WIRING_PI_API void digitalWrite(int pin, int value);
WIRING_PI_API void delayMicroseconds(unsigned int howLong);
WIRING_PI_API void delay(unsigned int howLong);

#ifdef __cplusplus
}
#endif

#endif
