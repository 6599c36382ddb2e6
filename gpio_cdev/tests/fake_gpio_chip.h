#ifndef SENDBITS_TESTS_FAKE_GPIO_CHIP_H
#define SENDBITS_TESTS_FAKE_GPIO_CHIP_H

// A kernel's GPIO character device in the test process: /dev/gpiochip0 is a
// BCM2835's 54 lines, and the process's open, ioctl and close reach it. A
// test sets the lines up, makes one call of a kind fail, and reads at exit
// what each line the process asked for was left as. Its node is a file of
// the test's, so locks on it are the kernel's own, and another process can
// hold one.
namespace fake_gpio_chip {
struct Line {
    bool output;
    int level;
    const char* consumer;  // someone else's hold on it before the run, or null
};

// Every line an input at 0, used by no one; the device node is chipFile,
// and where no such file is there is no chip.
void reset(const char* chipFile);
Line& line(int offset);
// Whether the process holds the line through a request now.
bool heldNow(int offset);
// Whether a lock of this process's or another's covers the node's first
// byte, as another process finds it.
bool nodeLocked();
// The count-th call (from 1) of that ioctl fails with error.
void failCall(unsigned long request, int count, int error);
// From the chip's opening, a report at exit, one line for each line the
// process asked for, "L input|output LEVEL held|free|given back locked":
// still held, or let go with the node locked or not.
void reportAtExit(const char* path);
// Until the next reset, chips of these labels are /dev/gpiochip0 on, each
// of 8 lines and no other call but its label's, and the fake's chip comes
// after them.
void otherChipsFirst(const char* const* labels, int count);
// How many of those the process has open.
int otherChipsOpen();
// Until the next reset, /dev/gpiochipNUMBER fails to open with error.
void openFails(int number, int error);
// The fake's own label, until the next reset; pinctrl-bcm2835 else.
void label(const char* name);
// Every level the line was set to as an output, in order, as '0' and '1'.
const char* levels(int offset);
}  // namespace fake_gpio_chip

#endif
