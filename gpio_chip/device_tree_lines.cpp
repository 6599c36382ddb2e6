// The kernel's own device tree, as /sys shows it to every user: a folder a
// node, a file a property, numbers big-endian.
#include "device_tree_lines.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {
constexpr const char* treeRoot = "/sys/firmware/devicetree/base";
// Descriptors the walks may hold open at once, a level each.
constexpr int deepest = 16;
constexpr int mostGroups = 16;

struct Groups {
    std::uint32_t phandles[mostGroups];
    int count;
} groups;

// The property's bytes, or -1 where the node has none.
long readProperty(const char* node, const char* name, char* bytes, std::size_t size)
{
    char path[PATH_MAX];
    if (std::snprintf(path, sizeof path, "%s/%s", node, name) >= static_cast<int>(sizeof path)) {
        return -1;
    }
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return -1;
    }
    const long count = read(file, bytes, size);
    close(file);
    return count;
}

std::uint32_t cellAt(const char* bytes)
{
    const auto* cell = reinterpret_cast<const unsigned char*>(bytes);
    return static_cast<std::uint32_t>(cell[0]) << 24U | static_cast<std::uint32_t>(cell[1]) << 16U
        | static_cast<std::uint32_t>(cell[2]) << 8U | cell[3];
}

std::uint32_t phandleOf(const char* node)
{
    char bytes[4];
    return readProperty(node, "phandle", bytes, sizeof bytes) == 4 ? cellAt(bytes) : 0;
}

// Every Pi's 40-pin header carries BCM 0-27. The Pi 1 B rev 2 adds 28-31
// on P5; the Compute Modules 1, 3 and 3+ bring 0-45 to their connector
// (the CM4's has 0-27).
int highestConnectorLine()
{
    char compatible[512];
    const long count = readProperty(treeRoot, "compatible", compatible, sizeof compatible - 1);
    if (count < 0) {
        return INT_MAX;
    }
    compatible[count] = '\0';
    for (const char* name = compatible; name < compatible + count; name += std::strlen(name) + 1) {
        if (std::strcmp(name, "raspberrypi,compute-module") == 0
            || std::strncmp(name, "raspberrypi,3-compute-module", 28) == 0) {
            return 45;
        }
        if (std::strcmp(name, "raspberrypi,model-b-rev2") == 0) {
            return 31;
        }
    }
    return 27;
}

// A pin group of the BCM283x's binding (brcm,pins, numbers) or of the
// generic one (pins, names such as gpio30).
bool groupHasLine(const char* node, int line)
{
    char bytes[1024];
    const long cells = readProperty(node, "brcm,pins", bytes, sizeof bytes);
    for (long at = 0; at + 4 <= cells; at += 4) {
        if (cellAt(bytes + at) == static_cast<std::uint32_t>(line)) {
            return true;
        }
    }
    const long names = readProperty(node, "pins", bytes, sizeof bytes - 1);
    if (names <= 0) {
        return false;
    }
    bytes[names] = '\0';
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "gpio%d", line);
    for (const char* name = bytes; name < bytes + names; name += std::strlen(name) + 1) {
        if (std::strcmp(name, wanted) == 0) {
            return true;
        }
    }
    return false;
}

void addGroup(std::uint32_t phandle)
{
    if (phandle != 0 && groups.count < mostGroups) {
        groups.phandles[groups.count++] = phandle;
    }
}

// The walks' callbacks take no argument of ours: what they look for and
// find is here, one walk at a time.
int wantedLine = -1;
char* userName = nullptr;
std::size_t userNameSize = 0;

// A group under the chip's node that holds the line, and the node it is a
// part of: a device names either in its pinctrl-N.
int noteGroup(const char* node, const struct stat*, int type, FTW*)
{
    if (type == FTW_D && groupHasLine(node, wantedLine)) {
        addGroup(phandleOf(node));
        char parent[PATH_MAX];
        std::snprintf(parent, sizeof parent, "%s", node);
        char* slash = std::strrchr(parent, '/');
        if (slash != nullptr) {
            *slash = '\0';
            addGroup(phandleOf(parent));
        }
    }
    return 0;
}

bool enabled(const char* node)
{
    char status[16] = "";
    const long count = readProperty(node, "status", status, sizeof status - 1);
    return count < 0 || std::strcmp(status, "okay") == 0 || std::strcmp(status, "ok") == 0;
}

// A disabled node's children are never probed.
bool enabledWithItsParents(const char* node)
{
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "%s", node);
    const std::size_t root = std::strlen(treeRoot);
    while (std::strlen(path) > root) {
        if (!enabled(path)) {
            return false;
        }
        *std::strrchr(path, '/') = '\0';
    }
    return true;
}

bool takesAGroup(const char* node)
{
    bool takes = false;
    for (int state = 0; state < 8 && !takes; ++state) {
        char name[16];
        std::snprintf(name, sizeof name, "pinctrl-%d", state);
        char bytes[256];
        const long cells = readProperty(node, name, bytes, sizeof bytes);
        for (long at = 0; at + 4 <= cells && !takes; at += 4) {
            for (int group = 0; group < groups.count; ++group) {
                takes = takes || cellAt(bytes + at) == groups.phandles[group];
            }
        }
    }
    return takes;
}

int findUser(const char* node, const struct stat*, int type, FTW* place)
{
    if (type != FTW_D || !takesAGroup(node) || !enabledWithItsParents(node)) {
        return 0;
    }
    std::snprintf(userName, userNameSize, "%s", node + place->base);
    return 1;  // found: the walk ends
}
}  // namespace

bool lineGivenToADevice(int chip, int line, char* device, std::size_t size)
{
    if (line <= highestConnectorLine()) {
        return false;
    }
    struct stat node {};
    if (fstat(chip, &node) != 0 || !S_ISCHR(node.st_mode)) {
        return false;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/char/%u:%u/../of_node", major(node.st_rdev), minor(node.st_rdev));
    char controller[PATH_MAX];
    if (realpath(link, controller) == nullptr) {
        return false;
    }
    groups = {};
    wantedLine = line;
    nftw(controller, noteGroup, deepest, FTW_PHYS);
    userName = device;
    userNameSize = size;
    return groups.count > 0 && nftw(treeRoot, findUser, deepest, FTW_PHYS) == 1;
}
