#ifndef GPIO_SIM_INTERRUPTION_H
#define GPIO_SIM_INTERRUPTION_H

// SIGINT, SIGTERM and SIGHUP end a run with its records whole up to the last
// call that returned, and still end it by the same signal. A signal that
// arrives inside a call is acted on as the call returns (a wait is cut
// short and not recorded); one that arrives between calls, at once. Signals
// the parent had set to be ignored, or that have a handler, are left alone.
void catchInterruptions(void (*finishRecords)());

#include <csignal>

// Inline: they stand in every call and every turn of a wait's spin.
namespace interruption {
extern volatile std::sig_atomic_t pendingSignal;
extern volatile std::sig_atomic_t inCall;
extern volatile std::sig_atomic_t finishing;
void actOnPending();
}  // namespace interruption

// Around every call of the library.
inline void enterCall()
{
    interruption::inCall = 1;
}

inline void leaveCall()
{
    interruption::inCall = 0;
    if (interruption::pendingSignal != 0 && interruption::finishing == 0) {
        interruption::actOnPending();
    }
}

// For the waits, which end early once a signal is pending.
inline bool interruptionPending()
{
    return interruption::pendingSignal != 0 && interruption::finishing == 0;
}

#endif
