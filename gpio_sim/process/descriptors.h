#ifndef GPIO_SIM_DESCRIPTORS_H
#define GPIO_SIM_DESCRIPTORS_H

#include <sys/types.h>

// Descriptors 0-2 may be closed when the program starts; a record opened
// there would receive the program's output and error messages. Every file of
// the stand-in is moved to 3 or above. Both return -1 with errno set.
int aboveStandard(int descriptor);
int openAboveStandard(const char* path, int flags, mode_t mode = 0);

// Cuts the file open at descriptor to size, through any signal meanwhile;
// where that fails there is nothing better to do than leave it.
void truncateTo(int descriptor, off_t size);

// Whether path names the file open at descriptor.
bool isOpenAt(int descriptor, const char* path);

// Standard output or error (1 or 2) when path names the regular file it
// writes, as /dev/stdout does; else -1. Opened anew, such a file would be
// written from its start, over what the program and the shell put there.
int standardOutputAt(const char* path);

#endif
