#ifndef SENDBITS_LINE_LOCKS_H
#define SENDBITS_LINE_LOCKS_H

// Claims the BCM lines of both pins for this run, until it ends, so that no
// other sendbits run drives them at the same time. False, with the reason
// on standard error, where another run holds one or a claim cannot be made.
bool claimLines(int dataPin, int clockPin);

#endif
