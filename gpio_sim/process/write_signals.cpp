/*
 * Blocks SIGPIPE and SIGXFSZ around writes, then discards those that became pending meanwhile and
 * restores the caller's mask. Each hold must be paired with a release given the same HeldSignals.
 */
#include "process/write_signals.h"

#include <ctime>
#include <initializer_list>
#include <pthread.h>

namespace {
sigset_t writeSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    sigaddset(&signals, SIGXFSZ);
    return signals;
}
}  // namespace

HeldSignals holdWriteSignals()
{
    HeldSignals held{};
    const sigset_t signals = writeSignals();
    pthread_sigmask(SIG_BLOCK, &signals, &held.maskBefore);
    sigpending(&held.pendingBefore);
    return held;
}

void releaseWriteSignals(const HeldSignals& held)
{
    sigset_t pending;
    sigpending(&pending);
    for (const int signal : {SIGPIPE, SIGXFSZ}) {
        // Raised by a write of ours: one that was pending before is not ours
        // to drop.
        if (sigismember(&pending, signal) == 1 && sigismember(&held.pendingBefore, signal) == 0) {
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, signal);
            const timespec now{0, 0};
            // The zero timeout takes the signal without waiting. This has to happen before the
            // mask is restored, or the signal would be delivered.
            sigtimedwait(&only, nullptr, &now);
        }
    }
    pthread_sigmask(SIG_SETMASK, &held.maskBefore, nullptr);
}
