// GPIO simulator for machines without a Raspberry Pi. Same calls, same
// soname (libwiringPi.so) as the board's library, so one binary runs on either.
#ifndef GPIO_SIM_WIRINGPI_H
#define GPIO_SIM_WIRINGPI_H

#define LOW 0
#define HIGH 1
#define INPUT 0
#define OUTPUT 1

#ifdef __cplusplus
extern "C" {
#endif

int wiringPiSetup(void);
void pinMode(int pin, int mode);
void digitalWrite(int pin, int value);
void delayMicroseconds(unsigned int howLong);
void delay(unsigned int howLong);

#ifdef __cplusplus
}
#endif

#endif
