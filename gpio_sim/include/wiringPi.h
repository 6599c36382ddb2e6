// GPIO simulator for machines without a Raspberry Pi. Same calls, same
// soname (libwiringPi.so) as the board's library, so one binary runs on either.
#ifndef GPIO_SIM_WIRINGPI_H
#define GPIO_SIM_WIRINGPI_H

#define LOW 0
#define HIGH 1
#define INPUT 0
#define OUTPUT 1

// The library shows these calls alone; the rest of it is its own.
#define GPIO_SIM_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

GPIO_SIM_API int wiringPiSetup(void);
GPIO_SIM_API int wpiPinToGpio(int wpiPin);
GPIO_SIM_API void pinMode(int pin, int mode);
GPIO_SIM_API void digitalWrite(int pin, int value);
GPIO_SIM_API void delayMicroseconds(unsigned int howLong);
GPIO_SIM_API void delay(unsigned int howLong);

#ifdef __cplusplus
}
#endif

#endif
