/*
 * Keeps the client's application configuration behind one lock: folders, language, the product
 * configuration read from an encrypted XML file, custom parameters, and per-device and per-camera
 * settings records. LoadProductConfig reads the file into loaded_, and ApplyProductConfig then
 * copies loaded_ into current_, the record that the Copy, Get and Set product methods serve. Each
 * settings record has a Copy form that returns a value taken under lock_, a Get form that returns
 * a pointer into this object, and a Set form that replaces it. The GetDefault methods build their
 * records once, on first call; the video default then has its camera id rewritten on each call.
 */
#include "core/AppConfig.h"

#include <algorithm>
#include <string>
#include <utility>

#include <tinyxml.h>

#include "base/EncryptedXml.h"
#include "base/TextConv.h"
#include "base/Trace.h"
#include "base/XmlUtil.h"

namespace meetingcore {

namespace {

using WBASELIB::WString;

// Text fields take at most 258 characters (a 260-unit buffer); a longer text counts as absent.
constexpr int kTextUnits = 260;
// Default servers take at most 254 characters (a 256-unit buffer); a longer one becomes "".
constexpr int kServerUnits = 256;
// Key under which the custom parameters hold the user data folder; after each successful load its
// value is appended to the data and temp folders.
constexpr char16_t kUserDataDirName[] = u"UserDataDirName";
// "\Zel\KXDesktop\" with the platform's folder separator.
constexpr char16_t kDefaultUserDataDir[] = u"/Zel/KXDesktop/";
// The constructor gives camera ids 0 through 63 a video configuration; every other id starts
// without one.
constexpr int kCameraCount = 64;

// Maps an element name of the product file to a text member of ProductConfig; ReadProductElements
// assigns through the member pointer, so a new text field needs only a new row in the table.
struct TextField {
    const char* element;
    WString ProductConfig::*field;
};
constexpr TextField kTextFields[] = {
    {"GroupName", &ProductConfig::GroupName},
    {"ProductName", &ProductConfig::ProductName},
    {"ProductID", &ProductConfig::ProductID},
    {"Version", &ProductConfig::Version},
    {"SupportServerVersion", &ProductConfig::SupportServerVersion},
    {"AdConfig", &ProductConfig::AdConfig},
};

struct IntField {
    const char* element;
    int32_t ProductConfig::*field;
};
// Both TerminalType rows read the same element, so a loaded file sets TerminalType and
// EffectiveTerminalType to one value; an absent element leaves its member as it was in loaded_.
constexpr IntField kIntFields[] = {
    {"ProductSeries", &ProductConfig::ProductSeries},
    {"ClientType", &ProductConfig::ClientType},
    {"TerminalType", &ProductConfig::TerminalType},
    {"TerminalType", &ProductConfig::EffectiveTerminalType},
    {"DownloadBitrate", &ProductConfig::DownloadBitrate},
    {"ClientMode", &ProductConfig::ClientMode},
    {"EntranceSrvAppID", &ProductConfig::EntranceSrvAppID},
    {"FrontSrvAppID", &ProductConfig::FrontSrvAppID},
    {"RoomAppID", &ProductConfig::RoomAppID},
    {"CameraVerticalMode", &ProductConfig::CameraVerticalMode},
    {"SupportScreenDevice", &ProductConfig::SupportScreenDevice},
    {"ShowUserListTree", &ProductConfig::ShowUserListTree},
    {"OverlayNameOnLocalVideo", &ProductConfig::OverlayNameOnLocalVideo},
    {"OverlayNameOnRemoteVideo", &ProductConfig::OverlayNameOnRemoteVideo},
    {"InitWndMode", &ProductConfig::InitWndMode},
    {"InitWndVideoRelayID", &ProductConfig::InitWndVideoRelayID},
    {"MaxVideoSplitCount", &ProductConfig::MaxVideoSplitCount},
    {"ClientEdition", &ProductConfig::ClientEdition},
};

struct RoomByteField {
    const char* element;
    uint8_t RoomConfig::*field;
};
// Element names need not match members: EnableWEB fills EnableWeb, EnableVNC fills EnableApp,
// SupportMultiVideoChannel fills EnableMultiVideo and SupportDualMode fills EnableDualDisp.
constexpr RoomByteField kRoomByteFields[] = {
    {"EnableWB", &RoomConfig::EnableWB},
    {"EnableWEB", &RoomConfig::EnableWeb},
    {"EnableVNC", &RoomConfig::EnableApp},
    {"EnableMedia", &RoomConfig::EnableMedia},
    {"EnableChat", &RoomConfig::EnableChat},
    {"EnableFile", &RoomConfig::EnableFile},
    {"EnableVote", &RoomConfig::EnableVote},
    {"EnableAudio", &RoomConfig::EnableAudio},
    {"EnableVideo", &RoomConfig::EnableVideo},
    {"SupportMultiVideoChannel", &RoomConfig::EnableMultiVideo},
    {"SupportDualMode", &RoomConfig::EnableDualDisp},
};

struct RoomIntField {
    const char* element;
    int32_t RoomConfig::*field;
};
// MaxFrameRate fills VideoFrameRate and MaxMediaBitrate fills SecondVideoBitrate; each value is
// stored as read, with no range check.
constexpr RoomIntField kRoomIntFields[] = {
    {"MaxVideoWidth", &RoomConfig::VideoWidth},
    {"MaxVideoHeight", &RoomConfig::VideoHeight},
    {"MaxVideoBitrate", &RoomConfig::VideoBitrate},
    {"MaxFrameRate", &RoomConfig::VideoFrameRate},
    {"MaxMediaBitrate", &RoomConfig::SecondVideoBitrate},
};

// A folder name written with backslashes as separators, in the platform's form.
WString WithPlatformSeparators(WString folder) {
    std::replace(folder.begin(), folder.end(), u'\\', u'/');
    return folder;
}

}  // namespace

AppConfig::AppConfig(WBASELIB::EncryptedFileKey fileKey) : fileKey_(std::move(fileKey)) {
    for (int id = 0; id < kCameraCount; ++id) {
        // Set stores a copy at once, so entry 5 keeps CapDevId 5 even after later calls rewrite
        // the shared default record.
        videoConfigs_.Set(static_cast<uint8_t>(id), *GetDefaultVideoConfig(id));
    }
}

void AppConfig::SetDataFolder(const char16_t* folder) {
    // A null folder is ignored and the earlier value stays; the temp and program folder setters do
    // the same.
    if (folder) {
        WBASELIB::WAutoLock guard(&lock_);
        dataFolder_ = folder;
    }
}

WString AppConfig::GetDataFolder() {
    WBASELIB::WAutoLock guard(&lock_);
    return dataFolder_;
}

void AppConfig::SetTempFolder(const char16_t* folder) {
    if (folder) {
        WBASELIB::WAutoLock guard(&lock_);
        tempFolder_ = folder;
    }
}

WString AppConfig::GetTempFolder() {
    WBASELIB::WAutoLock guard(&lock_);
    return tempFolder_;
}

void AppConfig::SetProgramFolder(const char16_t* folder) {
    if (folder) {
        WBASELIB::WAutoLock guard(&lock_);
        programFolder_ = folder;
    }
}

WString AppConfig::GetProgramFolder() {
    WBASELIB::WAutoLock guard(&lock_);
    return programFolder_;
}

void AppConfig::SetLanguage(int language) {
    WBASELIB::WAutoLock guard(&lock_);
    language_ = language;
}

int AppConfig::GetLanguage() {
    WBASELIB::WAutoLock guard(&lock_);
    return language_;
}

WString AppConfig::GetProductConfigPath() {
    WBASELIB::WAutoLock guard(&lock_);
    return configPath_;
}

bool AppConfig::LoadProductConfig(const WString& path) {
    {
        WBASELIB::WAutoLock guard(&lock_);
        // Stored before any check, so an empty or unreadable path still replaces the earlier one
        // in GetProductConfigPath.
        configPath_ = path;
    }
    if (path.empty()) {
        return false;
    }
    TiXmlDocument document;
    const TiXmlElement* root = nullptr;
    const auto result =
        WBASELIB::LoadEncryptedXml(WBASELIB::ToUtf8(path), fileKey_, document, root);
    // An unreadable file fails here, and a readable file comes back with a null root when it is
    // not a product configuration; both failures leave loaded_, current_ and the folders
    // unchanged.
    if (result == WBASELIB::EncryptedXmlResult::Unreadable) {
        KX_TRACE("AppConfig::LoadProductConfig cannot read %s.\n", WBASELIB::ToUtf8(path).c_str());
        return false;
    }
    if (!root) {
        KX_TRACE("AppConfig::LoadProductConfig %s is not a product configuration.\n",
                 WBASELIB::ToUtf8(path).c_str());
        return false;
    }

    {
        // The readers and the folder change run under one lock so no other thread sees a half-read
        // state; the lock is released before ApplyProductConfig, which takes it again.
        WBASELIB::WAutoLock guard(&lock_);
        ReadProductElements(*root);
        ReadDefaultServers(*root);
        ReadCustomParams(*root);
        // emplace never overwrites, so a UserDataDirName from the file, or from an earlier load,
        // wins, and the default fills in only when none is stored.
        customParams_.emplace(kUserDataDirName, kDefaultUserDataDir);
        const WString userDataDir = WithPlatformSeparators(customParams_[kUserDataDirName]);
        // Appended on every successful load: a data folder of /home/u with the default becomes
        // /home/u/Zel/KXDesktop/, and a second load appends it again, so the folder setters must
        // run before loading.
        dataFolder_ += userDataDir;
        tempFolder_ += userDataDir;
    }
    // Only now does current_ take the new values; until this returns, readers still get the
    // previous product configuration.
    ApplyProductConfig();
    return true;
}

void AppConfig::ReadProductElements(const TiXmlElement& root) {
    // One buffer serves every text row; an element that is absent or too long leaves its member
    // unchanged, so values from an earlier load survive.
    char16_t buffer[kTextUnits];
    for (const TextField& text : kTextFields) {
        if (WBASELIB::XmlGetElemWText(&root, text.element, buffer, kTextUnits)) {
            loaded_.*text.field = buffer;
        }
    }
    // value is assigned to a member only when the reader finds that row's element, so a number
    // left over from an earlier row is never stored.
    int value = 0;
    for (const IntField& number : kIntFields) {
        if (WBASELIB::XmlGetElemInt(&root, number.element, &value)) {
            loaded_.*number.field = value;
        }
    }
    for (const RoomByteField& byte : kRoomByteFields) {
        if (WBASELIB::XmlGetElemInt(&root, byte.element, &value)) {
            // Only the low byte is kept: 257 stores 1 and -1 stores 255.
            loaded_.Room.*byte.field = static_cast<uint8_t>(value & 0xFF);
        }
    }
    for (const RoomIntField& number : kRoomIntFields) {
        if (WBASELIB::XmlGetElemInt(&root, number.element, &value)) {
            loaded_.Room.*number.field = value;
        }
    }
}

void AppConfig::ReadDefaultServers(const TiXmlElement& root) {
    // Cleared even when the file has no DefaultServerList, so the list holds only the latest
    // file's servers, in file order.
    loaded_.DefaultServers.clear();
    const TiXmlElement* list = root.FirstChildElement("DefaultServerList");
    if (!list) {
        return;
    }
    for (const TiXmlElement* server = list->FirstChildElement("Server"); server;
         server = server->NextSiblingElement("Server")) {
        const char* text = server->GetText();
        // A Server element without text is skipped rather than stored as an empty entry.
        if (!text) {
            continue;
        }
        char16_t buffer[kServerUnits] = {};
        WBASELIB::AnsiToWide(text, buffer, kServerUnits);
        loaded_.DefaultServers.emplace_back(buffer);
    }
}

void AppConfig::ReadCustomParams(const TiXmlElement& root) {
    // customParams_ is never cleared here, so parameters from earlier loads stay alongside the new
    // ones.
    const TiXmlElement* params = root.FirstChildElement("AppCustomParam");
    if (!params) {
        return;
    }
    for (const TiXmlElement* param = params->FirstChildElement("Param"); param;
         param = param->NextSiblingElement("Param")) {
        WString name;
        WString value;
        // Both attributes must be present and non-empty; for a duplicate name emplace keeps the
        // first value, whether it came from this file or an earlier load.
        if (WBASELIB::XmlGetAttrWString(param, "Name", name) &&
            WBASELIB::XmlGetAttrWString(param, "Value", value) && !name.empty() && !value.empty()) {
            customParams_.emplace(std::move(name), std::move(value));
        }
    }
}

void AppConfig::ApplyProductConfig() {
    WBASELIB::WAutoLock guard(&lock_);
    // Replaces the whole record, discarding changes made through SetProductConfig or
    // SetRoomConfig; SetAppDeviceID also writes loaded_, so its id survives.
    current_ = loaded_;
}

ProductConfig AppConfig::CopyProductConfig() {
    return CopyLocked(current_);
}

// The pointer stays valid for this object's life, but the lock covers only taking it;
// CopyProductConfig is the form when another thread may change current_.
const ProductConfig* AppConfig::GetProductConfig() {
    return GetLocked(current_);
}

void AppConfig::SetProductConfig(const ProductConfig& config) {
    SetLocked(current_, config);
}

void AppConfig::SetRoomConfig(const RoomConfig& room) {
    // Holds lock_ across the three steps so no thread sees the room half applied; the called
    // methods lock again, so this needs lock_ to be re-entrant for the same thread. The result is
    // loaded_ with only Room replaced.
    WBASELIB::WAutoLock guard(&lock_);
    ApplyProductConfig();
    ProductConfig config = CopyProductConfig();
    config.Room = room;
    SetProductConfig(config);
}

WString AppConfig::GetCustomParam(const char16_t* name) {
    if (!name) {
        return {};
    }
    WBASELIB::WAutoLock guard(&lock_);
    const auto found = customParams_.find(name);
    // A null or unknown name gives an empty string; stored values are never empty, so an empty
    // result always means the parameter is absent.
    return found == customParams_.end() ? WString() : found->second;
}

void AppConfig::SetAppDeviceID(const WString& id) {
    // Traced outside the lock: the log takes locks of its own.
    KX_TRACE("AppDeviceID:%s,%s.\n", WBASELIB::ToUtf8(CopyLocked(current_.DeviceID)).c_str(),
             WBASELIB::ToUtf8(id).c_str());
    WBASELIB::WAutoLock guard(&lock_);
    // The check and the writes share one lock, so of two racing calls only the first id is kept;
    // an empty id leaves DeviceID empty and a later id is still accepted.
    if (!current_.DeviceID.empty()) {
        return;
    }
    current_.DeviceID = id;
    // Written to loaded_ as well so the next ApplyProductConfig keeps the id.
    loaded_.DeviceID = id;
}

HostInformation AppConfig::CopyHostInformation() {
    return CopyLocked(hostInformation_);
}

const HostInformation* AppConfig::GetHostInformation() {
    return GetLocked(hostInformation_);
}

void AppConfig::SetHostInformation(const HostInformation& info) {
    SetLocked(hostInformation_, info);
}

AVDeviceDefaults AppConfig::CopyDeviceDefaults() {
    return CopyLocked(deviceDefaults_);
}

const AVDeviceDefaults* AppConfig::GetDeviceDefaults() {
    return GetLocked(deviceDefaults_);
}

void AppConfig::SetDeviceDefaults(const AVDeviceDefaults& defaults) {
    SetLocked(deviceDefaults_, defaults);
}

const AudioParam* AppConfig::GetDefaultAudioParam() {
    // Built once, on the first call; the language runs this initialiser once even with concurrent
    // first calls, and every caller gets the same address.
    static const AudioParam kDefault = [] {
        AudioParam param;
        param.AutoAdjust = 1;
        param.CapVolumeAutoAdjust = 0;
        param.CapDevId = 0;
        param.PlayDevId = 0;
        param.CapInput = 4099;
        param.CapVolume = 80;
        param.PlayVolume = 80;
        param.EncoderID = 6;
        param.AEC = 1;
        param.ANS = 1;
        param.FEC = 1;
        param.AGC = 1;
        param.VAD = 1;
        param.AudioEngine = 1;
        return param;
    }();
    return &kDefault;
}

AudioParam AppConfig::CopyAudioParam() {
    return CopyLocked(audioParam_);
}

const AudioParam* AppConfig::GetAudioParam() {
    return GetLocked(audioParam_);
}

void AppConfig::SetAudioParam(const AudioParam& param) {
    SetLocked(audioParam_, param);
}

const VideoDeviceConfig* AppConfig::GetDefaultVideoConfig(int cameraId) {
    // Not const, unlike the other defaults, because each call writes CapDevId into it.
    static VideoDeviceConfig defaultConfig = [] {
        VideoDeviceConfig config;
        config.EncoderID = 3;
        config.EncoderMode = 2;
        config.FrameRate = 15;
        config.VBRQuality = 70;
        config.Bitrate = 280000;
        config.KeyFrameInterval = 30;
        config.Width = 640;
        config.Height = 480;
        config.VideoInput = 0;
        config.VideoStandard = 1;
        config.ShowUserName = 1;
        config.AutoAdjust = 1;
        return config;
    }();
    // One shared record: it always carries the camera id of the latest call.
    defaultConfig.CapDevId = cameraId;
    return &defaultConfig;
}

bool AppConfig::CopyVideoConfig(uint8_t cameraId, VideoDeviceConfig& out) {
    // Answers false and leaves out untouched when the id has no entry; ids 0 to 63 have one from
    // construction until removed or cleared.
    return videoConfigs_.Copy(cameraId, out);
}

const VideoDeviceConfig* AppConfig::GetVideoConfig(uint8_t cameraId) {
    return videoConfigs_.Get(cameraId);
}

void AppConfig::SetVideoConfig(uint8_t cameraId, const VideoDeviceConfig& config) {
    videoConfigs_.Set(cameraId, config);
}

void AppConfig::RemoveVideoConfig(uint8_t cameraId) {
    videoConfigs_.Remove(cameraId);
}

void AppConfig::ClearVideoConfig() {
    // Removes the constructor's defaults too; nothing refills them, so afterwards only ids given
    // through SetVideoConfig have a record.
    videoConfigs_.Clear();
}

const CameraValueSettings* AppConfig::GetDefaultCameraValues() {
    // Camera values start with no entries; this default is only returned, never stored in
    // cameraValues_.
    static const CameraValueSettings kDefault{{0, 0, 0, 9600, 1}};
    return &kDefault;
}

bool AppConfig::CopyCameraValues(uint8_t cameraId, CameraValueSettings& out) {
    return cameraValues_.Copy(cameraId, out);
}

const CameraValueSettings* AppConfig::GetCameraValues(uint8_t cameraId) {
    return cameraValues_.Get(cameraId);
}

void AppConfig::SetCameraValues(uint8_t cameraId, const CameraValueSettings& values) {
    cameraValues_.Set(cameraId, values);
}

void AppConfig::RemoveCameraValues(uint8_t cameraId) {
    cameraValues_.Remove(cameraId);
}

void AppConfig::ClearCameraValues() {
    cameraValues_.Clear();
}

const MediaShareSettings* AppConfig::GetDefaultMediaShareSettings() {
    static const MediaShareSettings kDefault{{7, 1, 3, 20, 1024000, 1, 1, 1, 1, 0, 0}};
    return &kDefault;
}

const TwoValueSettings* AppConfig::GetDefaultTwoValueSettings() {
    static const TwoValueSettings kDefault{{0, 1}};
    return &kDefault;
}

const VideoOSDParam* AppConfig::GetDefaultStyle() {
    static const VideoOSDParam kDefault{{3, 9, 0xFFFFFF}, {2, 12, 0xFFFFFF}, {4, 12, 0xFF9731}};
    return &kDefault;
}

const RecordSettings* AppConfig::GetDefaultRecordSettings() {
    // Built on the first call, with the data folder of that moment.
    static const RecordSettings kDefault{
        {3, 2, 2, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1843}, GetDataFolder() + u"Video Record", 0};
    // Later changes of the data folder never reach this record, so the first call should follow
    // LoadProductConfig, which appends the user data folder.
    return &kDefault;
}

const SevenValueSettings* AppConfig::GetDefaultSevenValueSettings() {
    static const SevenValueSettings kDefault{{0, 0, 1, 1, 1, 1, 1}, {}};
    return &kDefault;
}

LastStartupInfo AppConfig::CopyLastStartupInfo() {
    return CopyLocked(lastStartup_);
}

const LastStartupInfo* AppConfig::GetLastStartupInfo() {
    return GetLocked(lastStartup_);
}

void AppConfig::SetLastStartupInfo(const LastStartupInfo& info) {
    SetLocked(lastStartup_, info);
}

VideoOSDParam AppConfig::CopyVideoOSDParam() {
    return CopyLocked(videoOSDParam_);
}

const VideoOSDParam* AppConfig::GetVideoOSDParam() {
    return GetLocked(videoOSDParam_);
}

void AppConfig::SetVideoOSDParam(const VideoOSDParam& param) {
    SetLocked(videoOSDParam_, param);
}

}  // namespace meetingcore
