#ifndef SENDBITS_DIAGNOSTIC_H
#define SENDBITS_DIAGNOSTIC_H

// Every word the program says on standard error, in both builds:
// "sendbits: ", the text the format makes, a line end, in one write.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
