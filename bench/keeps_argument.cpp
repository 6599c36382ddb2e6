// A sendbits that keeps a copy of its digits to its exit, as a regression
// would: the benchmark must call that a decided miss of its memory target.
// It writes a trace of a frame's waits where asked, and waits no frame.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {
// Untouched pages are no memory: only the copy's own count.
char kept[131072];
}  // namespace

int main(int argc, char* argv[])
{
    if (argc > 3) {
        std::memcpy(kept, argv[3], std::min(std::strlen(argv[3]), sizeof kept));
    }
    if (const char* trace = std::getenv("GPIO_SIM_TRACE")) {
        std::ofstream(trace) << "0 digitalWrite 3 1\n24000 delayMicroseconds 24\n";
    }
    return 0;
}
