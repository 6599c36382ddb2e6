/*
 * Parses the text of a VCD file strictly into a Waveform, then recovers the digits a clocked pair
 * of wires carried. The header is read first and maps short identifiers to wire names, which the
 * dump after it needs to resolve its changes. Malformed input throws, so a caller gets either a
 * complete waveform or an exception.
 */
#include "vcd_reader.h"

#include <sstream>
#include <stdexcept>

namespace {
// Collects the words up to $end, joined by single spaces, and leaves the stream just after it: "1
// ns $end" gives "1 ns". The keyword serves only the error message.
std::string section(std::istringstream& in, const std::string& keyword)
{
    std::string body;
    std::string token;
    while (in >> token) {
        if (token == "$end") {
            return body;
        }
        body += (body.empty() ? "" : " ") + token;
    }
    throw std::runtime_error(keyword + " has no $end");
}

bool isValue(char value)
{
    return value == '0' || value == '1' || value == 'x' || value == 'z';
}
}  // namespace

Waveform readVcd(const std::string& text)
{
    Waveform waveform;
    std::map<std::string, std::string> names;
    std::istringstream in(text);
    std::string token;
    int depth = 0;
    bool definitionsEnded = false;
    // The flag is tested before the read, so the first token of the dump is not swallowed.
    while (!definitionsEnded && in >> token) {
        if (token == "$timescale") {
            waveform.timescale = section(in, token);
        } else if (token == "$scope") {
            waveform.scopes.push_back(section(in, token));
            ++depth;
        } else if (token == "$upscope") {
            section(in, token);
            if (--depth < 0) {
                throw std::runtime_error("$upscope without $scope");
            }
        } else if (token == "$var") {
            std::istringstream var(section(in, token));
            std::string type;
            std::string identifier;
            std::string name;
            int width = 0;
            // Only one-bit wires directly inside a single scope are accepted, such as "wire 1 !
            // pin3".
            if (!(var >> type >> width >> identifier >> name) || type != "wire" || width != 1 || depth != 1) {
                throw std::runtime_error("unexpected $var");
            }
            if (!names.emplace(identifier, name).second) {
                throw std::runtime_error("identifier used twice: " + identifier);
            }
            waveform.wires.push_back(name);
        } else if (token == "$version" || token == "$date" || token == "$comment") {
            section(in, token);
        } else if (token == "$enddefinitions") {
            section(in, token);
            definitionsEnded = true;
        } else {
            throw std::runtime_error("unexpected token in header: " + token);
        }
    }
    if (!definitionsEnded || depth != 0 || waveform.timescale.empty()) {
        throw std::runtime_error("incomplete header");
    }

    // Below zero means no time seen yet, which lets #0 pass as the first time.
    std::int64_t now = -1;
    bool dumping = false;
    while (in >> token) {
        if (token[0] == '#') {
            const std::int64_t at = std::stoll(token.substr(1));
            if (at <= now) {
                throw std::runtime_error("time goes backwards or repeats: " + token);
            }
            // A time with no changes after it still moves the end.
            now = waveform.end = at;
        } else if (token == "$dumpvars") {
            dumping = true;
        } else if (token == "$end" && dumping) {
            dumping = false;
        } else if (isValue(token[0]) && token.size() > 1) {
            // The first character is the value and the rest the identifier: "1!" sets the wire
            // known as "!" to 1.
            const auto name = names.find(token.substr(1));
            if (name == names.end() || now < 0) {
                throw std::runtime_error("change of an unknown wire or before any time: " + token);
            }
            if (dumping) {
                waveform.initial[name->second] = token[0];
            } else {
                waveform.changes.push_back({now, name->second, token[0]});
            }
        } else {
            throw std::runtime_error("unexpected token in the dump: " + token);
        }
    }
    if (dumping) {
        throw std::runtime_error("$dumpvars has no $end");
    }
    return waveform;
}

// Takes the data wire's level at each rise of the clock. With data at 0, the changes data 1, clock
// 1, clock 0, data 0, clock 1 give "10".
std::string decodeBits(const Waveform& waveform, const std::string& data, const std::string& clock)
{
    std::map<std::string, char> level = waveform.initial;
    std::string bits;
    for (const ValueChange& change : waveform.changes) {
        // A repeated 1 is no rise, while a change from x to 1 is. A wire with no initial value
        // starts as a null character, so it counts as not high.
        if (change.wire == clock && change.value == '1' && level[clock] != '1') {
            bits.push_back(level[data]);
        }
        // Updated after the test, so the order in the file decides between changes at the same
        // time.
        level[change.wire] = change.value;
    }
    return bits;
}
