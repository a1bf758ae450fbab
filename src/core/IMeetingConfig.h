/*
 * Declares the meeting's record store as a pure interface. Each record kind has a Copy that
 * returns a snapshot, a Read that returns a pointer to the stored record and a Write that replaces
 * it. Keyed kinds (server parameters by kind, video configurations by camera id) take the key
 * first, let Copy fill an out record and return a bool, and add removals. The audio, video,
 * device-default and display-style kinds also have Store, and audio and video also have Reset.
 */
#pragma once

#include <cstdint>

#include "records/AVDeviceDefaults.h"
#include "records/AudioParam.h"
#include "records/VideoDeviceConfig.h"
#include "core/AppSettingRecords.h"
#include "records/MeetingLayoutInfo.h"
#include "records/VideoOSDParam.h"
#include "records/LocalDoMainInfo.h"
#include "records/LoginParam.h"
#include "records/RoomConfig.h"
#include "records/RoomDefaultAVConfig.h"
#include "records/RoomInfo.h"
#include "records/RoomSrvInfo.h"
#include "records/ServerParam.h"
#include "records/LivePushSettings.h"

namespace meetingcore {

// The meeting's record store. Copy and Write take the store's lock; Read answers the stored
// record in place and is meant for the owner's pump.
class IMeetingConfig {
public:
    // The destructor is public and virtual, so an implementation may be deleted through this
    // interface.
    virtual ~IMeetingConfig() = default;

    // A copy belongs to the caller and does not change with later writes.
    virtual LoginParam CopyLoginParam() = 0;
    // The pointer is to the store's own record, so a Write made elsewhere changes what it shows.
    virtual const LoginParam* ReadLoginParam() = 0;
    virtual void WriteLoginParam(const LoginParam& param) = 0;

    // Server parameters by kind (1 front, 3 AV, 4 screen sharing, 5 files, 6 and 7 documents).
    virtual bool CopyServerParam(int32_t kind, ServerParam& out) = 0;
    virtual const ServerParam* ReadServerParam(int32_t kind) = 0;
    virtual void WriteServerParam(int32_t kind, const ServerParam& param) = 0;
    virtual void RemoveServerParam(int32_t kind) = 0;
    virtual void ClearServerParam() = 0;

    virtual RoomSrvInfo CopyRoomSrvInfo() = 0;
    virtual const RoomSrvInfo* ReadRoomSrvInfo() = 0;
    virtual void WriteRoomSrvInfo(const RoomSrvInfo& info) = 0;

    virtual LocalDoMainInfo CopyLocalDoMainInfo() = 0;
    virtual const LocalDoMainInfo* ReadLocalDoMainInfo() = 0;
    virtual void WriteLocalDoMainInfo(const LocalDoMainInfo& info) = 0;

    virtual RoomInfo CopyRoomInfo() = 0;
    virtual const RoomInfo* ReadRoomInfo() = 0;
    virtual void WriteRoomInfo(const RoomInfo& info) = 0;

    virtual RoomConfig CopyRoomConfig() = 0;
    virtual const RoomConfig* ReadRoomConfig() = 0;
    virtual void WriteRoomConfig(const RoomConfig& config) = 0;

    virtual RoomDefaultAVConfig CopyRoomDefaultAVConfig() = 0;
    virtual const RoomDefaultAVConfig* ReadRoomDefaultAVConfig() = 0;
    virtual void WriteRoomDefaultAVConfig(const RoomDefaultAVConfig& config) = 0;

    virtual MeetingLayoutInfo CopyLayoutInfo() = 0;
    virtual const MeetingLayoutInfo* ReadLayoutInfo() = 0;
    virtual void WriteLayoutInfo(const MeetingLayoutInfo& info) = 0;
    virtual bool CopyScreenLayout(int32_t screenId, ScreenLayout& out) = 0;
    virtual void RemoveAllScreens() = 0;

    // Write also hands the record to the application configuration; Store only keeps it.
    virtual AudioParam CopyAudioParam() = 0;
    virtual const AudioParam* ReadAudioParam() = 0;
    virtual void WriteAudioParam(const AudioParam& param) = 0;
    virtual void ResetAudioParam() = 0;
    virtual void StoreAudioParam(const AudioParam& param) = 0;

    // Camera ids are uint8_t, so they run from 0 to 255; an int id passed here is reduced modulo
    // 256.
    virtual bool CopyVideoConfig(uint8_t cameraId, VideoDeviceConfig& out) = 0;
    virtual const VideoDeviceConfig* ReadVideoConfig(uint8_t cameraId) = 0;
    virtual void WriteVideoConfig(uint8_t cameraId, const VideoDeviceConfig& config) = 0;
    virtual void RemoveVideoConfig(uint8_t cameraId) = 0;
    virtual void RemoveAllVideoConfig() = 0;
    virtual void ResetVideoConfig() = 0;
    virtual void StoreVideoConfig(uint8_t cameraId, const VideoDeviceConfig& config) = 0;
    virtual void StoreRemoveVideoConfig(uint8_t cameraId) = 0;
    virtual void StoreRemoveAllVideoConfig() = 0;

    virtual AVDeviceDefaults CopyDeviceDefaults() = 0;
    virtual const AVDeviceDefaults* ReadDeviceDefaults() = 0;
    virtual void WriteDeviceDefaults(const AVDeviceDefaults& defaults) = 0;
    virtual void StoreDeviceDefaults(const AVDeviceDefaults& defaults) = 0;

    virtual VideoOSDParam CopyDisplayStyle() = 0;
    virtual const VideoOSDParam* ReadDisplayStyle() = 0;
    virtual void WriteDisplayStyle(const VideoOSDParam& style) = 0;
    virtual void StoreDisplayStyle(const VideoOSDParam& style) = 0;

    virtual MediaShareSettings CopyMediaShareSettings() = 0;
    virtual const MediaShareSettings* ReadMediaShareSettings() = 0;
    virtual void WriteMediaShareSettings(const MediaShareSettings& settings) = 0;

    virtual TwoValueSettings CopyTwoValueSettings() = 0;
    virtual const TwoValueSettings* ReadTwoValueSettings() = 0;
    virtual void WriteTwoValueSettings(const TwoValueSettings& settings) = 0;

    virtual RecordSettings CopyRecordSettings() = 0;
    virtual const RecordSettings* ReadRecordSettings() = 0;
    virtual void WriteRecordSettings(const RecordSettings& settings) = 0;

    virtual SevenValueSettings CopySevenValueSettings() = 0;
    virtual const SevenValueSettings* ReadSevenValueSettings() = 0;
    virtual void WriteSevenValueSettings(const SevenValueSettings& settings) = 0;

    virtual LivePushSettings CopyLivePushSettings() = 0;
    virtual const LivePushSettings* ReadLivePushSettings() = 0;
    virtual void WriteLivePushSettings(const LivePushSettings& settings) = 0;
};

}  // namespace meetingcore
