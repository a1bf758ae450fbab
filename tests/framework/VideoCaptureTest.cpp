/*
 * Drives the camera capture component through the component factory, which reads a camera profile
 * from a file in a given folder. The checks cover enumeration and its refresh after the profile
 * changes, calls refused before OpenDevice, input names, parameter validation, live pictures,
 * overlay text, and each camera's own render manager. FrameSink copies every delivered frame into
 * a Picture and queues it in an Inbox, so the test thread waits with a timeout. Open, Param and
 * Capture chain the calls a camera needs in order: open, set parameters, add a sink, then enable
 * capture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <tuple>

#include "ComponentFactory.h"
#include "DeviceTestSupport.h"
#include "VideoCapture.h"
#include "VideoRenderManager.h"
#include "kx/IVideoCapture.h"
#include "support/Inbox.h"
#include "support/TraceCapture.h"

namespace {

using namespace kx;
using namespace std::chrono_literals;

// Three cameras: id 5 lists two inputs, id 3 lists none, and id 9 has no path.
constexpr const char* kProfile = R"({
  "cameras": [{"id": 3, "path": "/dev/video0", "name": "Integrated Camera"},
              {"id": 5, "path": "/dev/video2", "name": "USB Camera", "inputs": ["Camera", "HDMI"]},
              {"id": 9, "name": "No Path"}]})";

// A copy of one captured picture.
struct Picture {
    int32_t cameraId = 0;
    int width = 0;
    int height = 0;
    // Planes without row padding: y holds width × height bytes, and u and v each hold (width / 2)
    // × (height / 2).
    std::vector<uint8_t> y, u, v;

    // Indexes the packed luma row by row with no bounds check, so callers keep x < width and row <
    // height.
    uint8_t Luma(int x, int row) const { return y[static_cast<size_t>(row) * width + x]; }
    // The luma of a rectangle, row after row.
    std::vector<uint8_t> Region(int left, int top, int right, int bottom) const {
        std::vector<uint8_t> out;
        for (int row = top; row < bottom; ++row)
            for (int x = left; x < right; ++x)
                out.push_back(Luma(x, row));
        return out;
    }
};

class FrameSink final : public IVideoFrameSink {
public:
    // Copies each plane row by row, dropping stride padding, so two pictures compare equal exactly
    // when their visible bytes are equal.
    void OnVideoFrame(int32_t cameraId, const VideoFrame& frame) override {
        Picture picture{cameraId, frame.width, frame.height, {}, {}, {}};
        // Takes `width` bytes from each of `height` rows spaced `stride` apart. For example, luma
        // 320 wide with stride 384 yields 320 × 240 bytes.
        auto copy = [](const uint8_t* plane, int stride, int width, int height) {
            std::vector<uint8_t> out;
            for (int row = 0; row < height; ++row)
                out.insert(out.end(), plane + row * stride, plane + row * stride + width);
            return out;
        };
        picture.y = copy(frame.y, frame.strideY, frame.width, frame.height);
        // Chroma planes are half the width and height; odd sizes round down.
        picture.u = copy(frame.u, frame.strideU, frame.width / 2, frame.height / 2);
        picture.v = copy(frame.v, frame.strideV, frame.width / 2, frame.height / 2);
        pictures.Push(std::move(picture));
    }
    // The next picture made after everything that came so far.
    std::optional<Picture> Fresh() {
        // Discards what is already queued without waiting.
        while (pictures.Pop(0ms)) {
        }
        pictures.Pop(10s);  // may have been drawn before the caller's change
        // After the discard above, this is the first picture certainly made after the caller's
        // change; it is empty if none comes within 10 s.
        return pictures.Pop(10s);
    }

    testsupport::Inbox<Picture> pictures;
};

// Turns a null-terminated UTF-16 field into a string for comparison.
std::u16string Text(const char16_t* field) {
    return field;
}

class VideoCaptureTest : public ::testing::Test {
protected:
    // Each test gets its own factory reading the profile's folder; Attach adopts the newly made
    // factory.
    void SetUp() override {
        factory_ = KXPtr<IComponentFactory>::Attach(
            new framework::ComponentFactory({0, "", profile.Folder()}));
    }

    KXPtr<IVideoCapture> Create() {
        KXPtr<IVideoCapture> made;
        factory_->CreateComponent(CLSID_VideoCapture, IID_IVideoCapture, nullptr, made.PutVoid());
        return made;
    }

    // A component opened as the camera of `id`.
    KXPtr<IVideoCapture> Open(int32_t id) {
        auto camera = Create();
        VideoDeviceInfo info;
        info.id = id;
        // A refused id yields an empty pointer, so callers check the pointer rather than a result
        // code.
        if (camera->OpenDevice(info) != 0)
            return {};
        return camera;
    }

    static VideoParam Param(int width, int height, int frameRate) {
        VideoParam param;
        param.width = width;
        param.height = height;
        param.captureFrameRate = frameRate;
        // Only size, rate and quality are set; every other field keeps its default.
        param.quality = 100;
        return param;
    }

    // Opens camera `id` capturing at `width` × `height` into `sink`.
    KXPtr<IVideoCapture> Capture(int32_t id, FrameSink& sink, int width = 320, int height = 240) {
        auto camera = Open(id);
        // Parameters must be set on an opened camera before capture is enabled; either failure
        // yields an empty pointer.
        if (!camera || camera->SetVideoParam(Param(width, height, 30)) != 0)
            return {};
        camera->AddFrameSink(&sink);
        camera->EnableCapture(true);
        return camera;
    }

    // Declared before factory_, so the profile exists when SetUp builds the factory and is
    // destroyed after it.
    devicetest::ProfileFile profile{kProfile};
    KXPtr<IComponentFactory> factory_;
};

TEST_F(VideoCaptureTest, EnumeratesTheProfilesCamerasAndFollowsItsEdits) {
    auto enumeration = Create();
    ASSERT_TRUE(enumeration);
    // The device list is read again from the profile here, before it is counted.
    EXPECT_EQ(enumeration->NotifyCapDeviceChange(), 0);
    EXPECT_EQ(enumeration->GetDeviceCount(), 3);

    // Room for the largest list a caller can ask for.
    std::vector<VideoDeviceInfo> table(kMaxVideoDeviceInfos);
    ASSERT_EQ(enumeration->GetDevices(table.data(), kMaxVideoDeviceInfos), 3);
    EXPECT_EQ(table[0].id, 3);
    EXPECT_EQ(Text(table[0].path), u"/dev/video0");
    EXPECT_EQ(Text(table[0].name), u"Integrated Camera");
    EXPECT_EQ(table[1].id, 5);
    EXPECT_EQ(Text(table[1].path), u"/dev/video2");
    EXPECT_EQ(table[2].id, 9);
    EXPECT_EQ(Text(table[2].path), u"") << "listed without a path; the core skips it";
    EXPECT_EQ(Text(table[2].name), u"No Path");

    // Less room than cameras: the room is filled, the answer is still every camera.
    std::vector<VideoDeviceInfo> small(2);
    small[1].id = -7;
    // GetDevices fills at most the room it is given but returns the total. A null table with room
    // 0 asks only for the count, and a null table with room 1 is refused.
    EXPECT_EQ(enumeration->GetDevices(small.data(), 1), 3);
    EXPECT_EQ(small[0].id, 3);
    EXPECT_EQ(small[1].id, -7) << "written past the room";
    EXPECT_EQ(enumeration->GetDevices(nullptr, 0), 3);
    EXPECT_LT(enumeration->GetDevices(nullptr, 1), 0);

    // The rewritten profile takes effect only once NotifyCapDeviceChange is called again.
    profile.Write(R"({"cameras": [{"id": 5, "path": "/dev/video2", "name": "USB Camera"}]})");
    enumeration->NotifyCapDeviceChange();
    EXPECT_EQ(enumeration->GetDeviceCount(), 1);
    ASSERT_EQ(enumeration->GetDevices(table.data(), kMaxVideoDeviceInfos), 1);
    EXPECT_EQ(table[0].id, 5);
}

TEST_F(VideoCaptureTest, CameraOperationsNeedAnOpenedCamera) {
    auto camera = Create();
    char16_t name[32];
    // Before OpenDevice, each of these calls returns a negative code.
    EXPECT_LT(camera->SetVideoParam(Param(320, 240, 15)), 0);
    EXPECT_LT(camera->EnableCapture(true), 0);
    EXPECT_LT(camera->GetVideoInputCount(), 0);
    EXPECT_LT(camera->GetVideoInputInfo(0, name, 32), 0);
    EXPECT_LT(camera->ShowPropertyPage(1), 0);
    EXPECT_LT(camera->DrawOverlayText(1, u"12:00", 0xFFFFFF, 12, 20, 0, 0), 0);

    VideoDeviceInfo unknown;
    unknown.id = 4;
    // Id 4 is not in the profile, so the open fails and leaves the component unopened.
    EXPECT_LT(camera->OpenDevice(unknown), 0);
    VideoDeviceInfo known;
    known.id = 5;
    ASSERT_EQ(camera->OpenDevice(known), 0);
    EXPECT_LT(camera->OpenDevice(known), 0) << "a component is one camera";
    // The same call that failed before the open now succeeds.
    EXPECT_EQ(camera->ShowPropertyPage(1), 0);

    // The component journals its calls as text such as "OpenDevice(5)", and these entries are
    // searched for.
    const std::vector<std::string> journal = devicetest::JournalOf(camera.Get());
    EXPECT_NE(std::find(journal.begin(), journal.end(), "ShowPropertyPage(1)"), journal.end());
    EXPECT_NE(std::find(journal.begin(), journal.end(), "OpenDevice(5)"), journal.end());
}

TEST_F(VideoCaptureTest, InputsComeFromTheProfile) {
    struct Case {
        int32_t id;
        std::vector<std::u16string> inputs;
    };
    // Camera 3 lists no inputs yet reports one named Camera; camera 5 reports its two listed
    // inputs in order.
    for (const Case& c : {Case{3, {u"Camera"}}, Case{5, {u"Camera", u"HDMI"}}}) {
        auto camera = Open(c.id);
        ASSERT_TRUE(camera);
        ASSERT_EQ(camera->GetVideoInputCount(), static_cast<int>(c.inputs.size()));
        for (std::size_t i = 0; i < c.inputs.size(); ++i) {
            char16_t name[64];
            ASSERT_EQ(camera->GetVideoInputInfo(static_cast<int>(i), name, 64), 0);
            EXPECT_EQ(Text(name), c.inputs[i]);
        }
        // One past the last input is refused, and the name buffer is still cleared to an empty
        // string.
        char16_t name[4] = {u'x'};
        EXPECT_LT(camera->GetVideoInputInfo(static_cast<int>(c.inputs.size()), name, 4), 0);
        EXPECT_EQ(name[0], 0);
    }
    auto camera = Open(5);
    char16_t cut[3];
    // A buffer of 3 holds two characters and the terminator, so HDMI comes back cut to HD and the
    // call still succeeds.
    ASSERT_EQ(camera->GetVideoInputInfo(1, cut, 3), 0);
    EXPECT_EQ(Text(cut), u"HD");
}

TEST_F(VideoCaptureTest, ParametersAreValidatedAndKept) {
    testsupport::TraceCapture traces;
    auto camera = Open(3);
    ASSERT_TRUE(camera);
    VideoParam none;
    EXPECT_LT(camera->GetVideoParam(&none), 0) << "nothing applied yet";
    struct Case {
        int width;
        int height;
        int frameRate;
        bool accepted;
    };
    // Each refused case breaks one bound: an odd width or height, a width of 14, a height of 4098,
    // a rate of 0 or 61, or a negative width.
    const Case cases[] = {
        {640, 480, 15, true},   {16, 16, 1, true},     {4096, 4096, 60, true},
        {641, 480, 15, false},  {640, 481, 15, false}, {14, 480, 15, false},
        {640, 4098, 15, false}, {640, 480, 0, false},  {640, 480, 61, false},
        {-640, 480, 15, false},
    };
    for (const Case& c : cases) {
        VideoParam param = Param(c.width, c.height, c.frameRate);
        param.bitRate = 512000;
        const int result = camera->SetVideoParam(param);
        EXPECT_EQ(result == 0, c.accepted) << c.width << "x" << c.height << "@" << c.frameRate;
        if (c.accepted) {
            VideoParam kept;
            ASSERT_EQ(camera->GetVideoParam(&kept), 0);
            // The whole struct, bitRate included, must come back byte for byte.
            EXPECT_EQ(std::memcmp(&kept, &param, sizeof param), 0);
        }
    }
    VideoParam kept;
    camera->GetVideoParam(&kept);
    // The last accepted case set 4096 × 4096, and every case after it was refused.
    EXPECT_EQ(kept.width, 4096) << "a refused set leaves the last good one";
    EXPECT_FALSE(
        traces.Matching("VideoCapture::SetVideoParam 641x480 at 15 fps is refused.\n").empty());
}

TEST_F(VideoCaptureTest, CapturedPicturesHaveTheAppliedSizeAndDifferPerCameraAndOverTime) {
    FrameSink first;
    FrameSink second;
    // Both cameras capture at once, each into its own sink.
    auto cameraA = Capture(3, first, 320, 240);
    auto cameraB = Capture(5, second, 320, 240);
    ASSERT_TRUE(cameraA && cameraB);

    const auto a1 = first.pictures.Pop(10s);
    const auto a2 = first.pictures.Pop(10s);
    const auto b1 = second.pictures.Pop(10s);
    ASSERT_TRUE(a1 && a2 && b1);
    EXPECT_EQ(a1->cameraId, 3);
    EXPECT_EQ(b1->cameraId, 5);
    EXPECT_EQ(a1->width, 320);
    EXPECT_EQ(a1->height, 240);
    EXPECT_NE(a1->y, a2->y) << "the pattern moves";
    EXPECT_TRUE(a1->u != b1->u || a1->v != b1->v) << "two cameras, two patterns";

    // A new parameter set resizes the pictures.
    ASSERT_EQ(cameraA->SetVideoParam(Param(160, 96, 30)), 0);
    // Fresh skips pictures that may have been made at the old size.
    const auto resized = first.Fresh();
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->width, 160);
    EXPECT_EQ(resized->height, 96);
    EXPECT_EQ(resized->y.size(), 160u * 96);

    // Disabled, nothing comes; enabled again, pictures come again.
    ASSERT_EQ(cameraA->EnableCapture(false), 0);
    // Camera A's queue is emptied after the disable. Waiting for two pictures from camera B then
    // gives A time in which a picture would have arrived had it kept capturing.
    while (first.pictures.Pop(0ms)) {
    }
    second.pictures.Pop(10s);
    second.pictures.Pop(10s);
    EXPECT_EQ(first.pictures.Size(), 0u) << "pictures while disabled";
    ASSERT_EQ(cameraA->EnableCapture(true), 0);
    EXPECT_TRUE(first.pictures.Pop(10s));

    EXPECT_EQ(cameraA->RemoveFrameSink(&first), 0);
    // A sink is removed once; removing it again is refused.
    EXPECT_LT(cameraA->RemoveFrameSink(&first), 0);
    cameraB->RemoveFrameSink(&second);
}

TEST_F(VideoCaptureTest, OverlayTextIsDrawnAtItsAnchorAndRemoved) {
    FrameSink sink;
    auto camera = Capture(3, sink, 320, 240);
    ASSERT_TRUE(camera);
    // The corners hold no moving part of the pattern: they change only with the text.
    const auto topLeft = [](const Picture& p) { return p.Region(0, 0, 160, 60); };
    const auto bottomRight = [](const Picture& p) { return p.Region(160, 180, 320, 240); };
    const auto plain = sink.Fresh();
    ASSERT_TRUE(plain);

    // Slot 1, white, with the fifth argument keeping the text 20 pixels from the edges. Anchor 0,
    // 0 places it top-left, which is what the margin checks below assume.
    ASSERT_EQ(camera->DrawOverlayText(1, u"12:34:56 2026-12-14", 0xFFFFFF, 16, 20, 0, 0), 0);
    const auto withTime = sink.Fresh();
    ASSERT_TRUE(withTime);
    EXPECT_NE(topLeft(*withTime), topLeft(*plain)) << "the text is in the top-left corner";
    EXPECT_EQ(bottomRight(*withTime), bottomRight(*plain));
    // White ink somewhere inside the margin-shifted text box, none in the margin itself.
    bool ink = false;
    // Luma of 200 or more counts as the white ink.
    for (int row = 20; row < 60; ++row)
        for (int x = 20; x < 160; ++x)
            ink = ink || withTime->Luma(x, row) >= 200;
    EXPECT_TRUE(ink);
    // The top 18 rows, which lie inside the 20-pixel margin, stay as in the plain picture.
    EXPECT_EQ(withTime->Region(0, 0, 320, 18), plain->Region(0, 0, 320, 18));

    ASSERT_EQ(camera->DrawOverlayText(2, u"Demo One", 0xFFFFFF, 16, 20, -1, -1), 0);
    const auto both = sink.Fresh();
    ASSERT_TRUE(both);
    EXPECT_NE(bottomRight(*both), bottomRight(*plain)) << "anchor -1, -1: bottom-right";
    // The rightmost 20 columns are the margin of the bottom-right text and stay unchanged.
    EXPECT_EQ(both->Region(300, 0, 320, 240), plain->Region(300, 0, 320, 240)) << "margin";

    // Both a null and an empty text clear their slot.
    ASSERT_EQ(camera->DrawOverlayText(1, nullptr, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(camera->DrawOverlayText(2, u"", 0, 0, 0, 0, 0), 0);
    const auto removed = sink.Fresh();
    ASSERT_TRUE(removed);
    EXPECT_EQ(topLeft(*removed), topLeft(*plain));
    EXPECT_EQ(bottomRight(*removed), bottomRight(*plain));
    // A slot index equal to kOverlaySlots is refused.
    EXPECT_LT(camera->DrawOverlayText(framework::VideoCapture::kOverlaySlots, u"x", 0, 12, 0, 0, 0),
              0);
    camera->RemoveFrameSink(&sink);
}

TEST_F(VideoCaptureTest, RenderManagerIsTheCamerasOwn) {
    auto cameraA = Open(3);
    auto cameraB = Open(5);
    auto managerA = QueryAs<IVideoRenderManager>(cameraA.Get(), IID_IVideoRenderManager);
    auto again = QueryAs<IVideoRenderManager>(cameraA.Get(), IID_IVideoRenderManager);
    auto managerB = QueryAs<IVideoRenderManager>(cameraB.Get(), IID_IVideoRenderManager);
    ASSERT_TRUE(managerA && managerB);
    // A second query returns the same manager object.
    EXPECT_EQ(managerA.Get(), again.Get());
    EXPECT_NE(managerA.Get(), managerB.Get());
    uint32_t id = 0;
    // A view made through camera A's manager is not counted by camera B's.
    ASSERT_EQ(managerA->CreateView(0x1234, 7, &id), 0);
    EXPECT_EQ(managerA->GetViewCount(), 1);
    EXPECT_EQ(managerB->GetViewCount(), 0);
}

TEST(VideoRenderManager, KeepsViewsByRenderId) {
    auto manager =
        KXPtr<framework::VideoRenderManager>::Attach(new framework::VideoRenderManager());
    uint32_t first = 0;
    uint32_t second = 0;
    ASSERT_EQ(manager->CreateView(0x51, 2, &first), 0);
    ASSERT_EQ(manager->CreateView(0x52, 3, &second), 0);
    // Ids start at 1, so 0 is never a valid render id.
    EXPECT_EQ(first, 1u) << "render ids count from 1";
    EXPECT_EQ(second, 2u);
    // A null out pointer for the id is refused.
    EXPECT_LT(manager->CreateView(0x53, 0, nullptr), 0);

    EXPECT_EQ(manager->SetViewRect(first, 10, 20, 330, 260), 0);
    EXPECT_EQ(manager->SetDisplayMode(first, 2), 0);
    EXPECT_EQ(manager->ShowView(first, false), 0);
    EXPECT_EQ(manager->PauseView(first, true), 0);
    const auto view = manager->FindView(first);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->window, 0x51);
    EXPECT_EQ(view->argument, 2);
    EXPECT_EQ(std::make_tuple(view->left, view->top, view->right, view->bottom),
              std::make_tuple(10, 20, 330, 260));
    EXPECT_EQ(view->displayMode, 2);
    EXPECT_FALSE(view->shown);
    EXPECT_TRUE(view->paused);
    const auto untouched = manager->FindView(second);
    ASSERT_TRUE(untouched);
    EXPECT_TRUE(untouched->shown);
    EXPECT_FALSE(untouched->paused);
    // A view without SetViewRect keeps a zero rectangle, is shown and is not paused.
    EXPECT_EQ(untouched->right, 0);

    // Id 0 is never given out, and 3 is not given out yet, so every call on them is refused.
    for (uint32_t unknown : {0u, 3u}) {
        EXPECT_LT(manager->SetViewRect(unknown, 0, 0, 1, 1), 0) << unknown;
        EXPECT_LT(manager->SetDisplayMode(unknown, 1), 0) << unknown;
        EXPECT_LT(manager->ShowView(unknown, true), 0) << unknown;
        EXPECT_LT(manager->PauseView(unknown, true), 0) << unknown;
        EXPECT_LT(manager->DestroyView(unknown), 0) << unknown;
    }
    EXPECT_EQ(manager->DestroyView(first), 0);
    EXPECT_LT(manager->DestroyView(first), 0) << "destroyed once";
    EXPECT_EQ(manager->GetViewCount(), 1);
    uint32_t third = 0;
    ASSERT_EQ(manager->CreateView(0x54, 0, &third), 0);
    EXPECT_EQ(third, 3u) << "an id is not given out again";

    // A manager holds a bounded number of views.
    for (std::size_t i = manager->GetViewCount(); i < framework::VideoRenderManager::kMaxViews; ++i)
        ASSERT_EQ(manager->CreateView(0, 0, &third), 0);
    EXPECT_LT(manager->CreateView(0, 0, &third), 0);
}

}  // namespace
