#ifndef GPIO_CDEV_WAITS_H
#define GPIO_CDEV_WAITS_H

// At least that long on the monotonic clock, which no clock setting moves.
void waitNanoseconds(long long nanoseconds);

#endif
