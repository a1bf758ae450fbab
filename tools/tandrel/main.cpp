// tandrel: the recording and live-push helper the client starts beside itself.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Helper.h"

namespace {

void Usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: tandrel -port N\n"
                 "  Connects to the client on 127.0.0.1:N, records the screen and the sound the\n"
                 "  client hands over and pushes the meeting live as it is told; N also names\n"
                 "  the shared-memory rings. Ends when the session ends.\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout);
        return 0;
    }
    long port = 0;
    char* end = nullptr;
    if (argc != 3 || std::strcmp(argv[1], "-port") != 0 ||
        (port = std::strtol(argv[2], &end, 10), *end != '\0' || end == argv[2]) || port < 1 ||
        port > 65535) {
        Usage(stderr);
        return 2;
    }
    const char* display = std::getenv("DISPLAY");
    tandrel::Helper helper(static_cast<uint16_t>(port), display ? display : "");
    return helper.Run();
}
