// In the guest, for the boards' suite: a lock on a GPIO chip's node, as
// another run's set-up takes it (a record lock, its process named to whoever
// meets it) or as a user with GPIO rights could (an open-file-description
// lock, which names none), let go after a time. Writes "held" to standard
// output once it holds the lock.
//
// Usage: chip_lock_holder NODE record|description MILLISECONDS
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc != 4 || (std::strcmp(argv[2], "record") != 0 && std::strcmp(argv[2], "description") != 0)) {
        std::fputs("usage: chip_lock_holder NODE record|description MILLISECONDS\n", stderr);
        return 2;
    }
    const int chip = open(argv[1], O_RDWR | O_CLOEXEC);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    const int command = std::strcmp(argv[2], "record") == 0 ? F_SETLK : F_OFD_SETLK;
    if (chip < 0 || fcntl(chip, command, &whole) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    const long milliseconds = std::strtol(argv[3], nullptr, 10);
    timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1'000'000};
    while (nanosleep(&wait, &wait) != 0) {}
    return 0;
}
