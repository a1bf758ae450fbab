// The screen-sharing components on their own: the generated desktop, the VNC render manager's
// renders and pictures, the host's pace by quality bias and the screen paint's traces.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ComponentFactory.h"
#include "PictureFrame.h"
#include "ScreenPaint.h"
#include "VNCRenderManager.h"
#include "VncHost.h"
#include "kx/IMediaGrabber.h"
#include "kx/IVncComponents.h"
#include "media/ScreenCapture.h"
#include "media/TestPattern.h"
#include "support/Inbox.h"
#include "support/TraceCapture.h"

namespace {

using namespace kx;
using media::GeneratedDesktop;

// Reads four bytes at (x, y) through the stride as one value in host byte order.
uint32_t PixelAt(const media::ArgbView& picture, int x, int y) {
    uint32_t pixel = 0;
    std::memcpy(&pixel, picture.data + static_cast<std::ptrdiff_t>(y) * picture.stride + x * 4, 4);
    return pixel;
}

// Every pixel of `rect` in the picture is `colour`.
bool Filled(const media::ArgbView& picture, const GeneratedDesktop::Rect& rect, uint32_t colour) {
    // Returns false at the first pixel that differs, so an empty rectangle is always filled.
    for (int y = rect.top; y < rect.top + rect.height; ++y)
        for (int x = rect.left; x < rect.left + rect.width; ++x)
            if (PixelAt(picture, x, y) != colour)
                return false;
    return true;
}

TEST(GeneratedDesktopTest, PicturesDifferOnlyWhereTheBoxMovesAndShowWhatIsDrawn) {
    GeneratedDesktop desktop(640, 360);
    ASSERT_EQ(desktop.Width(), 640);
    ASSERT_EQ(desktop.Height(), 360);
    const media::ArgbView* captured = desktop.Capture();
    ASSERT_TRUE(captured);
    ASSERT_EQ(captured->stride, 640 * 4);
    // The first picture is copied so it stays unchanged while the second one is captured.
    const std::vector<uint8_t> first(captured->data, captured->data + 640 * 360 * 4);
    const media::ArgbView firstView{first.data(), 640, 360, 640 * 4};
    const media::ArgbView* second = desktop.Capture();

    // MovingBox(n) gives the box's place in picture n, so box0 and box1 belong to the two
    // captures.
    const auto box0 = desktop.MovingBox(0);
    const auto box1 = desktop.MovingBox(1);
    EXPECT_NE(box0.left, box1.left) << "the box moves";
    EXPECT_TRUE(Filled(firstView, box0, GeneratedDesktop::kMovingBox));
    EXPECT_TRUE(Filled(*second, box1, GeneratedDesktop::kMovingBox));
    int changed = 0;
    for (int y = 0; y < 360; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (PixelAt(firstView, x, y) == PixelAt(*second, x, y))
                continue;
            changed++;
            // Every changed pixel lies in the old or the new box, which proves nothing else moved.
            EXPECT_TRUE(box0.Contains(x, y) || box1.Contains(x, y)) << x << "," << y;
        }
    }
    EXPECT_GT(changed, 0);

    // The still parts: background, task bar, the editor's title bar and body, the player.
    EXPECT_EQ(PixelAt(*second, 2, 2), GeneratedDesktop::kBackground);
    EXPECT_TRUE(Filled(*second, desktop.TaskBar(), GeneratedDesktop::kTaskBar));
    const auto editor = desktop.Editor();
    // The editor's top 20 rows are its title bar.
    EXPECT_TRUE(
        Filled(*second, {editor.left, editor.top, editor.width, 20}, GeneratedDesktop::kTitleBar));
    const auto text = desktop.EditorText();
    // Between the text's bottom edge and the editor's bottom edge lies plain body.
    const int belowText = text.top + text.height;
    EXPECT_TRUE(Filled(
        *second, {editor.left, belowText, editor.width, editor.top + editor.height - belowText},
        GeneratedDesktop::kWindowBody));
    const auto player = desktop.Player();
    // The player is plain body from its top down to where the box starts.
    EXPECT_TRUE(Filled(*second, {player.left, player.top, player.width, box1.top - player.top},
                       GeneratedDesktop::kPlayerBody));
    // The line of text: dark ink on the window's body.
    int ink = 0;
    for (int y = text.top; y < text.top + text.height; ++y)
        for (int x = text.left; x < text.left + text.width; ++x)
            ink += (PixelAt(*second, x, y) & 0xFF) < 0x40;
    EXPECT_GT(ink, 100) << "the text is drawn";
    // Under half the text rectangle is ink, so the area is not simply a dark fill.
    EXPECT_LT(ink, text.width * text.height / 2);

    // Deterministic: another desktop of that size draws the same first picture.
    GeneratedDesktop again(640, 360);
    const media::ArgbView* repeat = again.Capture();
    EXPECT_EQ(std::memcmp(repeat->data, first.data(), first.size()), 0);
}

// Pictures that a render's callback got, as (width, first pixel).
struct Pictures {
    // A plain function with a context pointer; the context is the Pictures object registered with
    // the callback.
    static void Take(void* context, const VncPicture& picture) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, picture.data, 4);
        static_cast<Pictures*>(context)->got.Push({picture.width, pixel});
        // A delivered picture is four bytes per pixel with no padding.
        EXPECT_EQ(picture.size, static_cast<uint32_t>(picture.width * picture.height * 4));
    }
    testsupport::Inbox<std::pair<int32_t, uint32_t>> got;
};

// A plain picture of one colour.
media::I420Picture Plain(int width, int height, int red, int green, int blue) {
    media::I420Picture picture;
    picture.Resize(width, height);
    // One YUV colour fills every plane, so the whole picture is that colour.
    const media::YuvColour colour = media::ToYuv(red, green, blue);
    std::fill(picture.y.begin(), picture.y.end(), colour.y);
    std::fill(picture.u.begin(), picture.u.end(), colour.u);
    std::fill(picture.v.begin(), picture.v.end(), colour.v);
    return picture;
}

bool Near(uint32_t argb, uint32_t expected) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((argb >> shift) & 0xFF);
        const int b = static_cast<int>((expected >> shift) & 0xFF);
        // Each of the four bytes may differ by up to 4, allowing for rounding in the colour
        // conversions.
        if (std::abs(a - b) > 4)
            return false;
    }
    return true;
}

TEST(VNCRenderManagerTest, HoldsFourRendersEachWithItsPictureAndCallback) {
    auto manager = KXPtr<framework::VNCRenderManager>::Attach(new framework::VNCRenderManager());
    VncViewParam param;
    param.window = 0x42;
    param.right = 640;
    param.bottom = 360;
    std::vector<uint32_t> ids;
    for (int i = 0; i < 4; ++i) {
        uint32_t id = 0;
        ASSERT_EQ(manager->AddRender2(param, &id), 0);
        EXPECT_NE(id, 0u);
        ids.push_back(id);
    }
    uint32_t fifth = 0;
    // The manager holds four renders, and a fifth is refused.
    EXPECT_LT(manager->AddRender2(param, &fifth), 0) << "no room for a fifth";
    EXPECT_EQ(manager->GetViewCount(), 4);

    Pictures pictures;
    ASSERT_EQ(manager->SetPictureCallback(ids[1], &pictures, &Pictures::Take), 0);
    const media::I420Picture orange = Plain(64, 48, 0xE0, 0x80, 0x20);
    ASSERT_EQ(manager->DeliverFrame(ids[1], framework::FrameOf(orange)), 0);
    const auto got = pictures.got.Pop();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, 64);
    // Alpha 0xFF followed by the red 0xE0, green 0x80 and blue 0x20 that Plain was given.
    EXPECT_TRUE(Near(got->second, 0xFFE08020)) << std::hex << got->second;

    std::vector<uint8_t> kept(64 * 48 * 3 / 2);
    int32_t width = 0, height = 0;
    uint64_t count = 0;
    ASSERT_EQ(manager->GetLastFrame(ids[1], kept.data(), static_cast<uint32_t>(kept.size()), &width,
                                    &height, &count),
              0);
    // One picture was taken, at 64 × 48.
    EXPECT_EQ(std::make_tuple(width, height, count), std::make_tuple(64, 48, 1ull));
    EXPECT_EQ(kept[0], orange.y[0]);
    // Render 0 never got a picture, so it has none to return.
    EXPECT_LT(manager->GetLastFrame(ids[0], kept.data(), static_cast<uint32_t>(kept.size()),
                                    nullptr, nullptr, nullptr),
              0)
        << "each render its own picture";

    // Cleared: the callback is no longer called; the picture is still kept.
    ASSERT_EQ(manager->SetPictureCallback(ids[1], nullptr, nullptr), 0);
    ASSERT_EQ(manager->DeliverFrame(ids[1], framework::FrameOf(orange)), 0);
    // With the callback cleared, the picture is still taken, but nothing is pushed to the inbox.
    EXPECT_EQ(pictures.got.Size(), 0u);

    VncViewParam moved = param;
    moved.left = 10;
    moved.zoom = 50;
    ASSERT_EQ(manager->SetRender(ids[2], moved), 0);
    VncViewParam stored;
    ASSERT_TRUE(manager->ParamOf(ids[2], &stored));
    // SetRender keeps the whole parameter block exactly as given.
    EXPECT_EQ(std::memcmp(&stored, &moved, sizeof stored), 0);

    // After removal, every call on the id is refused.
    ASSERT_EQ(manager->RemoveRender(ids[1]), 0);
    EXPECT_LT(manager->DeliverFrame(ids[1], framework::FrameOf(orange)), 0);
    EXPECT_LT(manager->RemoveRender(ids[1]), 0);
    EXPECT_LT(manager->SetRender(ids[1], param), 0);
    EXPECT_LT(manager->SetPictureCallback(ids[1], &pictures, &Pictures::Take), 0);
    // Removal frees the room, and the new render gets an id not given before.
    ASSERT_EQ(manager->AddRender2(param, &fifth), 0) << "room again";
    EXPECT_EQ(std::count(ids.begin(), ids.end(), fifth), 0) << "a new id";
}

TEST(VNCRenderManagerTest, IsReachedAsARenderManagerAndAsTheViewsPictures) {
    auto manager = KXPtr<framework::VNCRenderManager>::Attach(new framework::VNCRenderManager());
    auto views = QueryAs<IVideoRenderManager>(manager.Get(), IID_IVideoRenderManager);
    auto frames = QueryAs<IVideoViewFrames>(manager.Get(), IID_IVideoViewFrames);
    ASSERT_TRUE(views && frames);
    uint32_t id = 0;
    ASSERT_EQ(views->CreateView(0x10, 0, &id), 0);
    ASSERT_EQ(views->PauseView(id, true), 0);
    const media::I420Picture grey = Plain(32, 32, 128, 128, 128);
    // While paused, DeliverFrame returns exactly 1 rather than an error.
    EXPECT_EQ(frames->DeliverFrame(id, framework::FrameOf(grey)), 1) << "paused: not taken";
    ASSERT_EQ(views->PauseView(id, false), 0);
    EXPECT_EQ(frames->DeliverFrame(id, framework::FrameOf(grey)), 0);
    VideoFrame broken = framework::FrameOf(grey);
    // A luma stride of 8 is shorter than the 32-pixel row.
    broken.strideY = 8;
    EXPECT_LT(frames->DeliverFrame(id, broken), 0);
    ASSERT_EQ(views->DestroyView(id), 0);
    EXPECT_EQ(views->GetViewCount(), 0);
}

TEST(VncHostTest, ThePaceFollowsTheQualityBiasUnlessTheStartDataSetsIt) {
    struct Case {
        int bias;
        VncStartData data;
        int frameRate;
        int minBitRate;
        int maxBitRate;
    };
    // With no start data, the bias picks the pace: 0 gives 10 fps, 1 gives 15 fps, and 2 gives 5
    // fps with the highest bit rate. Start data {25, 800000} sets both values. {0, 1000000} sets
    // only the rate, so the frame rate of bias 2 stays.
    const Case cases[] = {
        {0, {}, 10, 2400000, 2600000},
        {1, {}, 15, 2600000, 3500000},
        {2, {}, 5, 3500000, 5000000},
        {0, {25, 800000, {}}, 25, 800000, 800000},
        {2, {0, 1000000, {}}, 5, 1000000, 1000000},
    };
    for (const Case& c : cases) {
        auto host = KXPtr<framework::VncHost>::Attach(new framework::VncHost(
            [](const VncHostParam&) { return std::make_unique<GeneratedDesktop>(1920, 1080); }));
        VncHostParam param;
        param.nQualityBias = c.bias;
        ASSERT_EQ(host->SetHostParam(param), 0);
        ASSERT_EQ(host->Start(c.data), 0);
        VideoParam video;
        ASSERT_EQ(host->GetVideoParam(&video), 0);
        EXPECT_EQ(std::make_pair(video.width, video.height), std::make_pair(1920, 1080));
        EXPECT_EQ(video.captureFrameRate, c.frameRate) << "bias " << c.bias;
        EXPECT_GE(video.bitRate, c.minBitRate) << "bias " << c.bias;
        EXPECT_LE(video.bitRate, c.maxBitRate) << "bias " << c.bias;
        ASSERT_EQ(host->Stop(), 0);
    }
}

TEST(ScreenPaintTest, KeepsAndTracesWhatItIsGiven) {
    testsupport::TraceCapture traces;
    auto paint = KXPtr<framework::ScreenPaint>::Attach(new framework::ScreenPaint());
    ASSERT_EQ(paint->SetRect(1, 2, 300, 400), 0);
    ASSERT_EQ(paint->Show(true), 0);
    ASSERT_EQ(paint->SetText(u"Sharing é"), 0);
    const auto state = paint->Current();
    EXPECT_EQ(std::make_tuple(state.left, state.top, state.right, state.bottom),
              std::make_tuple(1, 2, 300, 400));
    EXPECT_TRUE(state.shown);
    EXPECT_EQ(state.text, u"Sharing é");
    // Each setter traces exactly one line in a fixed format.
    EXPECT_EQ(traces.Matching("ScreenPaint::SetRect [1,2,300,400].\n").size(), 1u);
    EXPECT_EQ(traces.Matching("ScreenPaint::Show 1.\n").size(), 1u);
    // The UTF-16 text is traced as UTF-8 bytes.
    EXPECT_EQ(traces.Matching("ScreenPaint::SetText Sharing \xC3\xA9.\n").size(), 1u);
    // A null text clears the kept text.
    ASSERT_EQ(paint->SetText(nullptr), 0);
    EXPECT_TRUE(paint->Current().text.empty());
}

TEST(VncComponentsTest, TheFactoryMakesEachWithTheInterfacesItOffers) {
    auto factory = KXPtr<IComponentFactory>::Attach(new framework::ComponentFactory({}));
    struct Case {
        const char* name;
        Guid clsid;
        Guid iid;
        Guid also;  // a second interface of the same object
    };
    const Case cases[] = {
        {"VNC host", CLSID_VncHost, IID_IVncHost, IID_IVideoEncSource},
        {"VNC view", CLSID_VncView, IID_IVncView, IID_IVideoViewFrames},
        {"VNC render manager", CLSID_VNCRenderManager, IID_IVNCRenderManager,
         IID_IVideoRenderManager},
        {"screen paint", CLSID_ScreenPaint, IID_IScreenPaint, IID_IKXUnknown},
    };
    for (const Case& c : cases) {
        KXPtr<IKXUnknown> made;
        ASSERT_EQ(factory->CreateComponent(c.clsid, c.iid, nullptr, made.PutVoid()), KX_OK)
            << c.name;
        KXPtr<IKXUnknown> second;
        EXPECT_EQ(made->QueryInterface(c.also, second.PutVoid()), KX_OK) << c.name;
        KXPtr<IKXUnknown> none;
        // None of these components offers IMediaGrabber.
        EXPECT_EQ(made->QueryInterface(IID_IMediaGrabber, none.PutVoid()), KX_E_NOINTERFACE)
            << c.name;
    }
}

}  // namespace
