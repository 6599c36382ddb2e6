#ifndef SENDBITS_TESTS_TEST_SUPPORT_H
#define SENDBITS_TESTS_TEST_SUPPORT_H

// What the tests, the emulated boards' suite and the benchmark share. No
// GoogleTest here: the benchmark builds without it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

// A file's bytes, empty where it cannot be read.
inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// That many digits, drawn from a generator that goes on from there.
inline std::string randomBits(std::mt19937& random, std::size_t count)
{
    std::string bits(count, '0');
    std::generate(bits.begin(), bits.end(), [&random] { return static_cast<char>('0' + random() % 2); });
    return bits;
}

// The same digits for the same seed on every machine: mt19937 is defined to
// the bit.
inline std::string randomBits(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    return randomBits(random, count);
}

// The monotonic clock, which no change of the wall clock moves.
inline double nowMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The words as exec takes them, null-terminated; valid while words lives
// unchanged.
inline std::vector<char*> execPointers(std::vector<std::string>& words)
{
    std::vector<char*> pointers(words.size() + 1, nullptr);
    std::transform(words.begin(), words.end(), pointers.begin(), [](std::string& word) { return word.data(); });
    return pointers;
}

// This process's environment without the stand-in's GPIO_SIM_ variables:
// a run is given only those of its own.
inline std::vector<std::string> environmentWithoutStandIn()
{
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::string(*variable).rfind("GPIO_SIM_", 0) != 0) {
            environment.emplace_back(*variable);
        }
    }
    return environment;
}

// Runs a command, found on PATH, with no shell between, its output and
// errors into those files; its exit status, -1 if it did not start or was
// ended by a signal.
inline int runCommand(std::vector<std::string> command, const std::string& outputPath = "/dev/null",
    const std::string& errorPath = "/dev/null")
{
    std::vector<char*> argv = execPointers(command);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

#endif
