/*
 * Declares AppConfig, the IAppConfig implementation that holds the client's configuration records
 * and serves them to any thread under one WLock. Each record type has a Copy method returning a
 * value taken under the lock, a Get method returning a pointer into the object, and a Set method
 * replacing it; the private CopyLocked, GetLocked and SetLocked templates supply all three. The
 * per-camera records live in CameraRecordMap instances that share the same lock_. Product
 * configuration moves from loaded_, filled by LoadProductConfig, into current_ through
 * ApplyProductConfig.
 */
#pragma once

#include <map>

#include "base/CFileEncrypt.h"
#include "base/DeployFileKey.h"
#include "base/WLock.h"
#include "core/CameraRecordMap.h"
#include "core/IAppConfig.h"

class TiXmlElement;

namespace meetingcore {

class AppConfig final : public IAppConfig {
public:
    // `fileKey` opens config.data; the deployment's key unless a caller (a test) brings its own.
    explicit AppConfig(WBASELIB::EncryptedFileKey fileKey = WBASELIB::DeployFileKey());
    // Copying is deleted: a copy's camera maps would keep a reference to the source's lock_.
    AppConfig(const AppConfig&) = delete;
    AppConfig& operator=(const AppConfig&) = delete;
    ~AppConfig() override = default;

    void SetDataFolder(const char16_t* folder) override;
    WBASELIB::WString GetDataFolder() override;
    void SetTempFolder(const char16_t* folder) override;
    WBASELIB::WString GetTempFolder() override;
    void SetProgramFolder(const char16_t* folder) override;
    WBASELIB::WString GetProgramFolder() override;
    void SetLanguage(int language) override;
    int GetLanguage() override;

    bool LoadProductConfig(const WBASELIB::WString& path) override;
    void ApplyProductConfig() override;
    ProductConfig CopyProductConfig() override;
    const ProductConfig* GetProductConfig() override;
    void SetProductConfig(const ProductConfig& config) override;
    WBASELIB::WString GetCustomParam(const char16_t* name) override;

    HostInformation CopyHostInformation() override;
    const HostInformation* GetHostInformation() override;
    void SetHostInformation(const HostInformation& info) override;

    AVDeviceDefaults CopyDeviceDefaults() override;
    const AVDeviceDefaults* GetDeviceDefaults() override;
    void SetDeviceDefaults(const AVDeviceDefaults& defaults) override;

    const AudioParam* GetDefaultAudioParam() override;
    AudioParam CopyAudioParam() override;
    const AudioParam* GetAudioParam() override;
    void SetAudioParam(const AudioParam& param) override;

    const VideoDeviceConfig* GetDefaultVideoConfig(int cameraId) override;
    bool CopyVideoConfig(uint8_t cameraId, VideoDeviceConfig& out) override;
    const VideoDeviceConfig* GetVideoConfig(uint8_t cameraId) override;
    void SetVideoConfig(uint8_t cameraId, const VideoDeviceConfig& config) override;
    void RemoveVideoConfig(uint8_t cameraId) override;
    void ClearVideoConfig() override;

    const CameraValueSettings* GetDefaultCameraValues() override;
    bool CopyCameraValues(uint8_t cameraId, CameraValueSettings& out) override;
    const CameraValueSettings* GetCameraValues(uint8_t cameraId) override;
    void SetCameraValues(uint8_t cameraId, const CameraValueSettings& values) override;
    void RemoveCameraValues(uint8_t cameraId) override;
    void ClearCameraValues() override;

    const MediaShareSettings* GetDefaultMediaShareSettings() override;
    const TwoValueSettings* GetDefaultTwoValueSettings() override;
    const VideoOSDParam* GetDefaultStyle() override;
    const RecordSettings* GetDefaultRecordSettings() override;
    const SevenValueSettings* GetDefaultSevenValueSettings() override;

    LastStartupInfo CopyLastStartupInfo() override;
    const LastStartupInfo* GetLastStartupInfo() override;
    void SetLastStartupInfo(const LastStartupInfo& info) override;

    VideoOSDParam CopyVideoOSDParam() override;
    const VideoOSDParam* GetVideoOSDParam() override;
    void SetVideoOSDParam(const VideoOSDParam& param) override;

    void SetRoomConfig(const RoomConfig& room) override;

    // Keeps the first device id: once the current record has one, later ids change nothing.
    void SetAppDeviceID(const WBASELIB::WString& id);
    // The path given to the latest LoadProductConfig call, whether that load succeeded or not.
    WBASELIB::WString GetProductConfigPath();

private:
    // The copy, get and set forms of every stored record, under the lock.
    template <typename Record>
    Record CopyLocked(const Record& record) {
        WBASELIB::WAutoLock guard(&lock_);
        return record;
    }
    template <typename Record>
    const Record* GetLocked(const Record& record) {
        WBASELIB::WAutoLock guard(&lock_);
        return &record;
    }
    template <typename Record>
    void SetLocked(Record& stored, const Record& record) {
        WBASELIB::WAutoLock guard(&lock_);
        stored = record;
    }

    void ReadProductElements(const TiXmlElement& root);
    void ReadDefaultServers(const TiXmlElement& root);
    void ReadCustomParams(const TiXmlElement& root);

    // Kept for the object's life; every LoadProductConfig call opens its file with this key.
    const WBASELIB::EncryptedFileKey fileKey_;
    // Declared before videoConfigs_ and cameraValues_, which bind a reference to it in their
    // initialisers; members are initialised in declaration order, so moving it below them would
    // bind them to an unconstructed lock.
    WBASELIB::WLock lock_;

    // The record that readers get; ApplyProductConfig replaces it as a whole.
    ProductConfig current_;
    // Filled field by field by LoadProductConfig; elements a later file lacks keep their values
    // from earlier loads.
    ProductConfig loaded_;
    // Name to value, both non-empty; never cleared, and the first value stored for a name stays.
    std::map<WBASELIB::WString, WBASELIB::WString> customParams_;
    WBASELIB::WString configPath_;
    // dataFolder_ and tempFolder_ gain the user data folder on each successful load.
    WBASELIB::WString dataFolder_;
    WBASELIB::WString tempFolder_;
    WBASELIB::WString programFolder_;
    // Stays in use until SetLanguage changes it; loading a product file never sets it.
    int language_ = 2052;

    HostInformation hostInformation_;
    AVDeviceDefaults deviceDefaults_;
    AudioParam audioParam_;
    // Both maps share lock_ with the rest of the object, so one lock orders all access to the
    // configuration.
    CameraRecordMap<VideoDeviceConfig> videoConfigs_{lock_};
    CameraRecordMap<CameraValueSettings> cameraValues_{lock_};
    LastStartupInfo lastStartup_;
    VideoOSDParam videoOSDParam_;
};

}  // namespace meetingcore
