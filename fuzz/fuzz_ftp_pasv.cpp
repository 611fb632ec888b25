// The 227 reply's address and port, and the PORT argument: any text gives a port of 0 to
// 65535, and a PORT argument the client formats reads back as the same port.
#include <cstdint>
#include <string>

#include "ftp/ftpCommandSocket_OLD.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    int port = ftpCommandSocket_OLD::ParsePasvPort(input);
    if (port < 0 || port > 65535) __builtin_trap();

    // The same text as a local address, with a port taken from the input's first bytes.
    int wanted = size >= 2 ? (data[0] << 8 | data[1]) : 1;
    std::string arg = ftpCommandSocket_OLD::FormatPortArgument(input.substr(size >= 2 ? 2 : 0), wanted);
    if (!arg.empty()) {
        if (arg.find_first_of("\r\n") != std::string::npos) __builtin_trap();
        if (ftpCommandSocket_OLD::ParsePasvPort("227 Entering Passive Mode (" + arg + ")") != wanted)
            __builtin_trap();
    }
    return 0;
}
