#pragma once

#include <cstdint>

#include "records/AVDeviceDefaults.h"
#include "records/AudioParam.h"
#include "records/VideoDeviceConfig.h"
#include "base/WString.h"
#include "core/AppSettingRecords.h"
#include "core/LastStartupInfo.h"
#include "core/ProductConfig.h"
#include "records/HostInformation.h"
#include "records/VideoOSDParam.h"
#include "records/RoomConfig.h"

namespace meetingcore {

// The process-wide configuration that belongs to no single meeting. Records come in groups:
// Copy takes a copy under the object's lock (use it from any thread), Get returns the stored
// record in place (for the owner's thread: another thread's Set may be writing it), Set copies a
// record in under the lock. Fixed defaults are built once per process.
class IAppConfig {
public:
    virtual ~IAppConfig() = default;

    // Folders and language. A missing text is ignored.
    virtual void SetDataFolder(const char16_t* folder) = 0;
    virtual WBASELIB::WString GetDataFolder() = 0;
    virtual void SetTempFolder(const char16_t* folder) = 0;
    virtual WBASELIB::WString GetTempFolder() = 0;
    virtual void SetProgramFolder(const char16_t* folder) = 0;
    virtual WBASELIB::WString GetProgramFolder() = 0;
    virtual void SetLanguage(int language) = 0;
    virtual int GetLanguage() = 0;

    // The product configuration.
    virtual bool LoadProductConfig(const WBASELIB::WString& path) = 0;
    virtual void ApplyProductConfig() = 0;
    virtual ProductConfig CopyProductConfig() = 0;
    virtual const ProductConfig* GetProductConfig() = 0;
    virtual void SetProductConfig(const ProductConfig& config) = 0;
    // "" when the name is missing or absent.
    virtual WBASELIB::WString GetCustomParam(const char16_t* name) = 0;

    virtual HostInformation CopyHostInformation() = 0;
    virtual const HostInformation* GetHostInformation() = 0;
    virtual void SetHostInformation(const HostInformation& info) = 0;

    virtual AVDeviceDefaults CopyDeviceDefaults() = 0;
    virtual const AVDeviceDefaults* GetDeviceDefaults() = 0;
    virtual void SetDeviceDefaults(const AVDeviceDefaults& defaults) = 0;

    virtual const AudioParam* GetDefaultAudioParam() = 0;
    virtual AudioParam CopyAudioParam() = 0;
    virtual const AudioParam* GetAudioParam() = 0;
    virtual void SetAudioParam(const AudioParam& param) = 0;

    // The returned record carries the camera id of the latest call.
    virtual const VideoDeviceConfig* GetDefaultVideoConfig(int cameraId) = 0;
    virtual bool CopyVideoConfig(uint8_t cameraId, VideoDeviceConfig& out) = 0;
    virtual const VideoDeviceConfig* GetVideoConfig(uint8_t cameraId) = 0;
    virtual void SetVideoConfig(uint8_t cameraId, const VideoDeviceConfig& config) = 0;
    virtual void RemoveVideoConfig(uint8_t cameraId) = 0;
    virtual void ClearVideoConfig() = 0;

    virtual const CameraValueSettings* GetDefaultCameraValues() = 0;
    virtual bool CopyCameraValues(uint8_t cameraId, CameraValueSettings& out) = 0;
    virtual const CameraValueSettings* GetCameraValues(uint8_t cameraId) = 0;
    virtual void SetCameraValues(uint8_t cameraId, const CameraValueSettings& values) = 0;
    virtual void RemoveCameraValues(uint8_t cameraId) = 0;
    virtual void ClearCameraValues() = 0;

    virtual const MediaShareSettings* GetDefaultMediaShareSettings() = 0;
    virtual const TwoValueSettings* GetDefaultTwoValueSettings() = 0;
    virtual const VideoOSDParam* GetDefaultStyle() = 0;
    virtual const RecordSettings* GetDefaultRecordSettings() = 0;
    virtual const SevenValueSettings* GetDefaultSevenValueSettings() = 0;

    virtual LastStartupInfo CopyLastStartupInfo() = 0;
    virtual const LastStartupInfo* GetLastStartupInfo() = 0;
    virtual void SetLastStartupInfo(const LastStartupInfo& info) = 0;

    virtual VideoOSDParam CopyVideoOSDParam() = 0;
    virtual const VideoOSDParam* GetVideoOSDParam() = 0;
    virtual void SetVideoOSDParam(const VideoOSDParam& param) = 0;

    // A meeting's room configuration replaces the product's room-configuration block in the
    // current record (the file's values first restored); the loaded record keeps the file's
    // values until the next ApplyProductConfig.
    virtual void SetRoomConfig(const RoomConfig& room) = 0;
};

}  // namespace meetingcore
