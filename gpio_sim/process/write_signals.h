#ifndef GPIO_SIM_WRITE_SIGNALS_H
#define GPIO_SIM_WRITE_SIGNALS_H

#include <csignal>

// A write to a pipe whose reader has gone raises SIGPIPE, and one past the
// file size limit SIGXFSZ; either would end the run. Held around the
// stand-in's writes on the program's thread, they fail the write instead
// (EPIPE, EFBIG), and the signals they raised are dropped. Nests, and may
// be used in a signal handler.
struct HeldSignals {
    sigset_t maskBefore;
    sigset_t pendingBefore;
};
HeldSignals holdWriteSignals();
void releaseWriteSignals(const HeldSignals& held);

#endif
