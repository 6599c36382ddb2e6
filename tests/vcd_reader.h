#ifndef SENDBITS_TESTS_VCD_READER_H
#define SENDBITS_TESTS_VCD_READER_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ValueChange {
    std::int64_t at;
    std::string wire;  // the wire's name, not its identifier
    char value;
};

struct Waveform {
    std::string timescale;
    std::vector<std::string> scopes;
    std::vector<std::string> wires;  // in declaration order
    std::map<std::string, char> initial;  // the #0 dump
    std::vector<ValueChange> changes;
    std::int64_t end = 0;  // the last timestamp
};

// Throws std::runtime_error on anything a VCD reader would reject.
Waveform readVcd(const std::string& text);

// Samples the data wire at each rising edge of the clock wire.
std::string decodeBits(const Waveform& waveform, const std::string& data, const std::string& clock);

#endif
