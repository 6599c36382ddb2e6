#ifndef SENDBITS_TESTS_PROGRAM_RUN_H
#define SENDBITS_TESTS_PROGRAM_RUN_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TraceLine {
    std::int64_t at = 0;  // nanoseconds since the first call
    std::string call;  // "<call> <arguments>"
};

struct ProgramRun {
    int exitStatus = -1;
    std::string standardOutput;
    std::string standardError;
    std::vector<TraceLine> trace;
    std::string waveform;  // the VCD file, when one was asked for
};

struct RunOptions {
    std::vector<std::pair<std::string, std::string>> environment;
    bool waveform = false;
    bool trace = true;
};

// Starts the sendbits under test with exactly these argument bytes.
ProgramRun runSendbits(const std::vector<std::string>& arguments, const RunOptions& options = {});

std::vector<std::string> callsOf(const ProgramRun& run);

#endif
