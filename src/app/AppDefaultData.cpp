#include "app/AppDefaultData.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>

#include "base/Guid.h"
#include "base/TextConv.h"
#include "core/AppConfig.h"
#include "kx/ILocalStore.h"

namespace meetingcore {
namespace {

constexpr int kTextBuffer = 512;

// Operation 64: absent when the get fails, or (for the keys that ask for it) answers a length of
// -1.
bool GetText(kx::ILocalStore* store, const char16_t* key, WBASELIB::WString& out,
             bool minusOneIsAbsent) {
    std::array<char16_t, kTextBuffer> buffer{};
    int length = kTextBuffer;
    if (!store->GetString(key, buffer.data(), &length)) {
        return false;
    }
    if (minusOneIsAbsent && length == -1) {
        return false;
    }
    out.assign(buffer.data());
    return true;
}

template <class T>
void GetNumber(kx::ILocalStore* store, const char16_t* key, T& out) {
    int64_t value = 0;
    if (store->GetInt(key, &value)) {
        out = static_cast<T>(value);
    }
}

}  // namespace

std::vector<int> AppDefaultData::SplitVersion(const WBASELIB::WString& version) {
    std::vector<int> parts;
    if (version.empty()) {
        return parts;
    }
    const std::string text = WBASELIB::ToUtf8(version);
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(std::atoi(text.substr(start, dot - start).c_str()));
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    return parts;
}

bool AppDefaultData::NeedsStyleRecord(const std::vector<int>& version) {
    return std::lexicographical_compare(version.begin(), version.end(), std::begin(kStyleVersion),
                                        std::end(kStyleVersion));
}

WBASELIB::WString AppDefaultData::NewDeviceId() {
    const WBASELIB::Guid guid = WBASELIB::Guid::Create();
    if (guid == WBASELIB::Guid{}) {
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        return WBASELIB::FromUtf8(std::to_string(std::rand()));
    }
    char text[40];
    std::snprintf(text, sizeof(text), "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  guid.data1, guid.data2, guid.data3, guid.data4[0], guid.data4[1], guid.data4[2],
                  guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
    return WBASELIB::FromUtf8(text);
}

void AppDefaultData::Init(kx::ILocalStore* store, AppConfig& config) {
    if (!store) {
        return;
    }
    // 1. The device id, made once and kept.
    WBASELIB::WString deviceId;
    if (!GetText(store, u"App.Device.ID", deviceId, true)) {
        deviceId = NewDeviceId();
        store->SetString(u"App.Device.ID", deviceId.c_str());
    }
    config.SetAppDeviceID(deviceId);

    // 2. The version that ran last time; this one is stored for the next.
    std::vector<int> lastVersion;
    if (WBASELIB::WString stored; GetText(store, u"App.Version", stored, true)) {
        lastVersion = SplitVersion(stored);
    }
    store->SetString(u"App.Version", config.CopyProductConfig().Version.c_str());

    // 3. The last-startup record: zeros and empty texts, overwritten by what the store has.
    LastStartupInfo last;
    GetNumber(store, u"Last.Startup.Meeting.Audio", last.AudioOn);
    GetNumber(store, u"Last.Startup.Meeting.Video", last.VideoOn);
    GetNumber(store, u"Last.Startup.Meeting.User", last.MeetingUser);
    GetNumber(store, u"Last.Startup.Meeting.Room", last.MeetingRoom);
    GetNumber(store, u"Last.Startup.Proxy.Type", last.ProxyType);
    GetNumber(store, u"Last.Startup.Proxy.Port", last.ProxyPort);
    GetText(store, u"Last.Startup.Proxy.Addr", last.ProxyAddr, false);
    GetText(store, u"Last.Startup.Entrance.Addr", last.EntranceAddr, false);
    GetText(store, u"Last.Startup.Meeting.Time", last.MeetingTime, false);
    config.SetLastStartupInfo(last);

    // 4. The default devices; both follow the system unless the store says otherwise.
    AVDeviceDefaults devices;
    GetText(store, u"User.Default.Audio.Capture", devices.CaptureName, false);
    GetText(store, u"User.Default.Audio.Play", devices.PlayName, false);
    GetText(store, u"User.Default.Video.Capture", devices.CameraPath, false);
    if (int64_t follow = 0; store->GetInt(u"User.Last.Audio.Follow.System", &follow)) {
        devices.CaptureFollowSystem = (follow & 1) ? 1 : 0;
        devices.PlayFollowSystem = (follow & 2) ? 1 : 0;
    }
    config.SetDeviceDefaults(devices);
    // The audio settings start with the default devices' names, so that the devices are found
    // by name when the lists come in another order than when they were chosen.
    AudioParam audio = config.CopyAudioParam();
    if (audio.CapName.empty() && audio.PlayName.empty()) {
        audio.CapName = devices.CaptureName;
        audio.PlayName = devices.PlayName;
        config.SetAudioParam(audio);
    }

    // 5. Versions before 3.23.0.0 kept another display style: the default one replaces it.
    if (NeedsStyleRecord(lastVersion)) {
        const VideoOSDParam* style = config.GetDefaultStyle();
        const kx::StyleRecord record = {style->DateTime.Pos, style->DateTime.Size,
                                        style->DateTime.Color, style->UserName.Pos,
                                        style->UserName.Size, style->UserName.Color,
                                        style->Third.Pos,     style->Third.Size,
                                        style->Third.Color};
        store->WriteStyleRecord(record);
    }
}

}  // namespace meetingcore
