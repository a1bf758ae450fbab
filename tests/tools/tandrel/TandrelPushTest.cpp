// Live pushes of the helper program to a real RTMP server (nginx with its RTMP module) on a free
// loopback port, played back from the server with FFmpeg: the canvas' size, the colour at the
// centre of each input's rectangle, the pushed tone's frequency.
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "TandrelSupport.h"
#include "framework/MediaFilesSupport.h"
#include "media/MediaFileReader.h"
#include "media/SineTone.h"
#include "media/TestPattern.h"
#include "stream/StreamRing.h"

namespace tandreltest {
namespace {

// The canvas that StartPush asks for and the size the played stream must have; the grid test
// splits it into three cells of 320x180, two above and one below.
constexpr int kCanvasWidth = 640;
constexpr int kCanvasHeight = 360;

// nginx with the RTMP module on a free loopback port, with a configuration of its own in a
// folder of its own; "live" is a live application that records nothing.
class RtmpServer {
public:
    // Picks a free loopback port, writes a configuration that listens only there, starts nginx
    // with that configuration and then polls for up to 10 s until a connection to the port
    // succeeds.
    explicit RtmpServer(const fs::path& folder) : folder_(folder) {
        port_ = FreePort();
        fs::create_directories(folder_ / "logs");
        // The pid file and error log lie inside `folder_`, so each test's server keeps its own
        // files and Log() can read them back.
        std::ofstream(folder_ / "nginx.conf")
            << "load_module " NGINX_RTMP_MODULE ";\n"
            << "pid " << (folder_ / "nginx.pid").string() << ";\n"
            << "error_log " << (folder_ / "logs" / "error.log").string() << ";\n"
            << "worker_processes 1;\n"
            << "events { worker_connections 64; }\n"
            << "rtmp { server { listen 127.0.0.1:" << port_ << ";\n"
            << "  application live { live on; record off; wait_key on; } } }\n";
        // With "daemon off;" nginx stays in the foreground, so the Child's pid is the server
        // itself and the Child's destructor stops it; nginx's own output goes to nginx.out.
        server_ = std::make_unique<Child>(
            std::vector<std::string>{"/usr/sbin/nginx", "-c", (folder_ / "nginx.conf").string(),
                                     "-p", folder_.string(), "-g", "daemon off;"},
            folder_ / "nginx.out");
        // Ready once it accepts connections.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Retries every 50 ms; once the deadline passes, `ready_` stays false and SetUp's
        // assertion prints Log().
        while (std::chrono::steady_clock::now() < deadline && !ready_) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port_);
            // A fresh socket for each attempt, closed whether or not the connect succeeded.
            ready_ = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            if (!ready_)
                std::this_thread::sleep_for(50ms);
        }
    }
    bool Ready() const { return ready_; }
    // The stream name follows the "live" application, so the push and the capture reach the same
    // stream by passing the same name.
    std::string Url(const std::string& stream) const {
        return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/" + stream;
    }
    std::string Log() const {
        return ReadFile(folder_ / "nginx.out") + ReadFile(folder_ / "logs" / "error.log");
    }

private:
    fs::path folder_;
    uint16_t port_ = 0;
    bool ready_ = false;
    // Declared last, so it is destroyed first and the nginx process is ended while `folder_` still
    // holds its files.
    std::unique_ptr<Child> server_;
};

// A solid picture as the rings carry it: I420 with packed planes, or BGRA.
std::vector<uint8_t> SolidI420(int width, int height, Rgb rgb) {
    // I420 with packed planes: the full-size Y plane, then U and then V, each a quarter of Y. For
    // 320x240 that is 76800 Y bytes, 19200 U bytes and 19200 V bytes, 115200 in all.
    const media::YuvColour yuv = media::ToYuv(rgb.red, rgb.green, rgb.blue);
    // The buffer starts out as U everywhere; the next two lines overwrite the Y plane and the V
    // plane, which leaves only the U plane with that value.
    std::vector<uint8_t> data(static_cast<std::size_t>(width) * height * 3 / 2, yuv.u);
    std::fill_n(data.begin(), width * height, yuv.y);
    // The V plane begins after Y (width*height) and U (width*height/4); for 320x240 that is at
    // byte 96000.
    std::fill(data.begin() + width * height + width * height / 4, data.end(), yuv.v);
    return data;
}

std::vector<uint8_t> SolidBgra(int width, int height, Rgb rgb) {
    // Four bytes per pixel in the order blue, green, red, alpha.
    std::vector<uint8_t> data(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < data.size(); i += 4) {
        data[i] = static_cast<uint8_t>(rgb.blue);
        data[i + 1] = static_cast<uint8_t>(rgb.green);
        data[i + 2] = static_cast<uint8_t>(rgb.red);
        // Alpha is always fully opaque.
        data[i + 3] = 0xFF;
    }
    return data;
}

// One entry of the push's input list: the handle that Handle() returned, the rectangle in canvas
// pixels, a crop mode passed through unchanged, and the colour for the parts of the rectangle the
// picture does not cover.
struct VideoInput {
    int handle;
    int x, y, width, height;
    int cropMode;
    Rgb background;
};

Cmd StartPush(int context, const std::string& url, const std::vector<int>& audioKeys,
              const std::vector<VideoInput>& inputs) {
    // Builds the push command for one context. The fixed output rate of 25 pictures a second is
    // what the grid test's count of at least 100 pictures in 8 s depends on.
    Cmd push(4103);
    push.Field("ContextID", context).Field("OutPutFrameRate", 25).Field("VideoQualityLevel", 2);
    // Exactly one output URL, nested as OutUrlList/OutUrl with the URL as its val attribute.
    Cmd::Add(*Cmd::Add(push.Root(), "OutUrlList"), "OutUrl", url);
    auto* canvas = Cmd::Add(push.Root(), "CanvasSize");
    Cmd::Add(*canvas, "Width", std::to_string(kCanvasWidth));
    Cmd::Add(*canvas, "Height", std::to_string(kCanvasHeight));
    // The audio flag follows from whether `audioKeys` is empty; the AudioInputList element is
    // added in either case, empty when there are no keys.
    push.Field("IsHaveAudioStream", audioKeys.empty() ? 0 : 1);
    auto* audio = Cmd::Add(push.Root(), "AudioInputList");
    for (int key : audioKeys)
        Cmd::Add(*audio, "Input", std::to_string(key));
    auto* video = Cmd::Add(push.Root(), "VideoInputList");
    // Adds a colour element with Red, Green and Blue children under `parent`.
    auto colour = [](TiXmlElement& parent, const char* name, Rgb rgb) {
        auto* element = Cmd::Add(parent, name);
        Cmd::Add(*element, "Red", std::to_string(rgb.red));
        Cmd::Add(*element, "Green", std::to_string(rgb.green));
        Cmd::Add(*element, "Blue", std::to_string(rgb.blue));
    };
    for (const VideoInput& in : inputs) {
        // Each input is an Input element whose val attribute is the handle, with its crop mode,
        // border, background and layout as children.
        auto* input = Cmd::Add(*video, "Input", std::to_string(in.handle));
        Cmd::Add(*input, "CropMode", std::to_string(in.cropMode));
        // Every input gets the same 1-pixel border in a fixed grey.
        Cmd::Add(*input, "BorderWidth", "1");
        colour(*input, "BorderColor", {57, 62, 68});
        colour(*input, "BackgroundColor", in.background);
        auto* layout = Cmd::Add(*input, "Layout");
        Cmd::Add(*layout, "X", std::to_string(in.x));
        Cmd::Add(*layout, "Y", std::to_string(in.y));
        Cmd::Add(*layout, "Width", std::to_string(in.width));
        Cmd::Add(*layout, "Height", std::to_string(in.height));
    }
    return push;
}

class TandrelPushTest : public TandrelTest {
protected:
    // Skips when nginx or its RTMP module is absent. The server must be ready before the helper
    // starts, because each test pushes to it right away.
    void SetUp() override {
        if (!fs::exists("/usr/sbin/nginx") || !fs::exists(NGINX_RTMP_MODULE))
            GTEST_SKIP() << "nginx with its RTMP module is not installed (Debian packages nginx "
                            "and libnginx-mod-rtmp)";
        server_.emplace(dir_.Path() / "nginx");
        ASSERT_TRUE(server_->Ready()) << server_->Log();
        StartHelper();
    }
    // Adds one input on context 1 and waits for the answer numbered 4357. A failure is recorded
    // with EXPECT, so the test goes on and gets handle 0 when no answer came.
    int Handle(int user, int mediaType, int mediaId) {
        client_.Send(AddInput(1, user, mediaType, mediaId));
        const auto answer = client_.WaitFor(4357);
        EXPECT_TRUE(answer && answer->Int("Result") == 0);
        return answer ? answer->Int("InputHandle") : 0;
    }
    // Sends a push or update and waits up to 20 s for the answer numbered 4356; it counts as
    // success only when that answer names the same context and reports Result 0.
    bool Push(const Cmd& cmd, int context) {
        client_.Send(cmd);
        const auto answer = client_.WaitFor(4356, 20s);
        return answer && answer->Int("ContextID") == context && answer->Int("Result") == 0;
    }
    // Plays `stream` from the server for `seconds` of stream time into a file (ffmpeg, the
    // packets copied as they come); the file once ffmpeg ended.
    std::unique_ptr<Child> StartCapture(const std::string& stream, int seconds,
                                        const fs::path& file) {
        // ffmpeg plays the stream from nginx. -t limits it to `seconds` of stream time, -c copy
        // writes the packets without re-encoding, and -y overwrites an earlier file; its errors go
        // to ffmpeg.log.
        return std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                                     "-i", server_->Url(stream), "-t", std::to_string(seconds),
                                     "-c", "copy", file.string()},
            dir_.Path() / "ffmpeg.log");
    }
    struct Played {
        std::vector<media::I420Picture> pictures;
        std::vector<int16_t> sound;
        media::MediaFileInfo info;
    };
    // Reads the whole file. When it cannot be opened, the failure is recorded and an empty result
    // is returned, so the size checks that follow fail on their own.
    Played Decode(const fs::path& file) {
        Played played;
        std::string error;
        auto reader = media::MediaFileReader::Open(file, &error);
        EXPECT_TRUE(reader) << error << "\n" << ReadFile(dir_.Path() / "ffmpeg.log");
        if (!reader)
            return played;
        played.info = reader->Info();
        // Any item that is not a picture is taken as sound, and its samples are appended in order.
        while (auto item = reader->Next()) {
            if (item->kind == media::MediaItem::Kind::Picture)
                played.pictures.push_back(std::move(item->picture));
            else
                played.sound.insert(played.sound.end(), item->samples.begin(), item->samples.end());
        }
        return played;
    }

    // Optional, so that a skipped SetUp never builds a server.
    std::optional<RtmpServer> server_;
};

TEST_F(TandrelPushTest, ThreeCamerasStandInTheirGridCellsAndALayoutUpdateMovesThem) {
    // The number given to Create is the first argument of every Write on that ring; camera
    // pictures use 2, which matches the media type passed to Handle.
    auto cameras = meetingcore::StreamRing::Create(2, client_.Port());
    auto mix = meetingcore::StreamRing::Create(1, client_.Port());
    ASSERT_TRUE(cameras && mix);
    // Three users whose pictures differ in size and colour, so that each grid cell can be told
    // apart by colour alone.
    const struct {
        int user;
        int width, height;
        Rgb colour;
    } senders[] = {{1001, 320, 240, {220, 30, 30}},
                   {1002, 640, 360, {30, 200, 40}},
                   {1003, 176, 144, {30, 40, 220}}};
    std::vector<std::vector<uint8_t>> pictures;
    for (const auto& sender : senders)
        pictures.push_back(SolidI420(sender.width, sender.height, sender.colour));
    // Another camera of user 1001 (media id 1) that no input takes.
    const auto stray = SolidI420(320, 240, {250, 250, 250});
    // Every 40 ms, which is 25 pictures a second, each camera writes one picture with media id 0.
    // The size is packed as (height << 16) | width, so 320x240 becomes 240*65536 + 320 = 15728960.
    RingFeeder video(40ms, [&] {
        for (std::size_t i = 0; i < pictures.size(); ++i)
            cameras->Write(2, 0, (senders[i].height << 16) | senders[i].width, pictures[i].data(),
                           static_cast<uint32_t>(pictures[i].size()), senders[i].user);
        cameras->Write(2, 1, (240 << 16) | 320, stray.data(), static_cast<uint32_t>(stray.size()),
                       1001);
    });
    // 960 samples at 48000 per second make 20 ms, which matches the feeder's period; the byte
    // count passed to Write is 960 * 2 = 1920.
    media::SineTone tone(440, 48000);
    std::vector<int16_t> block(960);
    RingFeeder audio(20ms, [&] {
        tone.Fill(block, 0.5);
        mix->Write(1, 0, 48000, block.data(), static_cast<uint32_t>(block.size() * 2), 0);
    });

    // Media type 2 and media id 0 select the rings' camera pictures; the stray picture with media
    // id 1 is left out.
    const int h1 = Handle(1001, 2, 0);
    const int h2 = Handle(1002, 2, 0);
    const int h3 = Handle(1003, 2, 0);
    // The grid of three: two cells of 320x180 above, one centred below.
    std::vector<VideoInput> grid = {{h1, 0, 0, 320, 180, 2, {0, 0, 0}},
                                    {h2, 320, 0, 320, 180, 2, {0, 0, 0}},
                                    {h3, 160, 180, 320, 180, 2, {0, 0, 0}}};
    // The URL carries a query key, and the last check of the test requires that this key never
    // appears in the helper's log.
    const std::string url = server_->Url("grid") + "?key=topsecret";
    ASSERT_TRUE(Push(StartPush(21, url, {1}, grid), 21)) << LogText();

    const fs::path played = dir_.Path() / "grid.flv";
    // The capture starts only after the push was acknowledged and lasts 8 s of stream time, so the
    // update below falls about halfway through it.
    auto capture = StartCapture("grid", 8, played);
    // Some seconds in, the same context again: the first two swap places on the stream that
    // runs.
    std::this_thread::sleep_for(4s);
    // Only the handles swap, while the rectangles stay in place, so users 1001 and 1002 trade
    // cells and user 1003 stays where it was.
    std::swap(grid[0].handle, grid[1].handle);
    ASSERT_TRUE(Push(StartPush(21, url, {1}, grid), 21));
    // The capture must end by itself, with exit status 0, within 30 s.
    ASSERT_EQ(capture->Wait(30s), std::optional<int>(0))
        << ReadFile(dir_.Path() / "ffmpeg.log") << LogText();

    const auto probe = ProbeFile(played, dir_.Path());
    ASSERT_TRUE(probe.has_value());
    ASSERT_NE(probe->Of("video"), nullptr);
    EXPECT_EQ(probe->Of("video")->codec, "h264");
    EXPECT_EQ(probe->Of("video")->width, kCanvasWidth);
    EXPECT_EQ(probe->Of("video")->height, kCanvasHeight);
    ASSERT_NE(probe->Of("audio"), nullptr);
    EXPECT_EQ(probe->Of("audio")->codec, "aac");

    const Played stream = Decode(played);
    // Picture 25 is about one second into the capture, well before the update at about 4 s.
    ASSERT_GE(stream.pictures.size(), 100u) << "8 s at 25 pictures a second";
    const media::I420Picture& before = stream.pictures[25];
    // The points are the centres of the cells: (160,90) for the cell at 0,0, (480,90) for the one
    // at 320,0, and (320,270) for the one at 160,180.
    EXPECT_TRUE(HasColour(before, 160, 90, senders[0].colour));
    EXPECT_TRUE(HasColour(before, 480, 90, senders[1].colour));
    EXPECT_TRUE(HasColour(before, 320, 270, senders[2].colour));
    // The lower cell spans x 160 to 480, so (60,300) lies in no cell and shows the canvas's black.
    EXPECT_TRUE(HasColour(before, 60, 300, {0, 0, 0})) << "outside every cell";
    std::printf("picture 25 of %zu: %s, %s, %s, %s\n", stream.pictures.size(),
                PixelText(before, 160, 90).c_str(), PixelText(before, 480, 90).c_str(),
                PixelText(before, 320, 270).c_str(), PixelText(before, 60, 300).c_str());
    // The last picture comes after the update, so the two upper colours must have traded places.
    const media::I420Picture& after = stream.pictures.back();
    EXPECT_TRUE(HasColour(after, 160, 90, senders[1].colour)) << "the layout update";
    EXPECT_TRUE(HasColour(after, 480, 90, senders[0].colour));
    EXPECT_TRUE(HasColour(after, 320, 270, senders[2].colour));
    // At least 48000 * 4 samples must be there before the tone's frequency is measured.
    ASSERT_GE(stream.sound.size(), 48000u * 4);
    EXPECT_NEAR(mediafiles::ToneFrequency(mediafiles::Middle(stream.sound, 48000)), 440, 5);

    // Stops context 21 and waits for the answer numbered 4360.
    client_.Send(Cmd(4104).Field("ContextID", 21));
    EXPECT_TRUE(client_.WaitFor(4360, 20s).has_value());
    EXPECT_EQ(LogText().find("topsecret"), std::string::npos) << LogText();
}

TEST_F(TandrelPushTest, AScreenStandsInTheRectangleTheClientGives) {
    // Screen pictures use ring and media type 3.
    auto screen = meetingcore::StreamRing::Create(3, client_.Port());
    ASSERT_TRUE(screen);
    const Rgb cyan{0, 230, 230};
    const auto picture = SolidBgra(800, 600, cyan);
    // One BGRA picture of 800x600 every 100 ms.
    RingFeeder video(100ms, [&] {
        screen->Write(3, 0, (600 << 16) | 800, picture.data(),
                      static_cast<uint32_t>(picture.size()), 0);
    });
    const int handle = Handle(1001, 3, 0);
    // 4:3 fitted into 300x200: 266 wide, the sides in the background colour.
    const Rgb background{200, 200, 40};
    // The rectangle spans x 100 to 400 and y 60 to 260. A 4:3 picture 200 high is 266 wide, which
    // leaves about 17 pixels on each side, so the picture covers roughly x 117 to 383.
    ASSERT_TRUE(Push(
        StartPush(5, server_->Url("screen"), {}, {{handle, 100, 60, 300, 200, 3, background}}), 5))
        << LogText();
    const fs::path played = dir_.Path() / "screen.flv";
    auto capture = StartCapture("screen", 3, played);
    ASSERT_EQ(capture->Wait(30s), std::optional<int>(0)) << ReadFile(dir_.Path() / "ffmpeg.log");
    const Played stream = Decode(played);
    EXPECT_EQ(stream.info.width, kCanvasWidth);
    EXPECT_EQ(stream.info.height, kCanvasHeight);
    // No audio keys were given, so the stream must carry no audio track.
    EXPECT_FALSE(stream.info.hasAudio);
    ASSERT_GE(stream.pictures.size(), 25u);
    const media::I420Picture* shown = &stream.pictures.back();
    // (250,160) is the centre of the rectangle and so lies inside the picture.
    EXPECT_TRUE(HasColour(*shown, 250, 160, cyan));
    // x = 106 lies between the 1-pixel border at x = 100 and the picture's left edge near x = 117.
    EXPECT_TRUE(HasColour(*shown, 106, 160, background)) << "the letterbox at the left";
    EXPECT_TRUE(HasColour(*shown, 394, 160, background)) << "the letterbox at the right";
    // Both points lie outside the rectangle, where the canvas shows black.
    EXPECT_TRUE(HasColour(*shown, 50, 30, {0, 0, 0})) << "outside the rectangle";
    EXPECT_TRUE(HasColour(*shown, 500, 300, {0, 0, 0})) << "outside the rectangle";
}

}  // namespace
}  // namespace tandreltest
