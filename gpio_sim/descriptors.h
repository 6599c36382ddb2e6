#ifndef GPIO_SIM_DESCRIPTORS_H
#define GPIO_SIM_DESCRIPTORS_H

#include <sys/types.h>

// Descriptors 0-2 may be closed when the program starts; a record opened
// there would receive the program's output and error messages. Every file of
// the stand-in is moved to 3 or above. Both return -1 with errno set.
int aboveStandard(int descriptor);
int openAboveStandard(const char* path, int flags, mode_t mode = 0);

// Takes an advisory lock, retrying for up to a second: another run holds it
// for microseconds, and a file locked longer than that is not waited for.
bool lockFor(int descriptor, int operation);

// Whether path names the file open at descriptor.
bool isOpenAt(int descriptor, const char* path);

#endif
