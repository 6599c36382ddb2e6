#ifndef SENDBITS_GPIO_SIM_TESTS_FAULT_SETUPS_H
#define SENDBITS_GPIO_SIM_TESTS_FAULT_SETUPS_H

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"

// One run of the fault table: its folder, how it is started, and what the
// test holds or reads alongside it.
struct Setting {
    ScratchFolder folder;
    std::string directory = folder.path;
    RunOptions options;
    int keptOpen = -1;  // a descriptor the test holds for the run
    std::string received;  // what the test read from the run's pipe or FIFO
    std::thread reader;
    std::atomic<bool> runEnded{false};  // a slow reader may hurry from here
    bool endingSeen = false;  // a slow reader saw the run's writing thread end
    int writesAfterEnding = 0;  // read intervals the run wrote in after its second
    std::string skipReason;  // why the row cannot be set up here

    ~Setting()
    {
        if (reader.joinable()) {
            reader.join();  // a test cut short by a failed assertion
        }
    }
};

bool makeFifo(Setting& setting);

// The trace goes to standard output, a pipe the test reads to its end.
bool traceToPipe(Setting& setting);
// Once the run has started: the test's copy of the pipe's write end closed,
// the pipe read on a thread of its own into received.
void readPipeToEnd(Setting& setting, StartedRun&);
// The thread joined, and what it read: the frame's calls, every one.
void expectWholeFrameReceived(Setting& setting, const std::vector<std::string>& frame);
// What a reader found, a prefix of the frame in whole lines; the count.
std::size_t expectWholePrefix(const std::string& text, const std::vector<std::string>& frame);

// Under prlimit(1) with this limit, e.g. "--fsize=4096".
bool underLimit(Setting& setting, const std::string& limit);
// As an ordinary user, where the test runs as root, who may write anything;
// the run's folder open to it.
bool asOrdinaryUser(Setting& setting);
// A mount namespace of the run's own, for a small tmpfs at path.
bool canMountScratch(Setting& setting);

// A waveform left by an earlier run at the run's waveform path, for anyone
// to write.
void writePreviousWaveform(const Setting& setting);
constexpr char previousWaveform[] = "the last run's waveform\n";

std::string readAll(int descriptor);
// Until the run has written to the pipe or FIFO the test holds (its first
// calls are made), or 30 s have passed.
void awaitReadable(int descriptor);
// The pipe behind a descriptor the test may write, non-blocking, filled by
// the test until not one byte more fits: no write of the run's can go in
// until someone reads.
void fillPipe(int descriptor);
// The bytes waiting in a pipe (FIONREAD).
int pipeContent(int descriptor);
// Until a run has changed the pin's level on its board from what it is now
// (it has made a call since), or 30 s have passed; false then.
bool awaitBoardChange(const std::string& boardPath, int pin);

#endif
