// Starts PROGRAM ARGS..., waits for it and prints "<wall microseconds> <peak
// RSS KiB> <anonymous KiB at exit>". A child's ru_maxrss includes the memory
// of whatever process it was forked from (the kernel counts the old address
// space at exec), so the benchmark forks from this small process, not from
// itself. Address-space randomisation is off for the child.
//
// Peak RSS comes from the kernel's running count, which it keeps in
// per-thread or per-CPU parts and reads only approximately: it can miss a
// short-lived growth of a hundred KiB and more, and moves by such steps from
// one run to the next; the pages of the program's files, mapped around each
// fault as the page cache has them, move it too. So the child is also
// traced to its exit, where its memory is still there, and its anonymous
// memory read from its page tables (smaps_rollup): exact, though of that
// moment, not the peak.
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "test_support.h"

namespace {
// The Anonymous line of /proc/PID/smaps_rollup; -1 if unread.
long anonymousKilobytes(pid_t child)
{
    std::ifstream rollup("/proc/" + std::to_string(child) + "/smaps_rollup");
    constexpr char name[] = "Anonymous:";
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.rfind(name, 0) == 0) {
            const char* digits = line.c_str() + sizeof name - 1;
            char* end = nullptr;
            const long value = std::strtol(digits, &end, 10);
            if (end != digits) {
                return value;
            }
        }
    }
    return -1;
}

// ptrace takes its options, and the signal it delivers, in its pointer
// argument.
void* ptraceData(long value)
{
    return reinterpret_cast<void*>(value);  // NOLINT(performance-no-int-to-ptr)
}
}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: run_probe PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const double start = nowMicroseconds();
    const pid_t child = fork();
    if (child == 0) {
        personality(ADDR_NO_RANDOMIZE);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execv(argv[1], argv + 1);
        std::perror("run_probe: exec");
        _exit(127);
    }
    if (child < 0) {
        std::perror("run_probe: fork");
        return 1;
    }
    long atExit = -1;
    int status = 0;
    rusage usage{};
    for (;;) {
        if (wait4(child, &status, 0, &usage) != child) {
            std::perror("run_probe: wait");
            return 1;
        }
        if (!WIFSTOPPED(status)) {
            break;
        }
        int deliver = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            atExit = anonymousKilobytes(child);
        } else if (WSTOPSIG(status) == SIGTRAP && atExit < 0) {
            // The stop at exec: from here on, stop once more at the exit.
            ptrace(PTRACE_SETOPTIONS, child, nullptr, ptraceData(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
        } else {
            deliver = WSTOPSIG(status);
        }
        ptrace(PTRACE_CONT, child, nullptr, ptraceData(deliver));
    }
    const double end = nowMicroseconds();
    std::printf("%.1f %ld %ld\n", end - start, usage.ru_maxrss, atExit);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
