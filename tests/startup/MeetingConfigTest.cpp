/*
 * Checks MeetingConfig, the per-meeting settings store built over an AppConfig. A new one reads
 * the application's defaults for audio, display style, recording and video, and starts with a full
 * HD room and an empty login. Store* keeps a record only in the meeting, while Write* also hands
 * it to the AppConfig, and Remove drops it from both. Server parameters are looked up by kind. A
 * written layout can be read one screen at a time and emptied of screens while its version stays.
 */
#include "startup/MeetingConfig.h"

#include <gtest/gtest.h>

#include "core/AppConfig.h"

namespace meetingcore {
namespace {

// Gives each test a fresh AppConfig, passed by pointer to the MeetingConfig under test, so no test
// sees another's writes.
class MeetingConfigTest : public ::testing::Test {
protected:
    AppConfig app;
};

TEST_F(MeetingConfigTest, StartsFromTheApplicationDefaultsAndAFullHdRoom) {
    MeetingConfig config(&app);
    const RoomConfig* room = config.ReadRoomConfig();
    EXPECT_EQ(room->EnableAudio, 1);
    EXPECT_EQ(room->EnableVideo, 1);
    EXPECT_EQ(room->VideoWidth, 1920);
    EXPECT_EQ(room->VideoHeight, 1080);
    EXPECT_EQ(room->VideoBitrate, 3000);
    EXPECT_EQ(room->VideoFrameRate, 30);
    EXPECT_EQ(room->EnableWB, 0);
    EXPECT_EQ(room->AudioBrdCount, 0);
    // These are compared by value against what the AppConfig returns, not by pointer.
    EXPECT_EQ(*config.ReadAudioParam(), *app.GetDefaultAudioParam());
    EXPECT_EQ(*config.ReadDisplayStyle(), *app.GetDefaultStyle());
    EXPECT_EQ(*config.ReadRecordSettings(), *app.GetDefaultRecordSettings());
    // Ids 0 and 63 both read the application's default video config; id 64, just past them, reads
    // null.
    for (int id : {0, 63}) {
        ASSERT_NE(config.ReadVideoConfig(static_cast<uint8_t>(id)), nullptr) << id;
        EXPECT_EQ(*config.ReadVideoConfig(static_cast<uint8_t>(id)),
                  *app.GetDefaultVideoConfig(id));
    }
    EXPECT_EQ(config.ReadVideoConfig(64), nullptr);
    // The login parameters do not come from the application: they compare equal to a
    // default-constructed LoginParam.
    EXPECT_EQ(*config.ReadLoginParam(), LoginParam());
}

TEST_F(MeetingConfigTest, WriteHandsRecordsToTheApplicationStoreOnlyKeeps) {
    MeetingConfig config(&app);
    AudioParam audio;
    audio.CapVolume = 77;
    config.StoreAudioParam(audio);
    EXPECT_EQ(config.CopyAudioParam().CapVolume, 77);
    // After only a Store, the application still holds a different capture volume.
    EXPECT_NE(app.CopyAudioParam().CapVolume, 77);
    config.WriteAudioParam(audio);
    EXPECT_EQ(app.CopyAudioParam().CapVolume, 77);

    VideoDeviceConfig video;
    video.Bitrate = 12345;
    config.StoreVideoConfig(3, video);
    VideoDeviceConfig out;
    // The application may have no record for id 3 yet, or one with another bitrate; either way
    // passes.
    EXPECT_TRUE(!app.CopyVideoConfig(3, out) || out.Bitrate != 12345);
    config.WriteVideoConfig(3, video);
    ASSERT_TRUE(app.CopyVideoConfig(3, out));
    EXPECT_EQ(out.Bitrate, 12345);
    // Remove takes id 3 out of the meeting and out of the application alike.
    config.RemoveVideoConfig(3);
    EXPECT_FALSE(config.CopyVideoConfig(3, out));
    EXPECT_FALSE(app.CopyVideoConfig(3, out));
    // Reset brings id 3 back in the meeting, equal to the application's default video config.
    config.ResetVideoConfig();
    ASSERT_TRUE(config.CopyVideoConfig(3, out));
    EXPECT_EQ(out, *app.GetDefaultVideoConfig(3));

    AVDeviceDefaults defaults = config.CopyDeviceDefaults();
    defaults.CaptureFollowSystem = 0;
    config.WriteDeviceDefaults(defaults);
    EXPECT_EQ(app.CopyDeviceDefaults(), defaults);
}

TEST_F(MeetingConfigTest, ServerParamsAreKeptByKind) {
    MeetingConfig config(&app);
    ServerParam front;
    front.Kind = kServerFront;
    front.Servers.push_back({1089, u"127.0.0.1"});
    config.WriteServerParam(kServerFront, front);
    ServerParam out;
    ASSERT_TRUE(config.CopyServerParam(kServerFront, out));
    EXPECT_EQ(out, front);
    // Only the kind that was written exists: another kind fails to copy and also reads null.
    EXPECT_FALSE(config.CopyServerParam(kServerVNC, out));
    EXPECT_EQ(config.ReadServerParam(kServerVNC), nullptr);
    // Clearing removes every kind, including the one written above.
    config.ClearServerParam();
    EXPECT_EQ(config.ReadServerParam(kServerFront), nullptr);
}

TEST_F(MeetingConfigTest, ScreenLayoutsCopyOneScreenAndRemoveAll) {
    // The config is built over a null AppConfig; the layout calls below run without one.
    MeetingConfig config(nullptr);
    MeetingLayoutInfo layout;
    layout.Version = 2;
    layout.Screens[1].LayoutMode = 4;
    config.WriteLayoutInfo(layout);
    ScreenLayout screen;
    ASSERT_TRUE(config.CopyScreenLayout(1, screen));
    EXPECT_EQ(screen.LayoutMode, 4);
    // Only screen 1 was written, so screen 2 copies nothing.
    EXPECT_FALSE(config.CopyScreenLayout(2, screen));
    config.RemoveAllScreens();
    EXPECT_FALSE(config.CopyScreenLayout(1, screen));
    // Removing all screens leaves the rest of the layout, such as its version, in place.
    EXPECT_EQ(config.ReadLayoutInfo()->Version, 2);
}

}  // namespace
}  // namespace meetingcore
