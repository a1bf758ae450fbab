/*
 * Keeps one value of each meeting record in a LockedRecord or a CameraRecordMap, all sharing
 * lock_. Each record kind offers Copy, which returns a copy taken under the lock; Read, which
 * returns a pointer into the store for lock-free reading on the owner's pump; and Write, which
 * replaces the whole value. For audio parameters, device defaults, display style and video
 * configurations, Write also passes the value on to the application configuration, while Store
 * changes only the in-memory record.
 */
#pragma once

#include "core/CameraRecordMap.h"
#include "core/IMeetingConfig.h"
#include "startup/LockedRecord.h"

namespace meetingcore {

// Used here only through a pointer; the implementation includes its definition.
class IAppConfig;

// The meeting's record store: one value of each record kind under one lock. Some records are
// also handed to the application configuration, which keeps them beyond the meeting.
class MeetingConfig final : public IMeetingConfig {
public:
    // Takes the initial values from the application configuration (none: the records' own).
    explicit MeetingConfig(IAppConfig* appConfig);
    // Copying is refused because every record holds a reference to this object's lock_.
    MeetingConfig(const MeetingConfig&) = delete;
    MeetingConfig& operator=(const MeetingConfig&) = delete;

    LoginParam CopyLoginParam() override { return login_.Copy(); }
    // The pointer stays valid as long as the store, but its content can be replaced in place by a
    // Write from another thread.
    const LoginParam* ReadLoginParam() override { return login_.Read(); }
    void WriteLoginParam(const LoginParam& record) override { login_.Replace(record); }
    RoomSrvInfo CopyRoomSrvInfo() override { return roomSrv_.Copy(); }
    const RoomSrvInfo* ReadRoomSrvInfo() override { return roomSrv_.Read(); }
    void WriteRoomSrvInfo(const RoomSrvInfo& record) override { roomSrv_.Replace(record); }
    LocalDoMainInfo CopyLocalDoMainInfo() override { return domain_.Copy(); }
    const LocalDoMainInfo* ReadLocalDoMainInfo() override { return domain_.Read(); }
    void WriteLocalDoMainInfo(const LocalDoMainInfo& record) override { domain_.Replace(record); }
    RoomInfo CopyRoomInfo() override { return room_.Copy(); }
    const RoomInfo* ReadRoomInfo() override { return room_.Read(); }
    void WriteRoomInfo(const RoomInfo& record) override { room_.Replace(record); }
    RoomConfig CopyRoomConfig() override { return roomConfig_.Copy(); }
    const RoomConfig* ReadRoomConfig() override { return roomConfig_.Read(); }
    void WriteRoomConfig(const RoomConfig& record) override { roomConfig_.Replace(record); }
    RoomDefaultAVConfig CopyRoomDefaultAVConfig() override { return roomAV_.Copy(); }
    const RoomDefaultAVConfig* ReadRoomDefaultAVConfig() override { return roomAV_.Read(); }
    void WriteRoomDefaultAVConfig(const RoomDefaultAVConfig& record) override {
        roomAV_.Replace(record);
    }
    MeetingLayoutInfo CopyLayoutInfo() override { return layout_.Copy(); }
    const MeetingLayoutInfo* ReadLayoutInfo() override { return layout_.Read(); }
    void WriteLayoutInfo(const MeetingLayoutInfo& record) override { layout_.Replace(record); }
    MediaShareSettings CopyMediaShareSettings() override { return mediaShare_.Copy(); }
    const MediaShareSettings* ReadMediaShareSettings() override { return mediaShare_.Read(); }
    void WriteMediaShareSettings(const MediaShareSettings& record) override {
        mediaShare_.Replace(record);
    }
    TwoValueSettings CopyTwoValueSettings() override { return twoValue_.Copy(); }
    const TwoValueSettings* ReadTwoValueSettings() override { return twoValue_.Read(); }
    void WriteTwoValueSettings(const TwoValueSettings& record) override {
        twoValue_.Replace(record);
    }
    RecordSettings CopyRecordSettings() override { return record_.Copy(); }
    const RecordSettings* ReadRecordSettings() override { return record_.Read(); }
    void WriteRecordSettings(const RecordSettings& record) override { record_.Replace(record); }
    SevenValueSettings CopySevenValueSettings() override { return sevenValue_.Copy(); }
    const SevenValueSettings* ReadSevenValueSettings() override { return sevenValue_.Read(); }
    void WriteSevenValueSettings(const SevenValueSettings& record) override {
        sevenValue_.Replace(record);
    }
    LivePushSettings CopyLivePushSettings() override { return livePush_.Copy(); }
    const LivePushSettings* ReadLivePushSettings() override { return livePush_.Read(); }
    void WriteLivePushSettings(const LivePushSettings& record) override {
        livePush_.Replace(record);
    }
    AudioParam CopyAudioParam() override { return audio_.Copy(); }
    const AudioParam* ReadAudioParam() override { return audio_.Read(); }
    void WriteAudioParam(const AudioParam& record) override;
    // Changes only the stored value and leaves the application configuration's copy as it was.
    void StoreAudioParam(const AudioParam& record) override { audio_.Replace(record); }
    AVDeviceDefaults CopyDeviceDefaults() override { return deviceDefaults_.Copy(); }
    const AVDeviceDefaults* ReadDeviceDefaults() override { return deviceDefaults_.Read(); }
    void WriteDeviceDefaults(const AVDeviceDefaults& record) override;
    void StoreDeviceDefaults(const AVDeviceDefaults& record) override {
        deviceDefaults_.Replace(record);
    }
    VideoOSDParam CopyDisplayStyle() override { return style_.Copy(); }
    const VideoOSDParam* ReadDisplayStyle() override { return style_.Read(); }
    void WriteDisplayStyle(const VideoOSDParam& record) override;
    void StoreDisplayStyle(const VideoOSDParam& record) override { style_.Replace(record); }

    bool CopyServerParam(int32_t kind, ServerParam& out) override {
        return servers_.Copy(kind, out);
    }
    // `kind` is the key under which SetRoomData stores each server of the room-server information.
    const ServerParam* ReadServerParam(int32_t kind) override { return servers_.Get(kind); }
    void WriteServerParam(int32_t kind, const ServerParam& param) override {
        servers_.Set(kind, param);
    }
    void RemoveServerParam(int32_t kind) override { servers_.Remove(kind); }
    void ClearServerParam() override { servers_.Clear(); }

    // Answers false, leaving `out` untouched, when the layout has no screen with that id.
    bool CopyScreenLayout(int32_t screenId, ScreenLayout& out) override;
    void RemoveAllScreens() override;

    // Reloads the application configuration's default audio parameters, if it has any, without
    // writing anything back.
    void ResetAudioParam() override;

    bool CopyVideoConfig(uint8_t cameraId, VideoDeviceConfig& out) override {
        return video_.Copy(cameraId, out);
    }
    const VideoDeviceConfig* ReadVideoConfig(uint8_t cameraId) override {
        return video_.Get(cameraId);
    }
    void WriteVideoConfig(uint8_t cameraId, const VideoDeviceConfig& config) override;
    void RemoveVideoConfig(uint8_t cameraId) override;
    void RemoveAllVideoConfig() override;
    // Reloads defaults for camera ids 0 to 63 and removes no entries.
    void ResetVideoConfig() override;
    // Unlike WriteVideoConfig, this leaves the application configuration's copy unchanged.
    void StoreVideoConfig(uint8_t cameraId, const VideoDeviceConfig& config) override {
        video_.Set(cameraId, config);
    }
    void StoreRemoveVideoConfig(uint8_t cameraId) override { video_.Remove(cameraId); }
    void StoreRemoveAllVideoConfig() override { video_.Clear(); }

private:
    // The number of camera ids ResetVideoConfig asks defaults for, 0 through 63.
    static constexpr int kCameraCount = 64;

    // May be null, in which case every write-through and default load does nothing.
    IAppConfig* appConfig_;
    // Declared before the records, so it is constructed before any record takes a reference to it
    // and destroyed after all of them.
    WBASELIB::WLock lock_;
    // Each record starts at its type's default value until the constructor or a Write replaces it.
    LockedRecord<LoginParam> login_{lock_};
    LockedRecord<RoomSrvInfo> roomSrv_{lock_};
    LockedRecord<LocalDoMainInfo> domain_{lock_};
    LockedRecord<RoomInfo> room_{lock_};
    LockedRecord<RoomConfig> roomConfig_{lock_};
    LockedRecord<RoomDefaultAVConfig> roomAV_{lock_};
    LockedRecord<MeetingLayoutInfo> layout_{lock_};
    LockedRecord<MediaShareSettings> mediaShare_{lock_};
    LockedRecord<TwoValueSettings> twoValue_{lock_};
    LockedRecord<RecordSettings> record_{lock_};
    LockedRecord<SevenValueSettings> sevenValue_{lock_};
    LockedRecord<LivePushSettings> livePush_{lock_};
    LockedRecord<AudioParam> audio_{lock_};
    LockedRecord<AVDeviceDefaults> deviceDefaults_{lock_};
    LockedRecord<VideoOSDParam> style_{lock_};
    // Server parameters are keyed by a 32-bit kind.
    CameraRecordMap<ServerParam, int32_t> servers_{lock_};
    CameraRecordMap<VideoDeviceConfig> video_{lock_};
};

}  // namespace meetingcore
