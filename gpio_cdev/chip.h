#ifndef GPIO_CDEV_CHIP_H
#define GPIO_CDEV_CHIP_H

// The board's own GPIO chip, found among /dev/gpiochip* by its label, open
// for the run; -1 with the reason on standard error.
int openBoardChip();

#endif
