// The console's reader, on transcripts in the guest's form, from a file, a
// pipe, or a file still being written by a process that then ends: each
// line's reports decoded, though the kernel's messages cut them; the first
// report of trouble fails the read as it comes, naming its line, unless that
// line allows it; reports out of order or not whole fail it; a console cut
// short says which line did not end. No run may wait longer than a minute.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "test_support.h"

namespace {
// Two lowercase hex digits a byte, the high half first: "one\n" becomes 6f6e650a. An empty string
// gives an empty body, so a report of no output reads "@@run 1 stdout @@".
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const char byte : bytes) {
        // The cast comes before the shift because a plain char may be signed, and a byte of 0x80
        // or more would otherwise be widened as a negative number.
        text += digits[(static_cast<unsigned char>(byte) >> 4) & 15];
        text += digits[static_cast<unsigned char>(byte) & 15];
    }
    return text;
}

// The time is fixed because the trouble tests expect it back word for word in the reader's error.
// The carriage return and newline end the message as they end init's own reports.
std::string stamp(const std::string& text)
{
    return "[    1.234567] " + text + "\r\n";
}

// A line's reports as init writes them, its output and errors in hex.
std::string reports(int line, const std::string& status = "0", const std::string& output = "",
    const std::string& errors = "", const std::string& record = "")
{
    const std::string run = "@@run " + std::to_string(line);
    // The order is part of the form: end, stdout, stderr, then the record. A record left empty
    // writes no record report at all, rather than one with an empty body, which is what a reader
    // run without -r expects.
    return run + " end " + status + "@@\r\n" + run + " stdout " + hex(output) + "@@\r\n" + run + " stderr "
        + hex(errors) + "@@\r\n" + (record.empty() ? "" : run + " record " + record + "@@\r\n");
}

// The "Killed" after the report is ordinary console text, neither a report nor a kernel message,
// so each console built from this also checks that the reader passes over such text.
std::string begin(int line)
{
    return "@@run " + std::to_string(line) + " begin@@\r\nKilled\r\n";
}

// The guest's console for these many lines, each ending at once.
std::string console(int lines)
{
    // A kernel message that is no trouble and the board's report come before the first line, so a
    // read of this console must let both by.
    std::string text = stamp("dwc2 20980000.usb: Configuration mismatch") + "@@board 6.1.0 00a02082@@\r\n";
    for (int line = 1; line <= lines; ++line) {
        text += begin(line) + reports(line);
    }
    // The count in the done line has to equal the number of lines run. The message after it gives
    // the reader something to read past the done line, and gives a later test a place to plant a
    // fault there.
    return text + "@@done " + std::to_string(lines) + "@@\r\n" + stamp("reboot: Power down");
}

// What one run of the reader left behind: its exit status, or 128 plus the signal that ended it,
// and all it wrote. The status also stays -1 where the reader could not be started.
struct Read {
    int status = -1;  // -1: still running after a minute, killed
    std::string output;
    std::string error;
};

// One run of the reader in a scratch folder of its own, which holds the list of lines, the
// console's text, the reader's two outputs and the folder of results. Call start and then finish,
// or fromFile for both; the results can be looked up after that.
struct Reader {
    ScratchFolder scratch;
    // Initialised from scratch, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    std::string folder = scratch.path + "/runs";
    pid_t child = -1;
    std::chrono::steady_clock::time_point started;

    // The lines are on disk when this returns, since the stream closes at the end of the
    // constructor, and so before start can run a reader that opens the file.
    explicit Reader(const std::vector<std::string>& lines)
    {
        std::ofstream file(scratch.path + "/lines");
        for (const std::string& line : lines) {
            file << line << '\n';
        }
        mkdir(folder.c_str(), 0700);
    }

    // The reader on the console CONSOLE ("-": input), with these options.
    void start(const std::string& consolePath, const std::vector<std::string>& options, int input = -1)
    {
        std::vector<std::string> command = launcher();
        command.emplace_back(CONSOLE_READER);
        command.insert(command.end(), options.begin(), options.end());
        // The three operands follow the options in this order: the console, the list of lines, the
        // folder for the results.
        command.insert(command.end(), {consolePath, scratch.path + "/lines", folder});
        std::vector<char*> argv = execPointers(command);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // A caller's descriptor becomes the reader's standard input; the caller still owns its own
        // copy and must close it. Without one the input is /dev/null, so the reader cannot wait on
        // the terminal of the test.
        if (input >= 0) {
            posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        }
        // Files rather than pipes: the reader cannot block on output that nobody has read yet, and
        // a test can look at its errors while it still runs.
        const std::string out = scratch.path + "/out";
        const std::string err = scratch.path + "/err";
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The minute that finish allows counts from here, not from the call of finish, so whatever
        // a test does in between uses it up as well.
        started = std::chrono::steady_clock::now();
        // The launcher of a cross build is found on PATH.
        if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            // No process to wait for: finish then skips its loop and returns the status -1.
            child = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }

    // Whether it has ended by now, without waiting.
    bool ended(int& status) const
    {
        int raw = 0;
        // With WNOHANG, waitpid returns 0 while the child runs. Once it returns the child's id the
        // child is reaped, so a true answer comes once; after it there is nothing left to wait
        // for.
        if (waitpid(child, &raw, WNOHANG) != child) {
            return false;
        }
        // The shell's convention keeps a death by signal apart from an ordinary exit: SIGKILL
        // reads as 137, an exit with 1 as 1.
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return true;
    }

    // Polls every 10 ms instead of blocking in waitpid, so that a reader that hangs fails its test
    // after a minute and does not hold up the whole suite.
    Read finish()
    {
        Read read;
        int status = -1;
        while (child > 0 && !ended(status)) {
            if (std::chrono::steady_clock::now() - started > std::chrono::minutes(1)) {
                kill(child, SIGKILL);
                // A wait without WNOHANG, since SIGKILL is certain to end the child; it leaves no
                // zombie. The signal is not put into status, which stays -1 and so tells a timeout
                // from a reader that died by itself.
                waitpid(child, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        child = -1;
        read.status = status;
        // Read after the child has ended, when both files hold everything it wrote.
        read.output = readFile(scratch.path + "/out");
        read.error = readFile(scratch.path + "/err");
        return read;
    }

    // For a console that is complete before the reader starts. The temporary stream closes at the
    // end of its statement, which puts the whole text on disk ahead of start.
    Read fromFile(const std::string& text, const std::vector<std::string>& options = {})
    {
        std::ofstream(scratch.path + "/console.log", std::ios::binary) << text;
        start(scratch.path + "/console.log", options);
        return finish();
    }

    // The reader names its results by line and kind, as run-1.stdout or run-2.status in the
    // folder.
    std::string result(int line, const std::string& suffix) const
    {
        return readRegularFile(folder + "/run-" + std::to_string(line) + "." + suffix);
    }
    // Tells a result that was not written from one that is empty, which the text of result alone
    // might not show.
    bool has(int line, const std::string& suffix) const
    {
        return std::ifstream(folder + "/run-" + std::to_string(line) + "." + suffix).is_open();
    }
};

const std::vector<std::string> threeLines = {"true", "echo c >/proc/sysrq-trigger", "true"};

// Kernel messages cut init's lines anywhere: within a report, between its
// carriage return and its newline; each report is whole once taken out.
TEST(ConsoleReader, decodes_every_report_though_the_kernel_cuts_them)
{
    Reader reader({"echo one", "sleep 100", "echo done"});
    const std::string oneEnd = reports(1, "0", "one\n");
    // "stdout " is 7 characters, so 9 keeps two digits of the body: the cut falls after 6f, the
    // first byte of "one\n", and the kernel's message lands inside the hex.
    const std::string cut = oneEnd.substr(0, oneEnd.find("stdout ") + 9);
    const std::string twoEnd = reports(2, "124", "", "init: past its limit\n");
    const std::string text = stamp("armv6-pmu arm-pmu: hw perfevents: no irqs") + begin(1) + cut
        + stamp("dwc2: a message within a report") + oneEnd.substr(cut.size()) + begin(2) + "@@run 2 timed out@@\r\n"
        + "@@run 2 end 124@@\r" + stamp("another, before the newline") + "\n" + twoEnd.substr(twoEnd.find('\n') + 1)
        + begin(3) + "@@run 3 e" + stamp("one") + stamp("and two") + "nd 3@@\r\n" + "@@run 3 stdout 646f6e65@@\r\n"
        + "@@run 3 stderr @@\r\n@@done 3@@\r\n" + stamp("reboot: System halted");
    const Read read = reader.fromFile(text, {"-n", "run_on_board", "-l", "5"});
    ASSERT_EQ(read.status, 0) << read.error;
    EXPECT_EQ(reader.result(1, "status"), "0\n");
    EXPECT_EQ(reader.result(1, "stdout"), "one\n");
    EXPECT_EQ(reader.result(1, "stderr"), "");
    EXPECT_EQ(reader.result(2, "status"), "124\n");
    EXPECT_EQ(reader.result(2, "stderr"), "init: past its limit\n");
    EXPECT_EQ(reader.result(3, "status"), "3\n");
    EXPECT_EQ(reader.result(3, "stdout"), "done");
    // Compared as a whole, so the kernel's harmless messages must leave no trace here. The name
    // before each message is the one given with -n, and the limit of 5 s the one given with -l.
    EXPECT_EQ(read.error,
        "run_on_board: line 1 of 3: echo one\nrun_on_board: line 1 of 3: status 0\n"
        "run_on_board: line 2 of 3: sleep 100\nrun_on_board: line 2 of 3: status 124, killed at its limit of 5 s\n"
        "run_on_board: line 3 of 3: echo done\nrun_on_board: line 3 of 3: status 3\n"
        "run_on_board: line(s) 2 ran past the limit of 5 s of the guest's clock, and were killed (status 124)\n");
}

TEST(ConsoleReader, decodes_each_record_with_gzip_and_names_a_long_line_cut)
{
    // 85 characters, longer than the 72 the reader shows of a line before it puts an ellipsis.
    const std::string longLine = "echo " + std::string(80, 'x');
    Reader reader({longLine});
    std::ofstream(reader.scratch.path + "/record") << "# sendbits-board state before\n";
    // Packs the file in place as record.gz; -n leaves the name and time out of the header. What
    // the reader writes to run-1.record must be the text as it was before packing.
    ASSERT_EQ(runCommand({"gzip", "-n", reader.scratch.path + "/record"}), 0);
    const std::string record = hex(readFile(reader.scratch.path + "/record.gz"));
    // With -r each line owes a record after its stderr. No -n is given, so the check of the error
    // below starts at the colon after the program's name.
    const Read read = reader.fromFile(
        begin(1) + reports(1, "0", "", "", record) + "@@done 1@@\r\n" + stamp("reboot: Power down"), {"-r"});
    ASSERT_EQ(read.status, 0) << read.error;
    EXPECT_EQ(reader.result(1, "record"), "# sendbits-board state before\n");
    EXPECT_NE(read.error.find(": line 1 of 1: " + longLine.substr(0, 72) + " …\n"), std::string::npos) << read.error;
}

// One message of the kernel's and what the reader must make of it. Several rows share a name,
// since one name after "console-allows:" covers several wordings of the same trouble.
struct Trouble {
    std::string name;
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    std::string message;  // as the kernel prints it
    // cppcheck-suppress unusedStructMember
    std::string what;  // as the reader names it
};

// GoogleTest finds this by the argument's type and prints the row's name in a failure, in place of
// the raw bytes of the struct.
void PrintTo(const Trouble& trouble, std::ostream* out)
{
    *out << trouble.name;
}

// Holds nothing; it lets the two tests below run over the same rows.
class ConsoleTrouble : public testing::TestWithParam<Trouble> {};

// Through a pipe left open: the reader ends at the message, with no end of
// its input, and names line 2, not line 3.
TEST_P(ConsoleTrouble, fails_the_read_as_it_comes_naming_its_line)
{
    Reader reader(threeLines);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    reader.start("-", {"-n", "run_on_board"}, pipeEnds[0]);
    close(pipeEnds[0]);
    const std::string text = begin(1) + reports(1) + begin(2) + stamp(GetParam().message) + reports(2) + begin(3);
    // A few hundred bytes, well within a pipe's capacity, so the write returns in full whether or
    // not the reader has begun to read.
    EXPECT_EQ(write(pipeEnds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    const Read read = reader.finish();
    // Closed once the reader has ended, so the end of its input cannot be what ended it.
    close(pipeEnds[1]);
    EXPECT_EQ(read.status, 1);
    const std::string named = "run_on_board: the kernel reported " + GetParam().what
        + " during line 2 (echo c >/proc/sysrq-trigger): [    1.234567] " + GetParam().message + "; its console: -; "
        + "a line that plants it on purpose ends with \"# console-allows: " + GetParam().name + "\"\n";
    EXPECT_NE(read.error.find(named), std::string::npos) << read.error;
    EXPECT_EQ(read.error.find("line 3"), std::string::npos) << read.error;
}

// The line that plants it may allow it, for itself alone.
TEST_P(ConsoleTrouble, passes_in_a_line_that_allows_it_and_no_other)
{
    const std::string planted = stamp(GetParam().message);
    std::vector<std::string> lines = threeLines;
    lines[1] += " # console-allows: " + GetParam().name;
    Reader allowing(lines);
    const std::string before = begin(1) + reports(1) + begin(2) + planted + reports(2);
    const Read allowed = allowing.fromFile(before + planted + begin(3) + reports(3) + "@@done 3@@\r\n");
    EXPECT_EQ(allowed.status, 0) << allowed.error;
    Reader later(lines);
    const Read failed = later.fromFile(before + begin(3) + planted + reports(3) + "@@done 3@@\r\n");
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.error.find(" during line 3 (true): "), std::string::npos) << failed.error;
}

INSTANTIATE_TEST_SUITE_P(Reports, ConsoleTrouble,
    testing::Values(Trouble{"oops", "Internal error: Oops: 96000005 [#1] SMP", "a fault"},
        Trouble{"bug", "BUG: scheduling while atomic: sh/9/0x00000002", "a fault"},
        Trouble{"bug", "kernel BUG at mm/slub.c:379!", "a fault"},
        Trouble{"panic", "Kernel panic - not syncing: sysrq triggered crash", "a fault"},
        Trouble{"unable-to-handle", "Unable to handle kernel NULL pointer dereference at virtual address 0", "a fault"},
        Trouble{"warning", "WARNING: CPU: 0 PID: 1 at drivers/clk/clk.c:1 f+0x0/0x4", "a warning"},
        Trouble{"hung-task", "INFO: task sh:9 blocked for more than 120 seconds.", "a blocked task"},
        Trouble{"rcu-stall", "rcu: INFO: rcu_sched self-detected stall on CPU", "an RCU stall"},
        Trouble{"rcu-stall", "INFO: rcu_preempt detected stalls on CPUs/tasks:", "an RCU stall"},
        Trouble{"call-trace", "Call trace:", "a call trace"}, Trouble{"call-trace", "Call Trace:", "a call trace"}),
    [](const testing::TestParamInfo<Trouble>& info) {
        // The index keeps the names apart where rows share one, and the hyphens go because
        // GoogleTest takes only letters, digits and underscores here: "rcu-stall" in row 7 becomes
        // rcu_stall7.
        std::string name = info.param.name + std::to_string(info.index);
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// A line may name several patterns with spaces between them, and each allows itself alone: a
// warning still fails a line that allows oops and call-trace.
TEST(ConsoleReader, allows_only_what_a_line_names)
{
    Reader reader({"true", "echo '<4>WARNING: x' >/dev/kmsg # console-allows: oops call-trace"});
    // This console also lacks its done line, yet the status is 1 for the trouble and not 3 for a
    // console cut short.
    const Read read = reader.fromFile(begin(1) + reports(1) + begin(2) + stamp("WARNING: x") + reports(2));
    EXPECT_EQ(read.status, 1);
    EXPECT_NE(read.error.find("the kernel reported a warning during line 2"), std::string::npos) << read.error;
}

TEST(ConsoleReader, refuses_a_name_that_is_no_pattern_before_it_reads)
{
    Reader reader({"true", "echo x # console-allows: warnings"});
    const Read read = reader.fromFile(console(2));
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(read.error,
        "console_reader: line 2 allows \"warnings\", which is no pattern of the console's (oops, bug, panic, "
        "unable-to-handle, warning, hung-task, rcu-stall, call-trace): echo x # console-allows: warnings\n");
    EXPECT_FALSE(reader.has(1, "status"));
}

// Before the first line, between lines and after the last: named so.
TEST(ConsoleReader, names_where_a_report_came_outside_the_lines)
{
    const std::string oops = stamp("Oops: planted");
    const std::string whole = console(2);
    const std::string firstBegin = begin(1);
    const std::string secondBegin = begin(2);
    const std::string done = "@@done 2@@\r\n";
    const struct {
        std::string at;
        std::string where;
    } places[] = {{firstBegin, "before the first line"}, {secondBegin, "after line 1"}, {done, "after line 2"}};
    for (const auto& place : places) {
        std::string text = whole;
        text.insert(text.find(place.at), oops);
        Reader reader({"true", "true"});
        const Read read = reader.fromFile(text);
        EXPECT_EQ(read.status, 1);
        EXPECT_NE(read.error.find("a fault " + place.where + ": [ "), std::string::npos) << read.error;
    }
    std::string after = whole;
    // The first bracket after the done line opens the power-down message, so the fault lands
    // between the two. The done line therefore does not end the search for trouble.
    after.insert(after.find('[', after.find(done)), oops);
    Reader reader({"true", "true"});
    const Read read = reader.fromFile(after);
    EXPECT_EQ(read.status, 1);
    EXPECT_NE(read.error.find("a fault after the last line: "), std::string::npos) << read.error;
}

// A console the reader must refuse and a part of the reason it must give. Where records is set the
// reader runs with -r and expects a record from each line.
struct BadConsole {
    std::string name;
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    std::string text;
    // cppcheck-suppress unusedStructMember
    std::string reason;
    bool records = false;
};

void PrintTo(const BadConsole& bad, std::ostream* out)
{
    *out << bad.name;
}

class ConsoleReports : public testing::TestWithParam<BadConsole> {};

TEST_P(ConsoleReports, refuses_reports_out_of_order_or_not_whole)
{
    Reader reader({"true", "true"});
    const Read read = reader.fromFile(
        GetParam().text, GetParam().records ? std::vector<std::string>{"-r"} : std::vector<std::string>{});
    // The status is 1, as for the kernel's trouble; 3 is kept for a console that merely stops
    // early.
    EXPECT_EQ(read.status, 1);
    EXPECT_NE(read.error.find(GetParam().reason), std::string::npos) << read.error;
}

// Changes the first occurrence alone. A part that is not in the text makes replace throw
// std::out_of_range, so a case cannot pass on an unchanged console.
std::string replaced(std::string text, const std::string& part, const std::string& by)
{
    text.replace(text.find(part), part.size(), by);
    return text;
}

// Most rows spoil one place in a whole console of two lines. In the first, an x ahead of the
// report stands for output without a newline: the end is then no longer at the start of its line
// and is missed, so stdout is the next report seen. "6g" holds a character that is no hex digit
// and "6" is half a byte. The record 1f8b0800 is valid hex and starts as gzip does, but holds no
// complete stream.
INSTANTIATE_TEST_SUITE_P(Reports, ConsoleReports,
    testing::Values(BadConsole{"end_lost_to_a_lines_own_output", replaced(console(2), "@@run 2 end", "x@@run 2 end"),
                        "out of order: line 2's stdout came where line 2's end was due; its console: "},
        BadConsole{"done_while_a_line_is_under_way", replaced(console(2), reports(2), ""),
            "the done line came where line 2's end was due"},
        BadConsole{"a_line_skipped", replaced(console(2), "@@run 2 begin", "@@run 3 begin"),
            "line 3's begin came where line 2's begin was due"},
        BadConsole{"no_done_line_but_another_begin", replaced(console(2), "@@done 2@@", "@@run 3 begin@@"),
            "line 3's begin came where the done line was due"},
        BadConsole{"a_begin_twice", replaced(console(2), "@@run 1 stdout", "@@run 1 begin@@\r\n@@run 1 stdout"),
            "line 1's begin came where line 1's stdout was due"},
        BadConsole{"no_record", console(2), "line 2's begin came where line 1's record was due", true},
        BadConsole{"a_record_where_none_is_kept",
            replaced(console(2), "@@run 1 stderr @@", "@@run 1 stderr @@\r\n@@run 1 record 00@@"),
            "line 1's record came where line 2's begin was due"},
        BadConsole{"output_not_hex", replaced(console(2), "@@run 1 stdout @@", "@@run 1 stdout 6g@@"),
            "line 1's stdout did not come through whole"},
        BadConsole{"output_cut_by_a_byte", replaced(console(2), "@@run 1 stdout @@", "@@run 1 stdout 6@@"),
            "line 1's stdout did not come through whole"},
        BadConsole{"a_record_that_is_no_gzip",
            replaced(console(2), "@@run 1 stderr @@", "@@run 1 stderr @@\r\n@@run 1 record 1f8b0800@@"),
            "line 1's record of the kernel's events did not come through whole", true},
        BadConsole{"a_done_line_that_disagrees", replaced(console(2), "@@done 2@@", "@@done 3@@"),
            "the done line counts 3 lines, of 2"},
        BadConsole{"an_end_without_a_status", replaced(console(2), "@@run 1 end 0@@", "@@run 1 end @@"),
            "a report that does not read: @@run 1 end @@"},
        BadConsole{"a_run_without_a_number", replaced(console(2), "@@run 2 begin@@", "@@run two begin@@"),
            "a report that does not read: @@run two begin@@"},
        BadConsole{"a_set_up_that_failed", "@@board 6.1.0 00a02082@@\r\n@@set-up failed: pi5_chip@@\r\n",
            "the guest's set-up of the emulated board failed (pi5_chip) before any line ran"}),
    [](const testing::TestParamInfo<BadConsole>& info) { return info.param.name; });

// The console ends before the done line: status 3, the line that did not
// end said, and no result of a report that did not come whole.
TEST(ConsoleReader, says_which_line_a_console_cut_short_did_not_end)
{
    const std::string whole = console(2);
    const struct {
        std::string upTo;  // the console cut at its first, that many bytes of it kept
        std::size_t kept;
        std::string said;
        bool output;  // whether line 2's stdout is whole before the cut
    } cuts[] = {{"@@run 2 end", 2, "; line 2 did not end: echo c >/proc/sysrq-trigger\n", false},
        {"@@run 2 stdout", 2, "", false}, {"@@run 2 stdout @@", 17, "", false}, {"@@run 2 stderr", 2, "", true},
        {"@@done", 2, "", true}};
    for (const auto& cut : cuts) {
        Reader reader({"true", "echo c >/proc/sysrq-trigger"});
        const Read read = reader.fromFile(whole.substr(0, whole.find(cut.upTo) + cut.kept));
        EXPECT_EQ(read.status, 3) << cut.upTo << ": " << read.error;
        EXPECT_EQ(read.output, cut.said) << cut.upTo;
        EXPECT_EQ(reader.has(2, "stdout"), cut.output) << cut.upTo;
        EXPECT_TRUE(reader.has(1, "stderr")) << cut.upTo;
    }
    Reader reader({"true"});
    // The message has no newline and the console ends within it. The unfinished last line is
    // searched for trouble too, and the trouble decides the status: 1, not 3.
    const Read read = reader.fromFile(begin(1) + "[    1.5] Kernel panic - not syncing: cut");
    EXPECT_EQ(read.status, 1);
    EXPECT_NE(read.error.find("a fault during line 1 (true): [    1.5] Kernel panic"), std::string::npos) << read.error;
}

// A file that a process still writes: followed while that process lives;
// what it wrote before it ended is all read.
TEST(ConsoleReader, follows_the_console_while_its_writer_lives_and_reads_it_to_the_end)
{
    for (const bool whole : {true, false}) {
        Reader reader(threeLines);
        const std::string path = reader.scratch.path + "/console.log";
        std::ofstream file(path, std::ios::binary);
        // The child stands for the process that writes the console: it merely lives until it is
        // killed, while the test writes the file. _exit keeps it from running the test program's
        // own cleanup should pause ever return.
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            pause();
            _exit(0);
        }
        const std::string text = console(3);
        const std::size_t first = text.find("@@run 2 end");
        file << text.substr(0, first) << std::flush;
        reader.start(path, {"-p", std::to_string(writer)});
        // Until it has read line 2's begin; it must still be following.
        for (int tick = 0;
             tick < 6000 && readFile(reader.scratch.path + "/err").find("line 2 of 3") == std::string::npos; ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        int status = -1;
        EXPECT_FALSE(reader.ended(status)) << "ended with status " << status << " while its writer lived";
        // The rest, or all but the done line, and the writer gone at once.
        const std::size_t last = whole ? text.size() : text.find("@@done");
        file << text.substr(first, last - first) << std::flush;
        kill(writer, SIGKILL);
        // A killed child keeps its process id as a zombie until it is waited for; after this the
        // id no longer names it.
        waitpid(writer, nullptr, 0);
        const Read read = reader.finish();
        EXPECT_EQ(read.status, whole ? 0 : 3) << read.error;
        EXPECT_EQ(reader.result(3, "status"), "0\n");
        EXPECT_EQ(read.output, "");
    }
}
}  // namespace
