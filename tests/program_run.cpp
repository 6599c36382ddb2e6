#include "program_run.h"

#include "program_under_test.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

extern char** environ;

namespace {
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

std::vector<TraceLine> parseTrace(const std::string& text)
{
    std::vector<TraceLine> lines;
    for (const std::string& line : split(text, '\n')) {
        const auto space = line.find(' ');
        if (space == std::string::npos) {
            throw std::runtime_error("malformed trace line: " + line);
        }
        lines.push_back({std::stoll(line.substr(0, space)), line.substr(space + 1)});
    }
    return lines;
}

std::string makeScratchDirectory()
{
    std::string pattern = testing::TempDir() + "sendbits_test.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}
}  // namespace

ProgramRun runSendbits(const std::vector<std::string>& arguments, const RunOptions& options)
{
    const std::string directory = makeScratchDirectory();
    const std::string outPath = directory + "/stdout";
    const std::string errPath = directory + "/stderr";
    const std::string tracePath = directory + "/trace";
    const std::string waveformPath = directory + "/waves.vcd";

    std::vector<std::string> argv = split(SENDBITS_LAUNCHER, ';');
    argv.push_back(SENDBITS_PROGRAM);
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    std::vector<std::string> envp;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::string(*variable).rfind("GPIO_SIM_", 0) != 0) {
            envp.emplace_back(*variable);
        }
    }
    if (options.trace) {
        envp.push_back("GPIO_SIM_TRACE=" + tracePath);
    }
    if (options.waveform) {
        envp.push_back("GPIO_SIM_VCD=" + waveformPath);
    }
    for (const auto& [name, value] : options.environment) {
        envp.push_back(name + "=" + value);
    }

    std::vector<char*> argvPointers;
    for (std::string& argument : argv) {
        argvPointers.push_back(argument.data());
    }
    argvPointers.push_back(nullptr);
    std::vector<char*> envpPointers;
    for (std::string& variable : envp) {
        envpPointers.push_back(variable.data());
    }
    envpPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned
        = posix_spawnp(&child, argvPointers[0], &actions, nullptr, argvPointers.data(), envpPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }

    ProgramRun run;
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.standardOutput = readFile(outPath);
    run.standardError = readFile(errPath);
    run.trace = parseTrace(readFile(tracePath));
    run.waveform = readFile(waveformPath);
    for (const std::string& path : {outPath, errPath, tracePath, waveformPath}) {
        unlink(path.c_str());
    }
    rmdir(directory.c_str());
    return run;
}

std::vector<std::string> callsOf(const ProgramRun& run)
{
    std::vector<std::string> calls;
    for (const TraceLine& line : run.trace) {
        calls.push_back(line.call);
    }
    return calls;
}
