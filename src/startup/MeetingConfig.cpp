/*
 * Fills the meeting's record store from the application configuration's defaults. For audio,
 * device defaults, display style and video, it also writes changes through to that configuration.
 * Write functions update memory first and the application configuration second, while the Reset
 * functions only reload defaults into memory.
 */
#include "startup/MeetingConfig.h"

#include "core/IAppConfig.h"

namespace meetingcore {

namespace {

// Until the first meeting-room login answer the room may send audio and full-HD video.
RoomConfig InitialRoomConfig() {
    RoomConfig config;
    config.EnableAudio = 1;
    config.EnableVideo = 1;
    config.VideoWidth = 1920;
    config.VideoHeight = 1080;
    config.VideoBitrate = 3000;
    config.VideoFrameRate = 30;
    return config;
}

template <typename Record>
void TakeDefault(LockedRecord<Record>& into, const Record* from) {
    if (from) {
        into.Replace(*from);
    }
}

}  // namespace

MeetingConfig::MeetingConfig(IAppConfig* appConfig) : appConfig_(appConfig) {
    // Audio and video defaults are loaded first. The room configuration is set to its initial
    // values even without an application configuration; in that case the other records keep their
    // constructed values.
    ResetAudioParam();
    ResetVideoConfig();
    roomConfig_.Replace(InitialRoomConfig());
    if (!appConfig_) {
        return;
    }
    TakeDefault(style_, appConfig_->GetDefaultStyle());
    TakeDefault(mediaShare_, appConfig_->GetDefaultMediaShareSettings());
    TakeDefault(twoValue_, appConfig_->GetDefaultTwoValueSettings());
    TakeDefault(record_, appConfig_->GetDefaultRecordSettings());
    TakeDefault(sevenValue_, appConfig_->GetDefaultSevenValueSettings());
}

void MeetingConfig::WriteAudioParam(const AudioParam& record) {
    audio_.Replace(record);
    if (appConfig_) {
        appConfig_->SetAudioParam(record);
    }
}

void MeetingConfig::WriteDeviceDefaults(const AVDeviceDefaults& record) {
    deviceDefaults_.Replace(record);
    if (appConfig_) {
        appConfig_->SetDeviceDefaults(record);
    }
}

void MeetingConfig::WriteDisplayStyle(const VideoOSDParam& record) {
    style_.Replace(record);
    if (appConfig_) {
        appConfig_->SetVideoOSDParam(record);
    }
}

void MeetingConfig::ResetAudioParam() {
    if (appConfig_) {
        TakeDefault(audio_, appConfig_->GetDefaultAudioParam());
    }
}

void MeetingConfig::WriteVideoConfig(uint8_t cameraId, const VideoDeviceConfig& config) {
    video_.Set(cameraId, config);
    if (appConfig_) {
        appConfig_->SetVideoConfig(cameraId, config);
    }
}

void MeetingConfig::RemoveVideoConfig(uint8_t cameraId) {
    video_.Remove(cameraId);
    if (appConfig_) {
        appConfig_->RemoveVideoConfig(cameraId);
    }
}

void MeetingConfig::RemoveAllVideoConfig() {
    video_.Clear();
    if (appConfig_) {
        appConfig_->ClearVideoConfig();
    }
}

void MeetingConfig::ResetVideoConfig() {
    if (!appConfig_) {
        return;
    }
    // Every id from 0 to 63 is asked for; an id without a default keeps any entry it already had,
    // so this reloads but never clears.
    for (int id = 0; id < kCameraCount; ++id) {
        if (const VideoDeviceConfig* config = appConfig_->GetDefaultVideoConfig(id)) {
            video_.Set(static_cast<uint8_t>(id), *config);
        }
    }
}

bool MeetingConfig::CopyScreenLayout(int32_t screenId, ScreenLayout& out) {
    // lock_ is held from the lookup to the copy, so a replacement of the layout record, which
    // takes the same lock, cannot change the map mid-copy.
    WBASELIB::WAutoLock guard(&lock_);
    const auto& screens = layout_.Read()->Screens;
    auto it = screens.find(screenId);
    if (it == screens.end()) {
        return false;
    }
    out = it->second;
    return true;
}

void MeetingConfig::RemoveAllScreens() {
    WBASELIB::WAutoLock guard(&lock_);
    // The whole layout record is copied, its screens are cleared and the copy is put back, so
    // every other layout field is kept.
    MeetingLayoutInfo layout = *layout_.Read();
    layout.Screens.clear();
    layout_.Replace(layout);
}

}  // namespace meetingcore
