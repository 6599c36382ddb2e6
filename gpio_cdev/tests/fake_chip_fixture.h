#ifndef SENDBITS_TESTS_FAKE_CHIP_FIXTURE_H
#define SENDBITS_TESTS_FAKE_CHIP_FIXTURE_H

#include <sys/types.h>

#include <string>

// How another process holds the fake chip's node locked while a run starts.
enum class Holder {
    none,
    // A record lock of the whole node, as a sendbits run's set-up holds it,
    // until the process ends, or let go 300 ms after it was taken.
    setUpLock,
    setUpLockLetGo,
    // An open-file-description lock, which names no process.
    descriptionLock,
};

// The fake chip set up afresh for one case: its node, a file of the
// test's own, the report it writes at the run's exit, and another process
// that holds the node locked, until it is ended.
struct FakeChip {
    std::string node;
    std::string report;
    // Written by a holder that lets go, just before it does.
    std::string letGo;
    pid_t holder = -1;

    explicit FakeChip(const std::string& name);
    FakeChip(const FakeChip&) = delete;
    FakeChip& operator=(const FakeChip&) = delete;
    ~FakeChip();

    // Returns once the lock is taken.
    void holdElsewhere(Holder kind);
    std::string reported() const;
};

#endif
