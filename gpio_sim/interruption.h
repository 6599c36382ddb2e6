#ifndef GPIO_SIM_INTERRUPTION_H
#define GPIO_SIM_INTERRUPTION_H

// SIGINT, SIGTERM and SIGHUP end a run with its records whole up to the last
// call that returned, and still end it by the same signal. A signal that
// arrives inside a call is acted on as the call returns (a wait is cut
// short and not recorded); one that arrives between calls, at once. Signals
// the parent had set to be ignored, or that have a handler, are left alone.
void catchInterruptions(void (*finishRecords)());

// Around every call of the library.
void enterCall();
void leaveCall();

// For the waits, which end early once a signal is pending.
bool interruptionPending();

#endif
