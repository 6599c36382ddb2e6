#ifndef SENDBITS_PIN_REFUSAL_H
#define SENDBITS_PIN_REFUSAL_H

// "sendbits: pin N (BCM line L): WHY", the one form of a refused or failed
// line in both builds.
void reportPin(int pin, int line, const char* why);

// Looks the line up on the chip: true where no one holds it, else false
// with the holder named as the kernel names it.
bool lineIsFree(int chip, int pin, int line);

#endif
