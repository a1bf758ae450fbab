// tandrel: the recording and live-push helper the client starts beside itself.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "Helper.h"
#include "base/Trace.h"

namespace {

// The traces of the libraries the helper uses (the media toolkit, FFmpeg's errors, the rings)
// go to standard error as the helper's own lines do.
class StderrTraces final : public WBASELIB::ITraceSink {
public:
    int Level() override { return WBASELIB::kTraceLevel; }
    void WriteLine(int, const char*, int, std::string_view text) override {
        while (!text.empty() && text.back() == '\n')
            text.remove_suffix(1);
        // An address in a library's line may carry a stream key after its '?'.
        std::string line(text);
        for (std::size_t scheme = line.find("://"); scheme != std::string::npos;
             scheme = line.find("://", scheme + 3)) {
            std::size_t at = line.find('?', scheme);
            const std::size_t end = line.find_first_of(" \t'\"", scheme);
            if (at == std::string::npos || (end != std::string::npos && at > end))
                continue;
            for (++at; at < line.size() && at != end; ++at)
                line[at] = '*';
        }
        std::fprintf(stderr, "tandrel: %s\n", line.c_str());
    }
};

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
    StderrTraces traces;
    WBASELIB::SetTraceSink(&traces);
    const char* display = std::getenv("DISPLAY");
    tandrel::Helper helper(static_cast<uint16_t>(port), display ? display : "");
    const int status = helper.Run();
    WBASELIB::SetTraceSink(nullptr);
    return status;
}
