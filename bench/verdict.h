#ifndef SENDBITS_BENCH_VERDICT_H
#define SENDBITS_BENCH_VERDICT_H

// A figure's verdict from the 95 % interval of its median, which the
// machine's noise cannot flip: met when the whole interval is within the
// target (at most it), missed when none of it is.
enum class Verdict { met, missed, undecided };

Verdict judge(double lower, double upper, double target, bool valid = true);
const char* nameOf(Verdict verdict);

// Whether a verdict fails the run. The quick run is CI's: on a slow day a
// machine's load can push a timed figure just past its target, which is no
// regression, so there a miss fails only when its whole interval is past
// twice the target.
bool failsTheRun(Verdict verdict, double lower, double target, bool quick);

#endif
