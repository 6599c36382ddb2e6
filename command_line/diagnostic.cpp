#include "diagnostic.h"

#include <cstdarg>
#include <cstdio>

// Variadic for printf's own checks of each message's arguments.
void complain(const char* format, ...)  // NOLINT(cert-dcl50-cpp)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "sendbits: %s\n", text);
}
