// The waits both GPIO layers make: never shorter than asked, read on a
// clock of the test's own.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <ctime>

#include <sys/time.h>

#include "waits.h"

namespace {
std::int64_t nowNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool always()
{
    return true;
}

TEST(WaitFrom, never_returns_before_its_deadline)
{
    // Either side of the spin's 200 us, and a phase's 24 us.
    for (const std::int64_t nanoseconds : {0, 1, 1'000, 24'000, 199'999, 200'000, 200'001, 250'000, 1'000'000}) {
        for (int round = 0; round < 20; ++round) {
            const std::int64_t start = nowNanoseconds();
            const std::int64_t ended = waitFrom(start, nanoseconds, nullptr);
            const std::int64_t after = nowNanoseconds();
            EXPECT_GE(after - start, nanoseconds) << "a wait of " << nanoseconds << " ns";
            EXPECT_GE(ended - start, nanoseconds) << "the reading it ended on, for " << nanoseconds << " ns";
            EXPECT_LE(ended, after) << nanoseconds << " ns";
        }
    }
}

TEST(WaitFrom, counts_from_the_start_it_is_given)
{
    // Begun 300 us ago and due in 200: the time is up already.
    const std::int64_t now = nowNanoseconds();
    const std::int64_t ended = waitFrom(now - 300'000, 200'000, nullptr);
    EXPECT_GE(ended, now - 100'000);
    EXPECT_LE(ended, nowNanoseconds());
}

TEST(WaitFrom, gives_up_in_its_spin_when_asked)
{
    const std::int64_t start = nowNanoseconds();
    EXPECT_EQ(waitFrom(start, 100'000, always), -1);
}

volatile std::sig_atomic_t signalled = 0;

void noteSignal(int)
{
    signalled = 1;
}

bool afterTheSignal()
{
    return signalled != 0;
}

// A give-up that a signal turns true ends the sleep it interrupts, well
// before the spin.
TEST(WaitFrom, gives_up_in_its_sleep_on_a_signal)
{
    struct sigaction action {};
    action.sa_handler = noteSignal;
    ASSERT_EQ(sigaction(SIGALRM, &action, nullptr), 0);
    signalled = 0;
    itimerval once{};
    once.it_value.tv_usec = 10'000;
    const std::int64_t start = nowNanoseconds();
    const std::int64_t nanoseconds = 30'000'000'000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &once, nullptr), 0);
    EXPECT_EQ(waitFrom(start, nanoseconds, afterTheSignal), -1);
    EXPECT_LT(nowNanoseconds() - start, nanoseconds - 200'000) << "gave up only in the spin";
    signal(SIGALRM, SIG_DFL);
}

TEST(MonotonicNanoseconds, reads_the_monotonic_clock)
{
    const std::int64_t before = nowNanoseconds();
    const std::int64_t read = monotonicNanoseconds();
    EXPECT_GE(read, before);
    EXPECT_LE(read, nowNanoseconds());
}
}  // namespace
