/*
 * Checks the picture side of the remote video render manager. A view made through
 * IVideoRenderManager receives I420 frames through IVideoViewFrames on the same object, which
 * keeps the view's last picture packed and counts the pictures taken. SetUp creates the manager
 * through the factory, queries the second interface, makes one view, and draws two different 32 ×
 * 24 test patterns to deliver.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "ComponentFactory.h"
#include "MediaTestSupport.h"
#include "PictureFrame.h"
#include "kx/IMediaProcessor.h"
#include "media/TestPattern.h"

namespace {

using namespace kx;
using framework::FrameOf;
using mediatest::Packed;

class ViewFramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        factory_ = KXPtr<IComponentFactory>::Attach(new framework::ComponentFactory({}));
        ASSERT_EQ(factory_->CreateComponent(CLSID_RemoteVideoRenderManager, IID_IVideoRenderManager,
                                            nullptr, manager.PutVoid()),
                  KX_OK);
        // Both interfaces are queried from one object, so views made through `manager` are the
        // ones `frames` knows.
        frames = QueryAs<IVideoViewFrames>(manager.Get(), IID_IVideoViewFrames);
        ASSERT_TRUE(frames);
        ASSERT_EQ(manager->CreateView(0x77, 0, &view), 0);
        for (int i = 0; i < 2; ++i) {
            pictures[i].Resize(32, 24);
            media::DrawTestPattern(pictures[i], 3, i);
        }
    }

    KXPtr<IComponentFactory> factory_;
    KXPtr<IVideoRenderManager> manager;
    KXPtr<IVideoViewFrames> frames;
    uint32_t view = 0;
    media::I420Picture pictures[2];
};

TEST_F(ViewFramesTest, ViewKeepsItsLastPictureAndCountsThem) {
    // 32 × 24 luma plus two 16 × 12 chroma planes is 768 + 192 + 192 = 1152 bytes.
    std::vector<uint8_t> buffer(32 * 24 * 3 / 2);
    int32_t width = 0;
    int32_t height = 0;
    uint64_t count = 0;
    EXPECT_LT(frames->GetLastFrame(view, buffer.data(), buffer.size(), &width, &height, &count), 0)
        << "no picture yet";

    ASSERT_EQ(frames->DeliverFrame(view, FrameOf(pictures[0])), 0);
    ASSERT_EQ(frames->DeliverFrame(view, FrameOf(pictures[1])), 0);
    ASSERT_EQ(frames->GetLastFrame(view, buffer.data(), buffer.size(), &width, &height, &count), 0);
    // The last frame comes back as packed planes, the same layout Packed builds.
    EXPECT_EQ(buffer, Packed(pictures[1]));
    EXPECT_NE(Packed(pictures[0]), Packed(pictures[1]));
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 24);
    EXPECT_EQ(count, 2u);

    // A short buffer is refused but still learns the size.
    width = height = 0;
    // One byte short is refused, yet width and height are still written, so a caller can size its
    // buffer from them.
    EXPECT_LT(frames->GetLastFrame(view, buffer.data(), buffer.size() - 1, &width, &height, &count),
              0);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 24);
}

TEST_F(ViewFramesTest, PicturesWithPaddedRowsArePackedAndAPausedViewTakesNone) {
    // The same picture with rows 8 bytes longer than the picture.
    const media::I420Picture& picture = pictures[0];
    // Luma rows of 40 bytes and chroma rows of 24, each 8 longer than the picture's rows.
    std::vector<uint8_t> y(40 * 24), u(24 * 12), v(24 * 12);
    for (int row = 0; row < 24; ++row)
        std::copy_n(&picture.y[row * 32], 32, &y[row * 40]);
    for (int row = 0; row < 12; ++row) {
        std::copy_n(&picture.u[row * 16], 16, &u[row * 24]);
        std::copy_n(&picture.v[row * 16], 16, &v[row * 24]);
    }
    VideoFrame padded = FrameOf(picture);
    padded.y = y.data();
    padded.u = u.data();
    padded.v = v.data();
    padded.strideY = 40;
    padded.strideU = padded.strideV = 24;
    ASSERT_EQ(frames->DeliverFrame(view, padded), 0);

    ASSERT_EQ(manager->PauseView(view, true), 0);
    // A paused view returns a positive code: the call is valid but the picture is dropped, and the
    // count does not grow.
    EXPECT_GT(frames->DeliverFrame(view, FrameOf(pictures[1])), 0) << "not taken";
    std::vector<uint8_t> buffer(32 * 24 * 3 / 2);
    uint64_t count = 0;
    // Null width and height pointers are allowed.
    ASSERT_EQ(frames->GetLastFrame(view, buffer.data(), buffer.size(), nullptr, nullptr, &count),
              0);
    EXPECT_EQ(count, 1u);
    // The picture delivered with padded rows comes back packed, equal to the unpadded original.
    EXPECT_EQ(buffer, Packed(picture));

    ASSERT_EQ(manager->PauseView(view, false), 0);
    EXPECT_EQ(frames->DeliverFrame(view, FrameOf(pictures[1])), 0);
}

TEST_F(ViewFramesTest, UnusablePicturesAndUnknownViewsAreRefused) {
    struct Case {
        const char* what;
        void (*spoil)(VideoFrame&);
    };
    // Each case spoils one field of an otherwise valid frame.
    const Case cases[] = {
        {"no width", [](VideoFrame& f) { f.width = 0; }},
        {"negative height", [](VideoFrame& f) { f.height = -24; }},
        {"huge", [](VideoFrame& f) { f.width = 100000; }},
        {"no luma", [](VideoFrame& f) { f.y = nullptr; }},
        {"no chroma", [](VideoFrame& f) { f.v = nullptr; }},
        {"short luma rows", [](VideoFrame& f) { f.strideY = 31; }},
        {"short chroma rows", [](VideoFrame& f) { f.strideU = 15; }},
    };
    for (const Case& c : cases) {
        VideoFrame frame = FrameOf(pictures[0]);
        c.spoil(frame);
        EXPECT_LT(frames->DeliverFrame(view, frame), 0) << c.what;
    }
    // Id 0 is never given out, and view + 1 was never created.
    for (uint32_t unknown : {0u, view + 1})
        EXPECT_LT(frames->DeliverFrame(unknown, FrameOf(pictures[0])), 0) << unknown;
    uint64_t count = 7;
    uint8_t byte = 0;
    // With no picture yet delivered, the call fails and leaves `count` as it was.
    EXPECT_LT(frames->GetLastFrame(view, &byte, 1, nullptr, nullptr, &count), 0);
    EXPECT_EQ(count, 7u) << "a view without a picture says nothing";
    ASSERT_EQ(manager->DestroyView(view), 0);
    // After DestroyView, the id is refused like any unknown one.
    EXPECT_LT(frames->DeliverFrame(view, FrameOf(pictures[0])), 0);
}

}  // namespace
