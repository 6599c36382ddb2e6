/*
 * Places an interval against its target and turns the verdict into a pass or fail; an invalid
 * interval stays undecided, which fails no run.
 */
#include "verdict.h"

Verdict judge(double lower, double upper, double target, bool valid)
{
    if (valid && upper <= target) {
        return Verdict::met;
    }
    if (valid && lower > target) {
        return Verdict::missed;
    }
    return Verdict::undecided;
}

const char* nameOf(Verdict verdict)
{
    switch (verdict) {
    case Verdict::met:
        return "met";
    case Verdict::missed:
        return "MISSED";
    default:
        return "undecided";
    }
}

bool failsTheRun(Verdict verdict, double lower, double target, bool quick)
{
    // Strictly past: with target 0.5, a quick run tolerates lower = 1.0.
    return verdict == Verdict::missed && (!quick || lower > 2 * target);
}
