#ifndef GPIO_SIM_FILE_LOCK_H
#define GPIO_SIM_FILE_LOCK_H

// Advisory locks, tried again every millisecond while millisecondsLeft
// lasts, which each wait uses up: another run holds a lock for
// microseconds, so a lock held longer is a stuck process, not worth more of
// the run's time. False with errno EWOULDBLOCK once the time is used up.

// flock(2): a run's claim on a whole file (a record being written, a board
// in use).
bool flockWithin(int descriptor, int operation, int& millisecondsLeft);

// An open file's own fcntl lock on the whole file (F_RDLCK, F_WRLCK): the
// board's, for reading and changing its lines, independent of the flock
// that claims it for the run.
bool fileLockWithin(int descriptor, short type, int& millisecondsLeft);
void fileUnlock(int descriptor);

#endif
