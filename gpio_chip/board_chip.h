#ifndef SENDBITS_BOARD_CHIP_H
#define SENDBITS_BOARD_CHIP_H

// The board's own GPIO chip, found among /dev/gpiochip* by its label and
// open for reading and writing for the rest of the run: every call gives the
// same descriptor. -1 with the reason on standard error.
int openBoardChip();

// The node it was opened by, for messages; "" before it is.
const char* boardChipPath();

#endif
