// The stand-in's runs share nothing but a board file, which has locks of
// its own.
#include "line_claims.h"

bool claimLines(int, int)
{
    return true;
}
