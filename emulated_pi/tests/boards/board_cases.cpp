// The reader of the boards' case table (cases.txt, whose head says how a
// case is written) and of the case files beside it (cases/).
#include "board_cases.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "test_support.h"

namespace {
using Facts = std::map<std::string, std::string>;

[[noreturn]] void refuse(const std::string& where, const std::string& why)
{
    std::cerr << "board_cases: " << where << ": " << why << '\n';
    std::exit(2);
}

// A whole number, or the table is refused.
int numberOf(const std::string& where, const std::string& text)
{
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || number < -1000 || number > 1000) {
        refuse(where, "not a number: " + text);
    }
    return static_cast<int>(number);
}

std::vector<std::string> wordsOf(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// A case as the table writes it, before the board and the seed.
struct Row {
    std::string where;
    std::map<std::string, std::string> fields;
    std::vector<std::string> alsos;
};

// The blocks of a table, each from its HEAD: line on; a key that is not
// among keys is refused, where keys are given.
std::vector<Row> readBlocks(const std::string& path, const std::string& head, const std::vector<std::string>& keys)
{
    std::ifstream in(path);
    if (!in) {
        refuse(path, "cannot be read");
    }
    std::vector<Row> rows;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        const std::string where = path + ":" + std::to_string(number);
        if (text.empty() || text[0] == '#') {
            continue;
        }
        const std::size_t colon = text.find(':');
        if (colon == std::string::npos || (colon + 1 < text.size() && text[colon + 1] != ' ')) {
            refuse(where, "not KEY: VALUE");
        }
        const std::string key = text.substr(0, colon);
        const std::string value = colon + 2 <= text.size() ? text.substr(colon + 2) : "";
        if (key == head) {
            rows.push_back({where, {{head, value}}, {}});
            continue;
        }
        if (rows.empty()) {
            refuse(where, "a field before the first " + head);
        }
        if (!keys.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) {
            refuse(where, "no field " + key);
        }
        if (key == "also") {
            rows.back().alsos.push_back(value);
        } else if (!rows.back().fields.emplace(key, value).second) {
            refuse(where, key + " twice");
        }
    }
    return rows;
}

std::vector<Row> readRows(const std::string& path)
{
    return readBlocks(path, "case",
        {"builds", "boards", "line", "script", "status", "stdout", "stderr", "stderr-starts", "frame", "also", "writes",
            "noted", "follows", "readme", "latched"});
}

std::vector<Row> boardRows()
{
    static const std::vector<Row> rows = readBlocks(SENDBITS_BOARDS, "board", {});
    return rows;
}

// What the cases ask of a board: its row of the board table, and of its
// label the first 12 characters, which a line compares.
Facts boardFacts(const std::string& board)
{
    const std::vector<Row>& rows = boardRows();
    const auto row = std::find_if(
        rows.begin(), rows.end(), [&board](const Row& each) { return each.fields.at("board") == board; });
    if (row == rows.end()) {
        refuse(SENDBITS_BOARDS, "no board " + board);
    }
    Facts facts = row->fields;
    facts["label12"] = facts["label"].substr(0, 12);
    return facts;
}

// \n and \\ as in C; nothing else is an escape.
std::string unescaped(const std::string& text)
{
    std::string plain;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\\' && at + 1 < text.size() && (text[at + 1] == 'n' || text[at + 1] == '\\')) {
            plain.push_back(text[++at] == 'n' ? '\n' : '\\');
        } else {
            plain.push_back(text[at]);
        }
    }
    return plain;
}

// A case file's lines, its comments and blank lines left out and each
// line's indent, joined by "; ": the one line the guest runs.
std::string scriptLine(const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        refuse(path, "cannot be read");
    }
    std::string line;
    for (std::string text; std::getline(in, text);) {
        const std::size_t start = text.find_first_not_of(" \t");
        if (start == std::string::npos || text[start] == '#') {
            continue;
        }
        line += (line.empty() ? "" : "; ") + text.substr(start);
    }
    return line;
}

// A frame as the table writes it: DATA CLOCK, then its digits, each word
// "random N" (drawn), D*N (digit D N times) or the digits themselves.
SampledFrame drawnFrame(const std::string& where, const std::string& spec, std::mt19937& random)
{
    const std::vector<std::string> words = wordsOf(spec);
    if (words.size() < 2) {
        refuse(where, "a frame is DATA CLOCK DIGITS: " + spec);
    }
    SampledFrame frame{numberOf(where, words[0]), numberOf(where, words[1]), ""};
    for (std::size_t at = 2; at < words.size(); ++at) {
        const std::string& word = words[at];
        if (word == "random" && at + 1 < words.size()) {
            frame.bits += randomBits(random, std::strtoul(words[++at].c_str(), nullptr, 10));
        } else if (word.size() > 2 && word[1] == '*') {
            frame.bits.append(std::strtoul(word.c_str() + 2, nullptr, 10), word[0]);
        } else if (word.find_first_not_of("01") == std::string::npos) {
            frame.bits += word;
        } else {
            refuse(where, "no digits " + word);
        }
    }
    return frame;
}

// The text with each @NAME@ given its value: a frame's digits, a board's
// fact, README's text; @random N@ draws N digits. An @ of anything else
// (serial@7e201000) is itself.
std::string filledIn(
    const std::string& where, const std::string& text, const Facts& values, std::mt19937* random = nullptr)
{
    std::string filled;
    std::size_t at = 0;
    for (std::size_t open; (open = text.find('@', at)) != std::string::npos;) {
        const std::size_t close = text.find('@', open + 1);
        const std::string name = close == std::string::npos ? "" : text.substr(open + 1, close - open - 1);
        if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_0123456789 ") != std::string::npos) {
            filled += text.substr(at, open + 1 - at);
            at = open + 1;
            continue;
        }
        filled += text.substr(at, open - at);
        if (name.rfind("random ", 0) == 0 && random != nullptr) {
            filled += randomBits(*random, std::strtoul(name.c_str() + 7, nullptr, 10));
        } else if (values.count(name) != 0) {
            filled += values.at(name);
        } else {
            refuse(where, "no value for @" + name + "@");
        }
        at = close + 1;
    }
    return filled + text.substr(at);
}

// Whether the board has every build the case runs, and every fact it asks
// of the board: NAME=VALUE, or NAME!=VALUE.
bool onBoard(const Row& row, const Facts& facts)
{
    const std::vector<std::string> has = wordsOf(facts.at("builds"));
    const auto field = row.fields.find("builds");
    for (const std::string& build : wordsOf(field == row.fields.end() ? "" : field->second)) {
        if (std::find(has.begin(), has.end(), build) == has.end()) {
            return false;
        }
    }
    const auto boards = row.fields.find("boards");
    for (const std::string& condition : wordsOf(boards == row.fields.end() ? "" : boards->second)) {
        const std::size_t equals = condition.find('=');
        const bool unlike = equals > 0 && equals != std::string::npos && condition[equals - 1] == '!';
        const std::string name = condition.substr(0, equals - (unlike ? 1 : 0));
        if (equals == std::string::npos || facts.count(name) == 0) {
            refuse(row.where, "no fact of a board's in " + condition);
        }
        if ((facts.at(name) == condition.substr(equals + 1)) == unlike) {
            return false;
        }
    }
    return true;
}

std::string fieldOf(const Row& row, const char* key)
{
    const auto field = row.fields.find(key);
    return field == row.fields.end() ? "" : field->second;
}
}  // namespace

std::vector<std::string> boardNames()
{
    const std::vector<Row>& rows = boardRows();
    std::vector<std::string> names(rows.size());
    std::transform(rows.begin(), rows.end(), names.begin(), [](const Row& row) { return row.fields.at("board"); });
    return names;
}

std::string boardFact(const std::string& board, const std::string& fact)
{
    const Facts facts = boardFacts(board);
    const auto found = facts.find(fact);
    if (found == facts.end()) {
        refuse(SENDBITS_BOARDS, board + " has no " + fact);
    }
    return found->second;
}

std::vector<BoardCase> boardCases(unsigned seed, const std::string& board)
{
    const std::string folder = SENDBITS_BOARD_CASES;
    const Facts facts = boardFacts(board);
    std::mt19937 random(seed);
    std::vector<BoardCase> cases;
    // Rows of one name, one after another, are one case whose line differs
    // by board: they share its random digits, drawn once.
    std::string lastName;
    std::vector<SampledFrame> frames;
    for (const Row& row : readRows(folder + "/cases.txt")) {
        const std::string name = row.fields.at("case");
        const bool again = name == lastName;
        lastName = name;
        Facts values = facts;
        values["readme"] = fieldOf(row, "readme");
        std::string line = fieldOf(row, "line");
        if (row.fields.count("script") != 0) {
            line = scriptLine(folder + "/cases/" + row.fields.at("script"));
        } else if (line.empty()) {
            line = values["readme"];
        }
        const std::size_t frameCount = row.alsos.size() + row.fields.count("frame");
        if (again && frames.size() != frameCount) {
            refuse(row.where, "not the frames of the row of " + name + " before it");
        }
        if (!again) {
            frames.clear();
            std::vector<std::string> specs = row.alsos;
            if (row.fields.count("frame") != 0) {
                specs.insert(specs.begin(), row.fields.at("frame"));
            }
            for (const std::string& spec : specs) {
                // cppcheck-suppress useStlAlgorithm ; drawn from the generator in order
                frames.push_back(drawnFrame(row.where, spec, random));
            }
        }
        if (row.fields.count("frame") != 0) {
            values["frame"] = frames.front().bits;
        }
        for (std::size_t also = 0; also < row.alsos.size(); ++also) {
            values["also" + std::to_string(also + 1)] = frames[frames.size() - row.alsos.size() + also].bits;
        }
        // The line's own digits, drawn after its frames, whether the board
        // runs the case or not.
        const std::string command = filledIn(row.where, line, values, again ? nullptr : &random);
        // A case starts from the end of the one it follows, and so runs
        // only where that one does (right before it, as the suite checks).
        const std::string follows = fieldOf(row, "follows");
        const bool followed = follows.empty()
            || std::any_of(
                cases.begin(), cases.end(), [&follows](const BoardCase& run) { return run.name == follows; });
        if (!onBoard(row, facts) || !followed) {
            continue;
        }
        BoardCase run;
        run.name = name;
        run.command = command;
        run.status = row.fields.count("status") == 0 ? 0 : numberOf(row.where, fieldOf(row, "status"));
        run.standardOutput = filledIn(row.where, unescaped(fieldOf(row, "stdout")), values);
        run.errorStartsSo = row.fields.count("stderr-starts") != 0;
        run.standardError
            = filledIn(row.where, unescaped(fieldOf(row, run.errorStartsSo ? "stderr-starts" : "stderr")), values);
        if (row.fields.count("frame") != 0) {
            run.dataPin = frames.front().dataPin;
            run.clockPin = frames.front().clockPin;
            run.sampled = frames.front().bits;
        }
        run.alsoSampled.assign(frames.end() - static_cast<long>(row.alsos.size()), frames.end());
        run.writesNothing = fieldOf(row, "writes") == "none";
        run.noted = fieldOf(row, "noted") == "yes";
        const std::vector<std::string> builds = wordsOf(fieldOf(row, "builds"));
        run.cdev = !builds.empty() && builds.front() == "cdev";
        run.follows = follows;
        run.readme = values["readme"];
        run.latched = fieldOf(row, "latched");
        cases.push_back(run);
    }
    return cases;
}
