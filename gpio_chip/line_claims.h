#ifndef SENDBITS_LINE_CLAIMS_H
#define SENDBITS_LINE_CLAIMS_H

// Claims the BCM lines of both pins for the rest of the run: locked on the
// board's GPIO chip, so that no other sendbits run of either build drives
// them meanwhile, and refused where the kernel shows a line in use by anyone
// else. False, with the reason on standard error, where a line is held or a
// claim cannot be made.
bool claimLines(int dataPin, int clockPin);

#endif
