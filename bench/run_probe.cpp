// Starts PROGRAM ARGS..., waits for it and prints "<wall microseconds> <peak
// RSS KiB>". A child's ru_maxrss includes the memory of whatever process it
// was forked from (the kernel counts the old address space at exec), so the
// benchmark forks from this small process, not from itself. Address-space
// randomisation is off for the child: where the libraries land decides how
// many pages the kernel maps around each fault, and so varies the figure by
// a hundred KiB from run to run.
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace {
double nowMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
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
        execv(argv[1], argv + 1);
        std::perror("run_probe: exec");
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        std::perror("run_probe");
        return 1;
    }
    const double end = nowMicroseconds();
    std::printf("%.1f %ld\n", end - start, usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
