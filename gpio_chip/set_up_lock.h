#ifndef SENDBITS_SET_UP_LOCK_H
#define SENDBITS_SET_UP_LOCK_H

// Runs of either build change their lines' functions one at a time: the
// BCM283x keeps ten lines' functions in one register, which wiringPi reads,
// changes and writes back, so two set-ups at once could each undo the
// other's. A process's own lock on the board's chip, which the kernel names
// the holder of; held for at most two seconds by another, then refused
// with that holder named. False, with the reason on standard error.
bool holdSetUp(bool sayWhy = true);
void releaseSetUp();

// A request of the run's lines, given back to the kernel when the run ends
// within the set-up lock, where it can be had: Debian's kernel makes the
// lines inputs then, a change of the same registers. A run killed gives
// them back without it.
void giveBackAtExit(int request);

#endif
