/*
 * Checks how the AV device opens, numbers, replaces and releases local cameras, using fakes for
 * the cameras and their components. Tests put fake cameras on the factory's machine or take them
 * off, start the device or ask it to recheck, then read back the open ids, the default camera, the
 * traces, and what the fake components and render managers recorded. CameraChangeLog is registered
 * as a change listener and keeps each notification's added and removed ids. CameraTest wraps the
 * setup order: add the cameras, call SetProduct with the multi-camera flag, then Start.
 */
#include <string>
#include <vector>

#include "AVDeviceFixture.h"
#include "base/TextConv.h"

namespace {

using avtest::AVDeviceTest;
using Container = meetingcore::LocalVideoInfo::Container;

// Reduces records to their ids, in the same order, so a whole open list or notification batch can
// be compared with one EXPECT_EQ.
std::vector<int> IdsOf(const std::vector<Container>& records) {
    std::vector<int> ids;
    for (const Container& c : records)
        ids.push_back(c.id);
    return ids;
}

// "hh:mm:ss yyyy-mm-dd"
bool LooksLikeTimeAndDate(const std::string& text) {
    // A '0' in the shape accepts any digit, and any other character must match exactly: "12:34:56
    // 1234-56-78" passes, while a letter in a digit place or a moved separator fails.
    const std::string shape = "00:00:00 0000-00-00";
    // Checking the length first keeps the index loop inside both strings.
    if (text.size() != shape.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // The shape's character picks the test: at a '0' the text needs a digit, elsewhere the
        // same character.
        if (shape[i] == '0' ? !digit : text[i] != shape[i])
            return false;
    }
    return true;
}

// Records each change notification as one entry in both lists, so index i of added and of removed
// belongs to the same call.
class CameraChangeLog final : public meetingcore::IVideoDeviceChangeNotify {
public:
    void OnVideoDeviceChange(const std::vector<Container>& addedNow,
                             const std::vector<Container>& removedNow) override {
        added.push_back(IdsOf(addedNow));
        removed.push_back(IdsOf(removedNow));
        for (const Container& c : removedNow) {
            // Stays true only while each removed record already has its component and render
            // manager cleared; one record still holding either turns it false for the rest of the
            // test.
            releasedOnRemoval = releasedOnRemoval && !c.component && !c.renderManager;
        }
    }
    std::vector<std::vector<int>> added;
    std::vector<std::vector<int>> removed;
    bool releasedOnRemoval = true;
};

class CameraTest : public AVDeviceTest {
protected:
    // The cameras must be on the machine before Start, because starting is when they are
    // enumerated; the ids run from 0 to count-1.
    void StartWithCameras(int count, bool multiCamera) {
        for (int id = 0; id < count; ++id)
            factory.machine.Add(id);
        SetProduct(true, true, multiCamera);
        Start();
    }
    std::vector<int> OpenIds() { return IdsOf(device.CopyVideoInfo().cameras); }
    void Unplug(int id) {
        // Taking the entry off the machine is how an unplug is simulated; the device sees it only
        // at its next CheckDeviceChange.
        std::erase_if(factory.machine.cameras,
                      [id](const kx::VideoDeviceInfo& info) { return info.id == id; });
    }
};

TEST_F(CameraTest, OneCameraOpensWithoutMultiCameraAndOthersOnTheNextCheck) {
    // With the multi-camera flag off, only camera 0 opens at start. The recheck after plugging in
    // camera 3 then opens all four, but only id 3 is reported as added.
    StartWithCameras(3, false);
    EXPECT_EQ(OpenIds(), std::vector<int>{0});
    EXPECT_EQ(factory.CameraComponent(0)->opened, 0) << "bound to its camera when made";
    EXPECT_EQ(
        traces.Matching("LocalVideoDevice::AddVideoDevice ID = 0,Name = Camera 0,Active = 1\n")
            .size(),
        1u);

    CameraChangeLog log;
    // Registered after start, so the cameras opened at startup leave no entry in the log.
    device.AddVideoDeviceChangeNotify(&log);
    factory.machine.Add(3);
    EXPECT_TRUE(device.CheckDeviceChange(true));
    EXPECT_EQ(OpenIds(), (std::vector<int>{0, 1, 2, 3}));
    ASSERT_EQ(log.added.size(), 1u);
    EXPECT_EQ(log.added[0], std::vector<int>{3}) << "only the camera not seen before is new";
}

TEST_F(CameraTest, AtMostSixCamerasAreOpen) {
    // Eight cameras are plugged in, but the open list stops at six; ids 6 and 7 are left out, and
    // the index and path lookups see only the six.
    StartWithCameras(8, true);
    EXPECT_EQ(OpenIds(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(device.GetVideoDeviceCount(), 6);
    // Sized by kMaxCameras so GetLocalVideoDevice has room for as many records as can be open.
    kx::VideoDeviceInfo infos[meetingcore::kMaxCameras];
    int count = 0;
    ASSERT_TRUE(device.GetLocalVideoDevice(infos, &count));
    EXPECT_EQ(count, 6);
    EXPECT_EQ(std::u16string(infos[5].path), u"/dev/video5");
    EXPECT_EQ(device.GetVideoDeviceIndexByID(5), 5);
    // Id 6 is plugged in but not open, so it has no index; index 6 is past the six open slots, so
    // it has no id.
    EXPECT_EQ(device.GetVideoDeviceIndexByID(6), -1);
    EXPECT_EQ(device.GetVideoDeviceIDByIndex(6), -1);
    EXPECT_TRUE(device.HasVideoDevicePath(u"/dev/video2"));
    EXPECT_FALSE(device.HasVideoDevicePath(u"/dev/video7"));

    // Unplugging id 2 frees a slot. The recheck fills it with id 6, appended at the end rather
    // than placed where id 2 was.
    Unplug(2);
    EXPECT_TRUE(device.CheckDeviceChange(true));
    EXPECT_EQ(OpenIds(), (std::vector<int>{0, 1, 3, 4, 5, 6})) << "a free place takes the next";
}

TEST_F(CameraTest, RemovingTheDefaultCameraMovesTheDefaultOn) {
    StartWithCameras(3, true);
    // Choosing a default stores the camera's path in the config and passes the id to the meeting
    // side.
    ASSERT_TRUE(device.SetDefaultVideoDevice(1));
    EXPECT_EQ(config.CopyDeviceDefaults().CameraPath, u"/dev/video1");
    EXPECT_EQ(meeting.defaultCameras, std::vector<int>{1});
    CameraChangeLog log;
    device.AddVideoDeviceChangeNotify(&log);

    Unplug(1);
    // Removing the default moves it to id 0, the first camera left. The log shows id 1 removed
    // with its component and render manager already released.
    EXPECT_TRUE(device.CheckDeviceChange(true));
    EXPECT_EQ(device.CopyVideoInfo().defaultCameraId, 0);
    EXPECT_EQ(log.removed.back(), std::vector<int>{1});
    EXPECT_TRUE(log.releasedOnRemoval);

    Unplug(2);
    device.CheckDeviceChange(true);
    EXPECT_EQ(device.CopyVideoInfo().defaultCameraId, 0) << "not the default: it stays";
    Unplug(0);
    device.CheckDeviceChange(true);
    // With no camera left, the default becomes -1 and the open list is empty.
    EXPECT_EQ(device.CopyVideoInfo().defaultCameraId, -1);
    EXPECT_TRUE(OpenIds().empty());

    factory.machine.Add(4);
    // Once the list has emptied, a newly plugged camera is opened and reported as added.
    EXPECT_TRUE(device.CheckDeviceChange(true)) << "with none open, the cameras are found again";
    EXPECT_EQ(OpenIds(), std::vector<int>{4});
    EXPECT_EQ(log.added.back(), std::vector<int>{4});
}

TEST_F(CameraTest, TheDefaultCameraComesFromTheStoredPath) {
    // The path is stored before Start, so startup resolves the default from it: "/dev/video2"
    // selects id 2.
    meetingcore::AVDeviceDefaults defaults = config.CopyDeviceDefaults();
    defaults.CameraPath = u"/dev/video2";
    config.SetDeviceDefaults(defaults);
    StartWithCameras(3, true);
    EXPECT_EQ(device.CopyVideoInfo().defaultCameraId, 2);
    // InitDefaultData already ran during start, so a second call returns false.
    EXPECT_FALSE(device.InitDefaultData()) << "once";

    // Counts the parameter sets camera 2 has received so far, to show that choosing the same
    // default again applies nothing new.
    const size_t applied = factory.CameraComponent(2)->params.size();
    EXPECT_TRUE(device.SetDefaultVideoDevice(2));
    EXPECT_EQ(factory.CameraComponent(2)->params.size(), applied) << "the same camera: nothing";
    // Id 9 is not open, so choosing it fails and the meeting side hears nothing.
    EXPECT_FALSE(device.SetDefaultVideoDevice(9));
    EXPECT_TRUE(meeting.defaultCameras.empty());

    defaults.CameraPath = u"/dev/elsewhere";
    config.SetDeviceDefaults(defaults);
    // When the stored path matches no open camera, the getter returns id 0.
    EXPECT_EQ(device.GetDefaultVideoDevice(), 0);
}

TEST_F(CameraTest, AppliedParametersKeepTheStoredFlipAndBeautyWhenAskedTo) {
    StartWithCameras(2, true);
    meetingcore::VideoDeviceConfig stored = *config.GetDefaultVideoConfig(1);
    stored.HSlip = 1;
    stored.BeautyLevel = 4;
    config.SetVideoConfig(1, stored);

    meetingcore::VideoDeviceConfig next = stored;
    next.CapDevId = 1;
    next.HSlip = -1;
    // -1 in HSlip and BeautyLevel keeps the stored values, so the applied parameter carries flip 1
    // and beauty 4 while the new width of 640 goes through.
    next.BeautyLevel = -1;
    next.Width = 640;
    ASSERT_TRUE(device.ApplyVideoParam(next));
    const kx::VideoParam& param = factory.CameraComponent(1)->params.back();
    EXPECT_EQ(param.horizontalFlip, 1);
    EXPECT_EQ(param.beautyLevel, 4);
    EXPECT_EQ(param.width, 640);
    meetingcore::VideoDeviceConfig kept;
    // The stored config keeps the old flip and takes the new width.
    ASSERT_TRUE(config.CopyVideoConfig(1, kept));
    EXPECT_EQ(kept.HSlip, 1);
    EXPECT_EQ(kept.Width, 640);
    EXPECT_EQ(meeting.videoParams, std::vector<int>{1});
    EXPECT_EQ(traces.Matching("DeviceID = 1,DevIndex = 1,InputIndex = 0.\n").size(), 1u);

    // Id 7 is not open, so applying fails and the failure is traced.
    EXPECT_FALSE(device.ApplyVideoParam(7, next));
    EXPECT_EQ(traces.Matching("ApplyVideoParam ID = 7 Failed.\n").size(), 1u);
}

TEST_F(CameraTest, TheSystemTimeIsDrawnBottomLeftInTheDefaultStyle) {
    StartWithCameras(2, true);
    meetingcore::VideoDeviceConfig shown = *config.GetDefaultVideoConfig(0);
    shown.ShowSysTime = 1;
    config.SetVideoConfig(0, shown);
    meetingcore::VideoDeviceConfig hidden = *config.GetDefaultVideoConfig(1);
    hidden.ShowSysTime = 0;
    config.SetVideoConfig(1, hidden);
    // An empty OSD parameter leaves the default overlay style in force.
    config.SetVideoOSDParam({});

    // One call draws on each open camera: camera 0, which shows the time, gets a text overlay, and
    // camera 1 gets an overlay without text.
    device.DrawSystemTime();
    const auto& drawn = factory.CameraComponent(0)->overlays;
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].slot, 1);
    EXPECT_TRUE(drawn[0].withText);
    EXPECT_TRUE(LooksLikeTimeAndDate(WBASELIB::ToUtf8(drawn[0].text)))
        << WBASELIB::ToUtf8(drawn[0].text);
    EXPECT_EQ(drawn[0].colour, 0xFF9731u);
    EXPECT_EQ(drawn[0].fontSize, 12);
    EXPECT_EQ(drawn[0].margin, 20);
    EXPECT_EQ(drawn[0].x, 0);
    EXPECT_EQ(drawn[0].y, -1);
    const auto& removed = factory.CameraComponent(1)->overlays;
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_FALSE(removed[0].withText);

    struct Case {
        int pos;
        int x;
        int y;
    };
    // Position code to corner: 1 gives (0,0), 2 gives (-1,0), 4 gives (-1,-1), and 9 falls back to
    // (0,0). The last overlay is the one from this call.
    for (const Case& c : {Case{1, 0, 0}, Case{2, -1, 0}, Case{4, -1, -1}, Case{9, 0, 0}}) {
        meetingcore::VideoOSDParam osd;
        osd.DateTime = {c.pos, 20, 0x123456};
        config.SetVideoOSDParam(osd);
        device.DrawSystemTime();
        EXPECT_EQ(drawn.back().x, c.x) << c.pos;
        EXPECT_EQ(drawn.back().y, c.y) << c.pos;
        EXPECT_EQ(drawn.back().colour, 0x123456u);
        EXPECT_EQ(drawn.back().fontSize, 20);
    }
}

TEST_F(CameraTest, LocalViewsAreMadeByTheCamerasRenderManager) {
    StartWithCameras(2, true);
    auto& render = factory.CameraComponent(1)->render;

    meetingcore::VideoView empty;
    empty.MediaID = 1;
    empty.UserID = 1001;
    empty.Window = 77;
    empty.DisplayMode = 2;
    // MediaID 1 picks camera 1's render manager. The second argument travels with the window, as
    // the recorded pair {77, 5} shows.
    ASSERT_TRUE(device.CreateLocalVideoView(&empty, 5));
    EXPECT_TRUE(render.rects.empty()) << "an empty rectangle is not set";
    EXPECT_EQ(render.modes, std::vector<int>{2});
    EXPECT_EQ(render.windows, (std::vector<std::pair<intptr_t, int>>{{77, 5}}));
    EXPECT_EQ(empty.created, 1);
    // The view gets the render id from the fake render manager, along with that manager and the
    // camera's component.
    EXPECT_EQ(empty.RenderID, 100u);
    EXPECT_EQ(empty.RenderManager, &render);
    EXPECT_EQ(empty.Component, factory.CameraComponent(1));
    EXPECT_EQ(traces.Matching("AppAVDevice::CreateLocalVideoView [1001,1]:100,77.\n").size(), 1u);

    meetingcore::VideoView placed = empty;
    placed.Rect = {0, 0, 320, 240};
    ASSERT_TRUE(device.CreateLocalVideoView(&placed, 0));
    EXPECT_EQ(render.rects, (std::vector<std::array<int, 4>>{{0, 0, 320, 240}}));

    // Destroying the view clears RenderID and RenderManager, so a second destroy of the same view
    // fails and traces the failure.
    ASSERT_TRUE(device.DestroyVideoView(&empty));
    EXPECT_EQ(render.destroyed, std::vector<uint32_t>{100});
    EXPECT_EQ(empty.RenderID, 0u);
    EXPECT_EQ(empty.RenderManager, nullptr);
    EXPECT_FALSE(device.DestroyVideoView(&empty));
    EXPECT_EQ(traces.Matching("AppAVDevice::DestroyVideoView Fail.\n").size(), 1u);

    meetingcore::VideoView unknown;
    unknown.MediaID = 9;
    // A MediaID with no open camera fails with trace "Fail 2", and a null view fails with the
    // plain trace.
    EXPECT_FALSE(device.CreateLocalVideoView(&unknown, 0));
    EXPECT_EQ(traces.Matching("AppAVDevice::CreateLocalVideoView Fail 2.\n").size(), 1u);
    EXPECT_FALSE(device.CreateLocalVideoView(nullptr, 0));
    EXPECT_EQ(traces.Matching("AppAVDevice::CreateLocalVideoView Fail.\n").size(), 1u);
}

TEST_F(CameraTest, DisabledVideoStaysDisabledForCamerasPluggedLater) {
    StartWithCameras(1, true);
    // The disabled state carries over to a camera plugged in later: camera 1 gets false once, and
    // camera 0 gets false again at the recheck.
    device.SetEnableVideo(false);
    EXPECT_FALSE(device.GetEnableVideo());
    factory.machine.Add(1);
    device.CheckDeviceChange(true);
    EXPECT_EQ(factory.CameraComponent(1)->enables, std::vector<bool>{false});
    EXPECT_EQ(factory.CameraComponent(0)->enables, (std::vector<bool>{false, false}));
}

TEST_F(CameraTest, CamerasWithoutPathOrNameAreSkipped) {
    // A camera with an empty path or an empty name is skipped, so only id 2 opens.
    factory.machine.cameras.push_back(testsupport::FakeCameraMachine::Camera(0, u"", u"No path"));
    factory.machine.cameras.push_back(testsupport::FakeCameraMachine::Camera(1, u"/dev/x", u""));
    factory.machine.Add(2);
    SetProduct(true, true, true);
    Start();
    EXPECT_EQ(OpenIds(), std::vector<int>{2});
}

}  // namespace
