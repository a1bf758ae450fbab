// The fixture of the tests in which people hear and see each other through the orvanta program
// and kxserver's media relay: each machine's devices come from a device profile (a microphone's
// tone, a camera's test pattern, a loudspeaker that writes what it plays into a WAV file), and
// what arrives is measured as a person would: the tone's frequency, pictures against what was
// sent.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MediaTestSupport.h"
#include "OrvantaSession.h"
#include "media/PngFile.h"
#include "media/TestPattern.h"
#include "media/WavFile.h"

namespace orvantatest {

using namespace std::chrono_literals;
using testsupport::ClientProcess;

inline constexpr int kSampleRate = 48000;
inline constexpr int kCameraId = 3;

// The last second the loudspeaker played, from its file (16-bit PCM; the first channel). The
// loudspeaker keeps writing: only the header and the file's tail are read, so that a long
// meeting's file costs no more than a short one's.
inline std::vector<int16_t> LastSecondPlayed(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char riff[12] = {};
    if (!in.read(riff, sizeof riff) || std::string(riff, 4) != "RIFF" ||
        std::string(riff + 8, 4) != "WAVE") {
        return {};
    }
    auto u32 = [](const char* b) {
        return static_cast<uint32_t>(static_cast<uint8_t>(b[0])) |
               static_cast<uint32_t>(static_cast<uint8_t>(b[1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(b[2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(b[3])) << 24;
    };
    uint16_t channels = 0;
    std::streamoff data = -1;
    for (char chunk[8]; data < 0 && in.read(chunk, sizeof chunk);) {
        const uint32_t size = u32(chunk + 4);
        if (std::string(chunk, 4) == "data") {
            data = in.tellg();
        } else if (std::string(chunk, 4) == "fmt " && size >= 4) {
            char format[4];
            in.read(format, sizeof format);
            channels = static_cast<uint16_t>(static_cast<uint8_t>(format[2]) |
                                             static_cast<uint8_t>(format[3]) << 8);
            in.seekg(size - 4 + (size & 1), std::ios::cur);
        } else {
            in.seekg(size + (size & 1), std::ios::cur);
        }
    }
    if (data < 0 || channels == 0) {
        return {};
    }
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff frameBytes = 2 * channels;
    const std::streamoff frames = (static_cast<std::streamoff>(in.tellg()) - data) / frameBytes;
    if (frames < kSampleRate) {
        return {};
    }
    std::vector<int16_t> interleaved(static_cast<std::size_t>(kSampleRate) * channels);
    in.seekg(data + (frames - kSampleRate) * frameBytes);
    if (!in.read(reinterpret_cast<char*>(interleaved.data()),
                 static_cast<std::streamsize>(interleaved.size() * 2))) {
        return {};
    }
    std::vector<int16_t> first(kSampleRate);
    for (std::size_t i = 0; i < first.size(); ++i) {
        first[i] = interleaved[i * channels];
    }
    return first;
}

// The best PSNR of a picture against the camera's test pattern at any frame: the box walks
// across the picture and around, so the picture's width bounds the frames to try.
inline double BestPsnrAgainstPattern(const media::I420Picture& picture) {
    media::I420Picture pattern;
    pattern.Resize(picture.width, picture.height);
    const std::vector<uint8_t> packed = mediatest::Packed(picture);
    double best = 0;
    for (int64_t frame = 0; frame <= picture.width; ++frame) {
        media::DrawTestPattern(pattern, kCameraId, frame);
        best = std::max(best, mediatest::Psnr(packed, mediatest::Packed(pattern)));
    }
    return best;
}

// The frames per second of the stream that /stats prints on a line matching `stream` (e.g.
// "recv video Demo One"); none when no such line.
inline std::optional<int> StatsRate(ClientProcess& client, const std::string& stream) {
    client.Send("/stats");
    // Every answer ends with the count of the streams.
    if (client.WaitForAny({" received)", "No stream is sent or received."}, 10s) != 0) {
        return std::nullopt;
    }
    const std::string& output = client.Output();
    const std::size_t table = output.rfind("Streams:");
    const std::size_t end = output.find(" received)", table);
    const std::size_t line = output.find("\n  " + stream, table);
    const std::size_t fps = output.find(" fps", line);
    if (line > end || fps > output.find('\n', line + 1)) {
        return std::nullopt;
    }
    const std::size_t number = output.find_last_of(' ', fps - 1) + 1;
    return std::stoi(output.substr(number, fps - number));
}

class OrvantaMediaTest : public OrvantaProcessTest {
protected:
    // A person whose machine has a microphone of `frequency` Hz, a loudspeaker writing into
    // `<name>.wav` and the camera of kCameraId.
    std::map<std::string, std::string> MediaPerson(const std::string& name, int frequency,
                                                   const std::string& password) {
        const auto profile = home.Path() / (name + "-devices.json");
        std::ofstream(profile) << R"({"capture": [{"name": "Mic", "frequency": )" << frequency
                               << R"(}], "playback": [{"name": "Speakers", "file": ")"
                               << Played(name).string() << R"("}], "cameras": [{"id": )"
                               << kCameraId << R"(, "path": "/dev/video0", "name": "Cam"}]})";
        auto environment = Person(name, password);
        environment["KX_DEVICE_PROFILE"] = profile.string();
        return environment;
    }
    std::filesystem::path Played(const std::string& name) { return home.Path() / (name + ".wav"); }

    // demo1 (700 Hz) and demo2 (500 Hz) join room 1001 with their media ready; `adjust` changes
    // each one's environment first.
    using Environment = std::map<std::string, std::string>;
    void JoinWithMedia(ClientProcess& one, ClientProcess& two,
                       const std::function<void(const std::string&, Environment&)>& adjust = {}) {
        auto person = [&](const std::string& name, int frequency, const std::string& password) {
            Environment environment = MediaPerson(name, frequency, password);
            if (adjust) {
                adjust(name, environment);
            }
            return environment;
        };
        ASSERT_TRUE(Start(one, "demo1", {"--server", Server(), "--user", "demo1", "--room", "1001"},
                          person("demo1", 700, "demo1-local")));
        ASSERT_TRUE(one.WaitFor("Media ready")) << one.Output() << one.Errors();
        ASSERT_TRUE(Start(two, "demo2", {"--server", Server(), "--user", "demo2", "--room", "1001"},
                          person("demo2", 500, "demo2-local")));
        ASSERT_TRUE(two.WaitFor("Media ready")) << two.Output() << two.Errors();
        oneId = UserId(two, "Demo One");
        twoId = UserId(one, "Demo Two");
        ASSERT_NE(oneId, "");
        ASSERT_NE(twoId, "");
    }
    // The id of a user from the first line that named them ("Demo One (2) ...").
    static std::string UserId(ClientProcess& client, const std::string& name) {
        const std::string& output = client.Output();
        for (int wait = 0; wait < 100 && output.find(name + " (") == std::string::npos; ++wait) {
            client.WaitForAny({"\n"}, 200ms);
        }
        const std::size_t found = output.find(name + " (");
        if (found == std::string::npos) {
            return "";
        }
        const std::size_t at = found + name.size() + 2;
        return output.substr(at, output.find(')', at) - at);
    }
    // Waits until the loudspeaker's last second is mostly the tone of `frequency`.
    bool HearsTone(const std::string& name, double frequency) {
        for (auto deadline = std::chrono::steady_clock::now() + 15s;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(200ms)) {
            if (mediatest::PowerAt(LastSecondPlayed(Played(name)), frequency) > 0.8) {
                return true;
            }
        }
        return false;
    }
    // Waits until /stats shows the stream at `fps` (any rate above 0 when `moving`, else 0).
    static bool StreamRate(ClientProcess& client, const std::string& stream, bool moving) {
        for (auto deadline = std::chrono::steady_clock::now() + 15s;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(300ms)) {
            const std::optional<int> rate = StatsRate(client, stream);
            if (rate && (*rate > 0) == moving) {
                return true;
            }
        }
        return false;
    }

    std::string oneId;
    std::string twoId;
};

}  // namespace orvantatest
