#ifndef SENDBITS_RUN_LINES_H
#define SENDBITS_RUN_LINES_H

// A pin of the run and its BCM line, the chip's offset for it.
struct PinLine {
    int pin;
    int line;
};

// The run's lines, lowest first, one for two pins of the same line: the
// count, 1 or 2.
int runLines(int dataPin, int clockPin, PinLine (&lines)[2]);

// Each line on the board's connectors or had by no device of the device
// tree, and held by no one: else false, with the reason on standard error.
bool linesUsable(int chip, const PinLine* lines, int count);

#endif
