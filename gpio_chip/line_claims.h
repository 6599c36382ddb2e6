#ifndef SENDBITS_LINE_CLAIMS_H
#define SENDBITS_LINE_CLAIMS_H

// Claims the BCM lines of both pins for the run: refused where a line is
// on none of the board's pins and a device has it, or where the kernel
// shows it held by anyone else, another sendbits run among them. Each
// build's GPIO layer then holds them through the kernel to the end of the
// run. False, with the reason on standard error.
bool claimLines(int dataPin, int clockPin);

#endif
