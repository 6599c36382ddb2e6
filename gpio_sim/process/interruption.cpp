#include "process/interruption.h"

#include <csignal>
#include <unistd.h>

namespace interruption {
volatile std::sig_atomic_t pendingSignal = 0;
volatile std::sig_atomic_t inCall = 0;
volatile std::sig_atomic_t finishing = 0;
}  // namespace interruption

using interruption::finishing;
using interruption::inCall;
using interruption::pendingSignal;

namespace {
constexpr int caught[] = {SIGINT, SIGTERM, SIGHUP};
void (*finish)() = nullptr;

[[noreturn]] void endNowBy(int signal)
{
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    // Should the program have blocked the signal in this thread, the run
    // still ends, with the status a shell gives that signal.
    // cppcheck-suppress unreachableCode
    _exit(128 + signal);
}

[[noreturn]] void endBy(int signal)
{
    finishing = 1;
    // Finishing may wait on a record's reader; a second signal meanwhile
    // must get through, though this may be the handler of the first.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int each : caught) {
        sigaddset(&signals, each);
    }
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    finish();
    endNowBy(signal);
}

void onInterruption(int signal)
{
    // A second signal while the first waits on a call that does not
    // return, or while the records are finished: the run ends now, the
    // records as far as they got.
    if (pendingSignal != 0 || finishing != 0) {
        endNowBy(signal);
    }
    pendingSignal = signal;
    // Between calls the library's state is whole, and the program may not
    // call again for a long time.
    if (inCall == 0) {
        endBy(signal);
    }
}
}  // namespace

void catchInterruptions(void (*finishRecords)())
{
    finish = finishRecords;
    struct sigaction handler {};
    handler.sa_handler = onInterruption;
    handler.sa_flags = SA_RESTART;
    sigemptyset(&handler.sa_mask);
    for (const int signal : caught) {
        sigaddset(&handler.sa_mask, signal);
    }
    for (const int signal : caught) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) == 0 && (previous.sa_flags & SA_SIGINFO) == 0
            && previous.sa_handler == SIG_DFL) {
            sigaction(signal, &handler, nullptr);
        }
    }
}

void interruption::actOnPending()
{
    endBy(pendingSignal);
}
