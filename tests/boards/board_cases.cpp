#include "board_cases.h"

#include <cstdio>
#include <random>

#include "test_support.h"

namespace {
BoardCase frame(std::string name, int data, int clock, const std::string& bits, bool cdev = false)
{
    BoardCase sent;
    sent.name = std::move(name);
    sent.cdev = cdev;
    sent.command = std::string(cdev ? "sendbits-cdev " : "sendbits ") + std::to_string(data) + " "
        + std::to_string(clock) + " " + (bits.empty() ? "''" : bits);
    sent.dataPin = data;
    sent.clockPin = clock;
    sent.sampled = bits;
    return sent;
}

BoardCase refused(const std::string& name, const std::string& pins, int pin, const char* program = "sendbits")
{
    BoardCase run;
    run.name = name;
    run.command = std::string(program) + " " + pins + " 101";
    run.status = 1;
    run.standardError = "sendbits: no GPIO line for pin " + std::to_string(pin) + "\n";
    run.writesNothing = true;
    return run;
}

BoardCase quiet(const std::string& name, const std::string& command, int status, const std::string& out,
    const std::string& error = "")
{
    BoardCase run;
    run.name = name;
    run.command = command;
    run.status = status;
    run.standardOutput = out;
    run.standardError = error;
    run.writesNothing = true;
    return run;
}
}  // namespace

std::vector<ReadmeRecipe> readmeCdevRecipes(const std::string& board)
{
    const ReadmeRecipe byNumber = {"cdev_74hc595_latched_by_gpioset_1", "/opt/gpiod-1/bin",
        "sendbits 0 1 10110011 && gpioset gpiochip0 27=1 && gpioset gpiochip0 27=0"};
    const ReadmeRecipe byName = {"cdev_74hc595_latched_by_gpioset_2", "/opt/gpiod-2/bin",
        "sendbits 0 1 10110011 && gpioset -t0 GPIO27=1 && gpioset -t0 GPIO27=0"};
    // The Pi 5's chip is not gpiochip0: the README gives it the recipe
    // that finds the line by its name.
    if (board == "pi5") {
        return {byName};
    }
    return {byNumber, byName};
}

std::vector<BoardCase> boardCases(unsigned seed, const std::string& board)
{
    const bool musl = board == "pizero" || board.find("-32bit") != std::string::npos;
    // The Pi 5 (a simulated chip of its own) runs the character-device
    // build alone: no emulator models the RP1's registers, which wiringPi
    // writes. Its chip is gpiochip2, made by the GPIO simulator; the first
    // node in /dev is the firmware's expander, gpiochip1.
    const bool pi5 = board == "pi5";
    const bool wiringPi = !pi5;
    const std::string chip = pi5 ? "gpiochip2" : "gpiochip0";
    const std::string firstNode = pi5 ? "/dev/gpiochip1" : "/dev/gpiochip0";
    std::mt19937 random(seed);
    std::vector<BoardCase> cases;
    // The cases that run wiringPi's build, left out where it is not run.
    std::vector<BoardCase> notRun;
    std::vector<BoardCase>& wiringPiCases = wiringPi ? cases : notRun;
    for (const std::size_t length : {1U, 8U, 13U, 64U}) {
        // cppcheck-suppress useStlAlgorithm ; drawn from the generator in order
        wiringPiCases.push_back(frame("random_" + std::to_string(length), 0, 1, randomBits(random, length)));
    }
    wiringPiCases.push_back(frame("long_frame", 0, 1, randomBits(random, 3000)));
    wiringPiCases.push_back(frame("empty_frame", 0, 1, ""));

    // Every byte but NUL, made by the guest's printf: the level of each is
    // the library's, low for 0 (byte 48) alone.
    BoardCase bytes = frame("every_byte_value", 5, 6, "");
    std::string escapes;
    for (int byte = 1; byte <= 255; ++byte) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\%03o", byte);
        escapes += escape;
        bytes.sampled.push_back(byte == '0' ? '0' : '1');
    }
    bytes.command = "sendbits 5 6 \"$(printf '" + escapes + "')\"";
    wiringPiCases.push_back(bytes);

    // The pin table of the README, each pin once as data and once as clock.
    // And pins 30 and 31, BCM lines 0 and 1, the header's ID pins.
    const int table[] = {0, 1, 2, 3, 4, 5, 6, 7, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    const std::size_t pins = sizeof table / sizeof table[0];
    for (std::size_t at = 0; at < pins; ++at) {
        const int data = table[at];
        const int clock = table[(at + 1) % pins];
        wiringPiCases.push_back(
            frame("pins_" + std::to_string(data) + "_" + std::to_string(clock), data, clock, randomBits(random, 8)));
    }
    BoardCase samePin;
    samePin.name = "same_pin_for_data_and_clock";
    samePin.command = "sendbits 3 3 0110";
    wiringPiCases.push_back(samePin);

    wiringPiCases.push_back(refused("pin_32_refused", "32 1", 32));
    wiringPiCases.push_back(refused("pin_63_refused_as_clock", "0 63", 63));
    wiringPiCases.push_back(refused("pins_40_41_refused", "40 41", 40));
    // Outside 0-63 no number names a line: either pin alone would send
    // half a frame.
    wiringPiCases.push_back(refused("pin_minus_1_refused", "-1 1", -1));
    // wiringPi keeps a pin's low 6 bits: -64 would be pin 0, a real line.
    wiringPiCases.push_back(refused("pin_minus_64_refused", "-64 1", -64));
    wiringPiCases.push_back(refused("pin_64_refused", "64 1", 64));
    wiringPiCases.push_back(refused("pin_64_refused_as_clock", "0 64", 64));
    wiringPiCases.push_back(refused("pin_beyond_32_bits_refused", "99999999999 0", 2147483647));

    wiringPiCases.push_back(quiet("no_arguments", "sendbits", 0, "CHECK ARGUMENTS"));
    wiringPiCases.push_back(quiet("four_arguments", "sendbits 0 1 1011 0011", 0, "CHECK ARGUMENTS"));

    // A clock left driven high, by a program that keeps its lines driven
    // when it ends (a run of either build gives them to the kernel, which
    // here makes them inputs).
    wiringPiCases.push_back(quiet("leaves_pin_1_high", "gpio mode 1 out && gpio write 1 1", 0, ""));
    wiringPiCases.back().writesNothing = false;
    wiringPiCases.push_back(frame("after_a_clock_left_high", 0, 1, randomBits(random, 16)));
    wiringPiCases.back().follows = "leaves_pin_1_high";
    BoardCase interrupted;
    interrupted.name = "interrupted_by_sigint";
    // The frame in the foreground: a shell without job control starts a job
    // in the background with SIGINT ignored. The signal comes from a loop
    // that spins, not one that sleeps: on the 64-bit guests a sleeping
    // process was not woken before the frame had ended. The run ends at the
    // signal, a few hundred digits in, so the frame can be long.
    interrupted.command = "rm -f /tmp/pid; (while [ ! -s /tmp/pid ]; do :; done; i=0; while [ $i -lt 3000 ]; do "
                          "i=$((i+1)); done; kill -INT $(cat /tmp/pid)) & sh -c 'echo $$ >/tmp/pid; exec sendbits 0 1 "
        + randomBits(random, 10000) + "'";
    interrupted.status = 130;
    wiringPiCases.push_back(interrupted);
    wiringPiCases.push_back(frame("after_an_interrupted_frame", 0, 1, randomBits(random, 16)));
    wiringPiCases.back().follows = interrupted.name;

    // Set-up failures of the library itself: a user without rights to
    // /dev/mem (the kernel has no /dev/gpiomem), and a board it does not know.
    const std::string asUser = "su pi -c '";
    wiringPiCases.push_back(quiet("set_up_without_rights", asUser + "sendbits 0 1 1'", 1, "",
        "wiringPiSetup: Unable to open /dev/mem or /dev/gpiomem: No such file or directory.\n"));
    wiringPiCases.back().errorStartsSo = true;
    wiringPiCases.push_back(quiet("set_up_without_rights_with_codes", asUser + "WIRINGPI_CODES=1 sendbits 0 1 1'", 1,
        "", "sendbits: GPIO set-up failed\n"));
    const std::string unknownBoard
        = "mkdir -p /tmp/nodt && grep -v '^Revision' /proc/cpuinfo >/tmp/cpuinfo && unshare -m sh -c 'mount --bind "
          "/tmp/nodt /sys/firmware/devicetree/base/system && mount --bind /tmp/cpuinfo /proc/cpuinfo && ";
    const std::string oops = "Oops: Unable to determine Raspberry Pi board revision";
    wiringPiCases.push_back(quiet("unknown_board", unknownBoard + "sendbits 0 1 1'", 1, "", oops));
    wiringPiCases.back().errorStartsSo = true;
    wiringPiCases.push_back(
        quiet("unknown_board_with_codes", unknownBoard + "WIRINGPI_CODES=1 sendbits 0 1 1'", 1, "", oops));
    wiringPiCases.back().errorStartsSo = true;

    // The README's 74HC595 recipe, latch on pin 2, as written there, from a
    // latch low as after a boot: the frames before gave the line back as an
    // input, its latch at its last level.
    wiringPiCases.push_back(quiet("latch_line_low_as_after_a_boot", "gpio write 2 0", 0, ""));
    wiringPiCases.back().writesNothing = false;
    wiringPiCases.push_back(quiet("latch_pin_made_an_output", "gpio mode 2 out", 0, ""));
    wiringPiCases.back().writesNothing = false;
    BoardCase oneRegister;
    oneRegister.name = "shift_register_one";
    oneRegister.command = "sendbits 0 1 10110011 && gpio write 2 1 && gpio write 2 0";
    wiringPiCases.push_back(oneRegister);
    BoardCase twoRegisters = oneRegister;
    twoRegisters.name = "shift_register_two_chained";
    twoRegisters.command = "sendbits 0 1 1111000010101010 && gpio write 2 1 && gpio write 2 0";
    wiringPiCases.push_back(twoRegisters);
    // The README's guard: a wrong count also exits 0, so the output decides.
    wiringPiCases.push_back(quiet("latch_guard_on_a_wrong_count",
        "BITS='1011 0011'; out=$(sendbits 0 1 $BITS) && [ -z \"$out\" ] && gpio write 2 1 && gpio write 2 0", 1, ""));
    // One frame at a time on a line: a second run is refused before it
    // writes, and the first frame goes out whole; runs on other lines are
    // not held up. No lock folder is needed.
    // The second run starts once the first holds its lines (the kernel's
    // descriptor for them among its files), and the first stays stopped
    // there until the second has ended. The first is stepped to that point:
    // stopped at once, then let run 10 ms at a time, its descriptors looked
    // at between steps, all on the watching shell's processor, so that the
    // hold is seen however the host holds back the guest. One phase of each
    // step is stretched. Status 6: no processor of its own; 7: the first
    // ended before it was seen; 8: it could not be stopped.
    const std::string oneProcessor = "taskset -p 1 $$ >/dev/null || exit 6; ";
    const std::string inTheBackground
        = " & kill -STOP $! || exit 8; until ls -l /proc/$!/fd 2>/dev/null | grep -q gpio-line; do p=$(cut -d\" \" "
          "-f3 /proc/$!/stat 2>/dev/null); [ -n \"$p\" ] && [ \"$p\" != Z ] || exit 7; kill -CONT $!; sleep 0.01; "
          "kill -STOP $!; done; ";
    const std::string statusOfTheSecond = "; s=$?; kill -CONT $!; wait; exit $s";
    const std::string noLockFolder = "[ ! -e /run/lock ] || exit 9; ";
    const std::string heldLine17 = "sendbits: pin 0 (BCM line 17): in use by another sendbits run\n";
    BoardCase twoAtOnce = frame("two_runs_at_once_on_the_same_pins", 0, 1, randomBits(random, 3000));
    twoAtOnce.command
        = noLockFolder + oneProcessor + twoAtOnce.command + inTheBackground + "sendbits 0 1 1" + statusOfTheSecond;
    twoAtOnce.status = 1;
    twoAtOnce.standardError = heldLine17;
    wiringPiCases.push_back(twoAtOnce);
    BoardCase otherPins;
    otherPins.name = "runs_at_once_on_other_pins";
    otherPins.alsoSampled = {{0, 1, randomBits(random, 3000)}, {2, 3, randomBits(random, 64)}};
    otherPins.command = oneProcessor + "sendbits 0 1 " + otherPins.alsoSampled[0].bits + inTheBackground
        + "sendbits 2 3 " + otherPins.alsoSampled[1].bits + statusOfTheSecond;
    wiringPiCases.push_back(otherPins);

    // Runs of both builds hold their lines through the kernel, which only a
    // user with GPIO rights can ask: one without them can neither block nor
    // break a run with files of any kind in a lock folder, and a run killed
    // mid-frame leaves nothing behind.
    const auto addLockCases = [&](bool cdev) {
        const std::string program = cdev ? "sendbits-cdev" : "sendbits";
        const std::string prefix = cdev ? "cdev_" : "";
        std::vector<BoardCase>& rows = cdev ? cases : wiringPiCases;
        BoardCase planted
            = frame(prefix + "files_and_tries_of_a_user_without_gpio_rights_neither_block_nor_break_a_run", 0, 1,
                randomBits(random, 3000), cdev);
        planted.command
            = "mkdir -p /run && mkdir -m 1777 /run/lock && su pi -c 'cd /run/lock && mkdir sendbits-gpio17.lock "
              "&& mkfifo sendbits-gpio18.lock && ln -s /dev/"
            + chip
            + " sendbits-gpio27.lock && : "
              ">sendbits-gpio22.lock && chmod 0600 sendbits-gpio22.lock; exec 3</dev/"
            + chip + "' 2>/dev/null && exit 9; " + oneProcessor + planted.command + inTheBackground + program
            + " 0 1 1; s=$?; kill -CONT $!; wait; rm -rf /run/lock; exit $s";
        planted.status = 1;
        planted.standardError = heldLine17;
        rows.push_back(planted);

        // Two runs at once on the same lines, given either way round: one
        // of them sends, however they meet.
        rows.push_back(quiet(prefix + "same_pins_in_either_order_at_once_never_both_refused",
            "n=0; while [ $n -lt 30 ]; do n=$((n+1)); " + program + " 0 1 1 2>/dev/null & " + program
                + " 1 0 1 2>/dev/null; b=$?; wait $!; a=$?; [ $a -eq 0 ] || [ $b -eq 0 ] || { echo \"both refused in "
                  "round $n\"; exit 1; }; done",
            0, ""));
        rows.back().writesNothing = false;

        BoardCase killed;
        killed.name = prefix + "killed_mid_frame";
        killed.command = "rm -f /tmp/pid; (while [ ! -s /tmp/pid ]; do :; done; i=0; while [ $i -lt 3000 ]; do "
                         "i=$((i+1)); done; kill -KILL $(cat /tmp/pid)) & sh -c 'echo $$ >/tmp/pid; exec "
            + program + " 0 1 " + randomBits(random, 10000) + "'";
        killed.status = 137;
        rows.push_back(killed);
        rows.push_back(frame(prefix + "after_a_frame_killed_mid_way", 0, 1, randomBits(random, 16), cdev));
        rows.back().follows = killed.name;
    };
    addLockCases(false);
    // wiringPi's own set-up needs no chip, the hold on its lines does.
    wiringPiCases.push_back(quiet("no_chip_to_lock_the_lines_on",
        "unshare -m sh -c 'mount -t tmpfs none /dev && mknod /dev/mem c 1 1 && sendbits 0 1 1'", 1, "",
        "sendbits: no Raspberry Pi GPIO chip among /dev/gpiochip*\n"
        "sendbits: cannot hold the pins' lines without the GPIO chip\n"));
    // The build on the kernel's GPIO character device, last, as it leaves
    // the lines inputs: the same frames, a clock left high by the last run,
    // and its own failures.
    cases.push_back(frame("cdev_leaves_pin_1_high", 1, 2, "1", true));
    cases.push_back(frame("cdev_after_a_clock_left_high", 0, 1, randomBits(random, 16), true));
    cases.back().follows = "cdev_leaves_pin_1_high";
    cases.push_back(frame("cdev_random_13", 0, 1, randomBits(random, 13), true));
    cases.push_back(frame("cdev_long_frame", 0, 1, randomBits(random, 3000), true));
    for (std::size_t at = 0; at < pins; ++at) {
        const int data = table[at];
        const int clock = table[(at + 1) % pins];
        cases.push_back(frame("cdev_pins_" + std::to_string(data) + "_" + std::to_string(clock), data, clock,
            randomBits(random, 8), true));
    }
    BoardCase cdevBytes = bytes;
    cdevBytes.name = "cdev_every_byte_value";
    cdevBytes.cdev = true;
    cdevBytes.command = "sendbits-cdev" + bytes.command.substr(std::string("sendbits").size());
    cases.push_back(cdevBytes);
    BoardCase cdevSamePin = samePin;
    cdevSamePin.name = "cdev_same_pin_for_data_and_clock";
    cdevSamePin.command = "sendbits-cdev 3 3 0110";
    cdevSamePin.cdev = true;
    cases.push_back(cdevSamePin);
    cases.push_back(
        quiet("cdev_pins_40_41_refused", "sendbits-cdev 40 41 101", 1, "", "sendbits: no GPIO line for pin 40\n"));
    // The same frame, its failure hidden: the runner must not let it pass
    // for one sent.
    cases.push_back(quiet("a_frame_that_drove_no_line_is_noted_whatever_its_status", "sendbits-cdev 40 41 101; true", 0,
        "", "sendbits: no GPIO line for pin 40\n"));
    cases.back().noted = true;
    cases.push_back(quiet("cdev_without_rights", asUser + "sendbits-cdev 0 1 1'", 1, "",
        "sendbits: " + firstNode + ": Permission denied\nsendbits: GPIO set-up failed\n"));
    cases.push_back(quiet("cdev_no_chip", "unshare -m sh -c 'mount -t tmpfs none /dev && sendbits-cdev 0 1 1'", 1, "",
        "sendbits: no Raspberry Pi GPIO chip among /dev/gpiochip*\nsendbits: GPIO set-up failed\n"));
    // The chip found by its label, not its number: the header's chip as
    // /dev/gpiochip13, and the 64-bit boards' other chip (the firmware's
    // expander) as gpiochip4, before it.
    BoardCase renumbered = frame("cdev_chip_found_by_label_at_another_number", 0, 1, randomBits(random, 16), true);
    renumbered.command = "unshare -m sh -c 'for c in /sys/bus/gpio/devices/gpiochip*; do d=$(cat $c/dev); "
                         "case $(readlink $c) in "
        + std::string(pi5 ? "*gpio-sim*" : "*200000.gpio/*")
        + ") h=$d;; *) o=$d;; esac; done; "
          "mount -t tmpfs none /dev && { [ -z \"$o\" ] || mknod /dev/gpiochip4 c ${o%:*} ${o#*:}; } && "
          "mknod /dev/gpiochip13 c ${h%:*} ${h#*:} && "
        + renumbered.command + "'";
    cases.push_back(renumbered);
    cases.push_back(refused("cdev_pin_minus_1_refused", "-1 1", -1, "sendbits-cdev"));
    cases.push_back(refused("cdev_pin_minus_64_refused", "-64 1", -64, "sendbits-cdev"));
    cases.push_back(refused("cdev_pin_64_refused_as_clock", "0 64", 64, "sendbits-cdev"));
    // Line 17 (pin 0) held by a frame in the background, of either build.
    for (const bool backgroundCdev : {true, false}) {
        BoardCase held = frame(backgroundCdev ? "wiringpi_run_refused_the_lines_of_a_cdev_frame"
                                              : "cdev_run_refused_the_lines_of_a_wiringpi_frame",
            0, 1, randomBits(random, 3000), backgroundCdev);
        held.command = oneProcessor + held.command + inTheBackground
            + (backgroundCdev ? "sendbits 2 0 1" : "sendbits-cdev 2 0 1") + statusOfTheSecond;
        held.status = 1;
        held.standardError = heldLine17;
        wiringPiCases.push_back(held);
    }
    BoardCase cdevTwoAtOnce = frame("cdev_two_runs_at_once_on_the_same_pins", 0, 1, randomBits(random, 3000), true);
    cdevTwoAtOnce.command = noLockFolder + oneProcessor + cdevTwoAtOnce.command + inTheBackground
        + "sendbits-cdev 2 0 1" + statusOfTheSecond;
    cdevTwoAtOnce.status = 1;
    cdevTwoAtOnce.standardError = heldLine17;
    cases.push_back(cdevTwoAtOnce);
    addLockCases(true);
    // The kernel holds a run's lines for all of its frame, in both builds:
    // libgpiod's gpioget and a sysfs export, asking for the data line while
    // the frame is under way (the run stopped there), are refused, and the
    // frame arrives whole. Status 9: gpioget had the line; 10: sysfs did.
    const std::string node = "/dev/" + chip;
    const std::string exportLine17 = "for c in /sys/class/gpio/gpiochip*; do [ \"$(cut -c1-12 $c/label)\" = "
        + std::string(pi5 ? "pinctrl-rp1" : "pinctrl-bcm2")
        + " ] && { echo $(($(cat $c/base) + 17)) >/sys/class/gpio/export; } 2>/dev/null && exit 10; done; ";
    // A second node of the same chip, in a mount namespace of its own, as a
    // container's /dev has it: the kernel keeps the lines apart all the same.
    const std::string onAnotherNode = "unshare -m sh -c 'd=$(cat /sys/bus/gpio/devices/" + chip
        + "/dev) && rm -f /tmp/chip2 && mknod /tmp/chip2 c ${d%:*} ${d#*:} && mount --bind /tmp/chip2 " + node + " && ";
    for (const bool cdev : {false, true}) {
        const std::string program = cdev ? "sendbits-cdev" : "sendbits";
        const std::string prefix = cdev ? "cdev_" : "";
        std::vector<BoardCase>& rows = cdev ? cases : wiringPiCases;
        BoardCase taken
            = frame(prefix + "lines_asked_for_during_the_frame_are_refused", 0, 1, randomBits(random, 2000), cdev);
        taken.command = oneProcessor + taken.command + inTheBackground + "/opt/gpiod-1/bin/gpioget " + chip
            + " 17 >/dev/null 2>&1 && exit 9; " + exportLine17 + "kill -CONT $!; wait $!";
        rows.push_back(taken);
        BoardCase twoNodes
            = frame(prefix + "runs_on_two_nodes_of_one_chip_kept_apart", 0, 1, randomBits(random, 2000), cdev);
        twoNodes.command = oneProcessor + twoNodes.command + inTheBackground + onAnotherNode + program + " 0 1 1'"
            + statusOfTheSecond;
        twoNodes.status = 1;
        twoNodes.standardError = heldLine17;
        rows.push_back(twoNodes);
    }

    // The set-up of a run's lines waits for another's, two seconds at most,
    // then is refused with the holder named: a process, or a lock of no
    // process's. The holder here is the suite's own, which writes once it
    // holds the lock. Status 7: it died first; 11: the run went on while it
    // still held the lock.
    const auto heldBy = [&node](const char* kind, int milliseconds) {
        return "rm -f /tmp/held; chip_lock_holder " + node + " " + kind + " " + std::to_string(milliseconds)
            + " >/tmp/held & h=$!; until [ -s /tmp/held ]; do kill -0 $h 2>/dev/null || exit 7; done; ";
    };
    const std::string holderGone
        = "p=$(cut -d\" \" -f3 /proc/$h/stat 2>/dev/null); [ -z \"$p\" ] || [ \"$p\" = Z ] || exit 11; ";
    for (const bool cdev : {false, true}) {
        std::vector<BoardCase>& rows = cdev ? cases : wiringPiCases;
        BoardCase waited = frame(
            std::string(cdev ? "cdev_" : "") + "waits_out_another_runs_set_up", 0, 1, randomBits(random, 64), cdev);
        waited.command = heldBy("record", 500) + waited.command + "; s=$?; " + holderGone + "wait; exit $s";
        rows.push_back(waited);
    }
    wiringPiCases.push_back(quiet("refused_after_two_seconds_of_another_runs_set_up",
        heldBy("record", 6000) + "sendbits 0 1 1; s=$?; kill $h; wait; exit $s", 1, "",
        "sendbits: " + node + ": the lines' set-up is held by process "));
    wiringPiCases.back().errorStartsSo = true;
    cases.push_back(quiet("cdev_refused_after_two_seconds_of_a_lock_of_no_process",
        heldBy("description", 6000) + "sendbits-cdev 0 1 1; s=$?; kill $h; wait; exit $s", 1, "",
        "sendbits: " + node
            + ": the lines' set-up is held by an open-file-description lock, which names no process, for over 2 s\n"));

    // A user with GPIO rights, as the gpio group gives them on Raspberry Pi
    // OS, needs no lock folder of any mode either.
    BoardCase grouped
        = frame("cdev_user_of_the_gpio_group_beside_a_lock_folder_of_0755", 0, 1, randomBits(random, 3000), true);
    grouped.command = "mkdir -p /run && mkdir -m 0755 /run/lock && chgrp gpio /dev/gpiochip* && chmod 0660 "
                      "/dev/gpiochip* && su pi -c '"
        + oneProcessor + grouped.command + inTheBackground + "sendbits-cdev 0 1 1" + statusOfTheSecond
        + "'; s=$?; chgrp root /dev/gpiochip*; chmod 0600 /dev/gpiochip*; rmdir /run/lock; exit $s";
    grouped.status = 1;
    grouped.standardError = heldLine17;
    cases.push_back(grouped);

    // Lines the kernel has given to another program, to sysfs or to a
    // driver: refused by both builds before a register is written.
    for (const int generation : {1, 2}) {
        const std::string tools = "/opt/gpiod-" + std::to_string(generation) + "/bin/";
        const std::string suffix = "_held_by_gpioset_" + std::to_string(generation);
        const std::string hold = (generation == 1 ? "gpioset --mode=signal " : "gpioset -c ") + chip + " 17=1";
        const std::string info = (generation == 1 ? "gpioinfo " : "gpioinfo -c ") + chip;
        // In a session of its own, so that it outlives its line.
        cases.push_back(quiet("line_17" + suffix,
            "setsid " + tools + hold + " </dev/null >/dev/null 2>&1 & i=0; until " + tools + info
                + " | grep -q gpioset; do i=$((i+1)); [ $i -lt 200 ] || exit 9; sleep 0.05; done",
            0, ""));
        cases.back().writesNothing = false;
        const std::string byGpioset = "sendbits: pin 0 (BCM line 17): in use by gpioset\n";
        wiringPiCases.push_back(quiet("wiringpi_refused_line_17" + suffix, "sendbits 0 1 101", 1, "", byGpioset));
        cases.push_back(quiet("cdev_refused_line_17" + suffix, "sendbits-cdev 0 1 101", 1, "", byGpioset));
        cases.push_back(quiet("line_17_let_go_by_gpioset_" + std::to_string(generation),
            "kill $(pidof gpioset); i=0; while pidof gpioset >/dev/null; do i=$((i+1)); [ $i -lt 200 ] || exit 9; "
            "sleep 0.05; done",
            0, ""));
        cases.back().writesNothing = false;
    }
    // BCM line 7, the header's SPI CE1, given to a GPIO hog in the device
    // tree the emulated boards boot with (on the Pi 5's, by the simulator).
    wiringPiCases.push_back(quiet("wiringpi_refused_a_line_a_driver_holds", "sendbits 11 1 1", 1, "",
        "sendbits: pin 11 (BCM line 7): in use by sendbits-test-hog\n"));
    cases.push_back(quiet("cdev_refused_a_line_a_driver_holds", "sendbits-cdev 11 1 1", 1, "",
        "sendbits: pin 11 (BCM line 7): in use by sendbits-test-hog\n"));

    // A line held by another user of the kernel's (here sysfs): both lines
    // are refused, and the data pin, given I2C's SDA function first, keeps
    // it: not one register is written.
    wiringPiCases.push_back(quiet("pin_8_given_the_i2c_function", "gpio mode 8 alt0", 0, ""));
    wiringPiCases.back().writesNothing = false;
    const std::string sysfsLine18 = "for c in /sys/class/gpio/gpiochip*; do [ \"$(cut -c1-12 $c/label)\" = "
        + std::string(pi5 ? "pinctrl-rp1" : "pinctrl-bcm2") + " ] && echo $(($(cat $c/base) + 18)) >/sys/class/gpio/";
    cases.push_back(quiet("line_18_held_through_sysfs", sysfsLine18 + "export; done; true", 0, ""));
    cases.back().writesNothing = false;
    cases.push_back(quiet("cdev_refused_whole_while_a_line_is_held", "sendbits-cdev 8 1 1", 1, "",
        "sendbits: pin 1 (BCM line 18): in use by sysfs\n"));
    wiringPiCases.push_back(quiet("wiringpi_refused_while_a_line_is_held", "sendbits 8 1 1", 1, "",
        "sendbits: pin 1 (BCM line 18): in use by sysfs\n"));
    cases.push_back(quiet("line_18_let_go_through_sysfs", sysfsLine18 + "unexport; done; true", 0, ""));
    cases.back().writesNothing = false;

    // The README's command for the emulated boards, on the Pi 5 as its
    // owner has it: sendbits is the character-device build there.
    if (pi5) {
        cases.push_back(frame("the_readmes_board_command", 0, 1, "10110011", true));
        cases.back().command = "sendbits 0 1 10110011";
    }

    // The README's 74HC595 recipes for the character-device build, latched
    // with libgpiod's own tools of either generation, as written there.
    for (const ReadmeRecipe& recipe : readmeCdevRecipes(board)) {
        BoardCase latched;
        latched.name = recipe.name;
        latched.command = std::string("PATH=/opt/sendbits-cdev/bin:") + recipe.tools + ":$PATH; " + recipe.line;
        latched.cdev = true;
        cases.push_back(latched);
    }

    // A clock line given back as an input with its latch high, as the
    // character-device build leaves it: wiringPi's run must not make an edge
    // of it by making the line an output.
    cases.push_back(frame("cdev_leaves_pin_1_latched_high", 1, 2, "1", true));
    wiringPiCases.push_back(frame("clock_latch_left_high_on_an_input", 0, 1, randomBits(random, 15) + "1"));
    wiringPiCases.back().follows = "cdev_leaves_pin_1_latched_high";
    // Its data line, left driven high: the character-device build must make
    // it an output at that level, not low first. On the simulated chip the
    // line is held high by its simulated pull-up, as a device's could.
    cases.push_back(frame("cdev_data_line_found_high", 0, 3, randomBits(random, 16), true));
    if (pi5) {
        const std::string pull = "/sys/devices/platform/gpio-sim.0/" + chip + "/sim_gpio17/pull";
        cases.back().command
            = "echo pull-up >" + pull + " && " + cases.back().command + "; s=$?; echo pull-down >" + pull + "; exit $s";
    } else {
        cases.back().follows = "clock_latch_left_high_on_an_input";
    }

    // wiringPi pins 19 and 20, BCM 30 and 31, are on no pin of these boards;
    // the Pi 4's device tree gives them to its Bluetooth UART: refused there
    // before any write, in both builds. As a Compute Module 3, whose
    // connector carries them, they are the run's. The header's own UART
    // (pins 15 and 16) is the run's on every board.
    const bool pi4 = board.rfind("pi4", 0) == 0;
    for (const bool cdev : {false, true}) {
        const std::string program = cdev ? "sendbits-cdev" : "sendbits";
        const std::string prefix = cdev ? "cdev_" : "";
        std::vector<BoardCase>& rows = cdev ? cases : wiringPiCases;
        if (pi4) {
            rows.push_back(quiet(prefix + "pins_19_20_of_the_bluetooth_uart_refused", program + " 19 20 1010", 1, "",
                "sendbits: pin 19 (BCM line 30): on no pin of this board, and the device tree gives it to "
                "serial@7e201000\n"));
            BoardCase module = frame(prefix + "pins_19_20_on_a_compute_module_3", 19, 20, "1010", cdev);
            module.command = "printf 'raspberrypi,3-compute-module\\0brcm,bcm2837\\0' >/tmp/compatible && unshare -m "
                             "sh -c 'mount --bind /tmp/compatible /sys/firmware/devicetree/base/compatible && "
                + module.command + "'";
            rows.push_back(module);
        } else {
            rows.push_back(frame(prefix + "pins_19_20_elsewhere", 19, 20, "1010", cdev));
        }
        rows.push_back(frame(prefix + "pins_15_16_of_the_headers_uart", 15, 16, randomBits(random, 8), cdev));
    }

    // What a line does to the guest, and no more: its input is /dev/null,
    // its group its own, its output kept outside the folder it starts in.
    cases.push_back(quiet("a_line_reading_its_input_reads_nothing", "cat; read x; echo \"[$x]\"", 0, "[]\n"));
    cases.push_back(quiet("a_line_signalling_its_own_group", "kill -TERM 0; sleep 5", 143, ""));
    cases.push_back(quiet("a_line_emptying_its_folder", "echo kept; rm -rf /tmp/*", 0, "kept\n"));

    // The programs the lines run are the board's own build: ELF class
    // (01 32-bit, 02 64-bit) and machine (28 ARM, b7 AArch64), so that a
    // 32-bit board quietly given the 64-bit programs, or the other way
    // round, fails here.
    const std::string elf = musl ? " 01 28\n" : " 02 b7\n";
    const std::string programs = "for p in $(for n in sendbits sendbits-cdev gpio; do command -v $n; done)";
    const std::string classAndMachine = "do echo ${p##*/} $(od -An -tx1 -j4 -N1 $p) $(od -An -tx1 -j18 -N1 $p); done";
    if (wiringPi) {
        cases.push_back(quiet("programs_built_for_the_board", programs + " /lib/libwiringPi.so; " + classAndMachine, 0,
            "sendbits" + elf + "sendbits-cdev" + elf + "gpio" + elf + "libwiringPi.so" + elf));
    } else {
        // As on a Pi 5: no wiringPi, and sendbits is sendbits-cdev.
        const std::string sameProgram = "; ls /lib/libwiringPi* 2>/dev/null; "
                                        "cmp $(command -v sendbits) $(command -v sendbits-cdev) && echo same build";
        cases.push_back(quiet("programs_built_for_the_board", programs + "; " + classAndMachine + sameProgram, 0,
            "sendbits" + elf + "sendbits-cdev" + elf + "same build\n"));
    }

    return cases;
}
