/*
 * Arranges the conditions a run is started under, and watches or drains what the run writes. The
 * arranging functions put their work into the Setting's options before the start and return false
 * where the machine cannot provide the condition. A trace sent to a pipe takes three steps in
 * order: traceToPipe before the start, readPipeToEnd after it, expectWholeFrameReceived once the
 * run is over. The reader thread hands its text over in received, to be looked at after the join.
 */
#include "fault_setups.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "board_file.h"

#include <gtest/gtest.h>

bool makeFifo(Setting& setting)
{
    return mkfifo((setting.directory + "/fifo").c_str(), 0600) == 0;
}

std::string readAll(int descriptor)
{
    std::string text;
    char buffer[65536];
    // A blocking descriptor is read until each write end is closed; a non-blocking one also stops
    // when the pipe is empty, as read then returns -1.
    for (ssize_t got = 0; (got = read(descriptor, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

void awaitReadable(int descriptor)
{
    pollfd readable{descriptor, POLLIN, 0};
    poll(&readable, 1, 30'000);
}

void fillPipe(int descriptor)
{
    // A write of up to PIPE_BUF bytes goes in whole or not at all: the
    // run's, of whole lines, leave each page of the pipe partly empty, which
    // shorter ones still fill.
    const std::string filler(PIPE_BUF, '\n');
    // The sizes halve from PIPE_BUF down to 1 (4096, 2048 and so on where it is 4096). The
    // descriptor must be non-blocking, or the first write without room would wait for a reader.
    for (std::size_t size = PIPE_BUF; size > 0; size /= 2) {
        while (write(descriptor, filler.data(), size) > 0) {
            // until not even this much fits
        }
    }
}

int pipeContent(int descriptor)
{
    int bytes = 0;
    return ioctl(descriptor, FIONREAD, &bytes) == 0 ? bytes : -1;
}

bool awaitBoardChange(const std::string& boardPath, int pin)
{
    // A pin the board does not show reads as ' ', so its first appearance counts as a change too.
    const auto levelNow = [&] {
        const std::map<int, char> board = readBoard(readFile(boardPath));
        const auto level = board.find(pin);
        return level == board.end() ? ' ' : level->second;
    };
    const char before = levelNow();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (levelNow() == before) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

bool traceToPipe(Setting& setting)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    setting.keptOpen = ends[0];
    setting.options.standardOutputDescriptor = ends[1];
    setting.options.tracePath = "/dev/stdout";
    setting.options.readTrace = false;
    return true;
}

void readPipeToEnd(Setting& setting, StartedRun&)
{
    // While the test still holds a write end, readAll would wait for an end of file that cannot
    // come.
    close(setting.options.standardOutputDescriptor);
    setting.reader = std::thread([&setting] { setting.received = readAll(setting.keptOpen); });
}

std::size_t expectWholePrefix(const std::string& text, const std::vector<std::string>& frame)
{
    if (text.empty()) {
        return 0;
    }
    EXPECT_EQ(text.back(), '\n') << "ends inside a line";
    std::size_t index = 0;
    for (std::size_t start = 0; start < text.size() && index < frame.size(); ++index) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        // What follows the first space is compared: "1200 digitalWrite 4 1" counts as
        // "digitalWrite 4 1". Without a space, npos + 1 wraps to 0 and the whole line is compared.
        EXPECT_EQ(line.substr(line.find(' ') + 1), frame[index]) << "line " << index;
        if (line.substr(line.find(' ') + 1) != frame[index]) {
            return index;
        }
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return index;
}

void expectWholeFrameReceived(Setting& setting, const std::vector<std::string>& frame)
{
    setting.reader.join();
    EXPECT_EQ(expectWholePrefix(setting.received, frame), frame.size());
    // expectWholePrefix stops at the frame's end, so surplus lines show up in this count alone.
    EXPECT_EQ(std::count(setting.received.begin(), setting.received.end(), '\n'), static_cast<long>(frame.size()));
}

bool underLimit(Setting& setting, const std::string& limit)
{
    if (runCommand({"prlimit", "--version"}) != 0) {
        setting.skipReason = "prlimit is not installed";
        return false;
    }
    // This replaces the whole wrapper, as asOrdinaryUser does, so of the two the later call wins.
    setting.options.wrapper = {"prlimit", limit, "--"};
    return true;
}

bool asOrdinaryUser(Setting& setting)
{
    if (geteuid() != 0) {
        return true;
    }
    if (runCommand({"setpriv", "--version"}) != 0) {
        setting.skipReason = "runs as root, and setpriv is not installed to run it as nobody";
        return false;
    }
    setting.options.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    // A run without digits shows whether the program starts at all as that user.
    RunOptions probe;
    probe.trace = false;
    probe.wrapper = setting.options.wrapper;
    if (runSendbits({"3", "4", ""}, probe).exitStatus != 0) {
        setting.skipReason = "sendbits does not start as nobody here (an emulator or libraries it cannot read)";
        return false;
    }
    // The run, now another user, has to create its files in a folder the test made.
    chmod(setting.directory.c_str(), 0777);
    return true;
}

bool canMountScratch(Setting& setting)
{
    if (runCommand({"unshare", "-rm", "true"}) != 0) {
        setting.skipReason = "no user namespace for a tmpfs of the run's own";
        return false;
    }
    return true;
}

void writePreviousWaveform(const Setting& setting)
{
    std::ofstream(setting.options.waveformPath) << previousWaveform;
    chmod(setting.options.waveformPath.c_str(), 0666);  // writable by the run, whoever runs it
}
