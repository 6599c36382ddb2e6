/*
 * Gives one test case its chip on real files and, when asked, forks a process that locks the node.
 * The constructor clears old files and points the fake at the new paths; the run then goes on in a
 * child of the test, so its outcome comes back through the report file. The holder signals through
 * a pipe once it has the lock, and lives until the destructor kills it.
 */
#include "fake_chip_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>

#include <gtest/gtest.h>

#include "fake_gpio_chip.h"
#include "test_support.h"

namespace {
// Of this process alone: the same case runs in each build's tests, and
// suites of other checkouts may run at the same time.
std::string ownFile(const char* kind, const std::string& name)
{
    return testing::TempDir() + kind + name + "." + std::to_string(getpid());
}
}  // namespace

FakeChip::FakeChip(const std::string& name)
    : node(ownFile("fake_chip_node.", name))
    , report(ownFile("fake_chip_report.", name))
    , letGo(ownFile("fake_chip_let_go.", name))
{
    std::remove(report.c_str());
    std::remove(letGo.c_str());
    std::ofstream(node).close();  // the node, empty
    // Before reportAtExit, since a reset forgets the report's path. Both keep the pointer, so the
    // strings must outlive the run.
    fake_gpio_chip::reset(node.c_str());
    fake_gpio_chip::reportAtExit(report.c_str());
}

FakeChip::~FakeChip()
{
    // Still -1 when nothing was forked, and kill(-1) would signal every process in reach.
    if (holder > 0) {
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
    }
    std::remove(node.c_str());
    std::remove(report.c_str());
    std::remove(letGo.c_str());
}

void FakeChip::holdElsewhere(Holder kind)
{
    if (kind == Holder::none) {
        return;
    }
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int chip = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        const int command = kind == Holder::descriptionLock ? F_OFD_SETLK : F_SETLK;
        if (chip < 0 || ::fcntl(chip, command, &whole) != 0 || write(ready[1], "L", 1) != 1) {
            _exit(1);
        }
        if (kind == Holder::setUpLockLetGo) {
            const timespec wait{0, 300'000'000};
            nanosleep(&wait, nullptr);
            // Written before the unlock, so that a run which gets the lock afterwards is sure to
            // find it.
            std::ofstream(letGo).close();
            whole.l_type = F_UNLCK;
            ::fcntl(chip, F_SETLK, &whole);
        }
        pause();
        _exit(0);
    }
    // Leaves the holder as the pipe's only writer: if it dies, poll wakes on the hang-up and read
    // returns 0.
    close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    char answer = 0;
    // Ten seconds for a fork and a lock; a holder that died says so at once.
    ASSERT_EQ(poll(&wait, 1, 10'000), 1) << "the holder did not lock the node";
    ASSERT_EQ(read(ready[0], &answer, 1), 1) << "the holder could not lock the node";
    close(ready[0]);
}

std::string FakeChip::reported() const
{
    // A file that is there but empty is a valid answer: the chip was opened and no line was asked
    // for.
    if (access(report.c_str(), R_OK) != 0) {
        ADD_FAILURE() << "the fake chip wrote no report to " << report;
        return "";
    }
    return readFile(report);
}
