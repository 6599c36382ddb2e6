#ifndef SENDBITS_DEVICE_TREE_LINES_H
#define SENDBITS_DEVICE_TREE_LINES_H

#include <cstddef>

// True where the chip's line is on none of the board's connectors and an
// enabled device of the device tree has it as a function of its own (the
// Pi 4's Bluetooth UART on BCM 30 and 31), with that device's node name in
// device. A board without a device tree, or a chip without a node in it,
// gives no line away.
bool lineGivenToADevice(int chip, int line, char* device, std::size_t size);

#endif
