/*
 * Puts the application's local audio devices and cameras behind one object that runs every
 * operation under a single device lock. It saves each user choice (volumes, chosen devices,
 * per-camera settings, default camera path) to the application config and then passes the change
 * to every registered meeting AV share. PreInit may create the audio component early, and Init
 * registers with the pump and brings up the devices that the product config enables; audio_ and
 * video_ are set only for devices that initialised, and most operations test them. Device-change
 * checks reload the device lists, compare old and new names, and tell listeners what was added and
 * removed. A background thread posts a message to the pump about once a second, and the handler
 * for that message draws the clock overlay on the cameras.
 */
#include "av/AppAVDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "av/VideoParamBuilder.h"
#include "base/TextConv.h"
#include "base/Trace.h"
#include "platform/LocalTime.h"

namespace meetingcore {
namespace {

// The start of every operation: the device's lock for the whole operation, then its entry trace.
#define DEVICE_OPERATION(name)                   \
    const std::lock_guard operationLock(mutex_); \
    KX_TRACE("%s()\n", "meetingcore::AppAVDevice::" name)

// These defaults replace the stored date-time overlay item only when its position, size and colour
// are all zero; position 3 goes through AnchorOf to the anchor {0, -1}.
constexpr uint32_t kDefaultOsdColour = 0xFF9731;
constexpr int32_t kDefaultOsdSize = 12;
constexpr int32_t kDefaultOsdPos = 3;
constexpr int kOverlaySlot = 1;
constexpr int kOverlayMargin = 20;

// Used only for trace arguments, whose %s takes narrow UTF-8 text.
std::string Utf8(const WBASELIB::WString& text) {
    return WBASELIB::ToUtf8(text);
}

// The names in `now` that are not in `before` (both sorted).
std::vector<WBASELIB::WString> NamesOnlyIn(const std::vector<WBASELIB::WString>& now,
                                           const std::vector<WBASELIB::WString>& before) {
    // set_difference needs both ranges sorted by the same operator<, so callers pass Sorted lists;
    // now {A,B,C} and before {B,D} give {A,C}, and a name that is in `now` twice but in `before`
    // once stays in the result once.
    std::vector<WBASELIB::WString> only;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                        std::back_inserter(only));
    return only;
}

// Takes the list by value, so the caller's list keeps its order and the sorted copy is returned.
std::vector<WBASELIB::WString> Sorted(std::vector<WBASELIB::WString> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// One trace line per name (a macro, so that the format stays a literal the compiler checks).
#define KX_TRACE_NAMES(format, names)             \
    for (const WBASELIB::WString& name : names) { \
        KX_TRACE(format, Utf8(name).c_str());     \
    }

// The anchor of an overlay position code; -1 stands for the right or bottom edge.
std::pair<int, int> AnchorOf(int32_t position) {
    // Only codes 2, 3 and 4 move the anchor; any other code, 0 and 1 included, gives {0, 0}. For
    // example, code 4 gives {-1, -1}, the right and bottom edges together.
    switch (position) {
        case 2:
            return {-1, 0};
        case 3:
            return {0, -1};
        case 4:
            return {-1, -1};
        default:
            return {0, 0};
    }
}

}  // namespace

// Keeps both pointers without owning them; no device exists until PreInit or Init creates one.
AppAVDevice::AppAVDevice(kx::IComponentFactory* factory, IAppConfig* config)
    : factory_(factory), config_(config) {}

// Release joins the time thread before the members go away; destroying a std::thread that is still
// joinable calls std::terminate.
AppAVDevice::~AppAVDevice() {
    Release();
}

// Each of these three reads the product config on every call, so a missing config or product
// config counts as disabled.
bool AppAVDevice::AudioEnabled() const {
    const ProductConfig* product = config_ ? config_->GetProductConfig() : nullptr;
    return product && product->Room.EnableAudio != 0;
}

bool AppAVDevice::VideoEnabledByProduct() const {
    const ProductConfig* product = config_ ? config_->GetProductConfig() : nullptr;
    return product && product->Room.EnableVideo != 0;
}

bool AppAVDevice::MultiCameraEnabled() const {
    const ProductConfig* product = config_ ? config_->GetProductConfig() : nullptr;
    return product && product->Room.EnableMultiVideo != 0;
}

// Audio gates the whole step: with audio disabled it fails before any camera is looked at, and
// with audio enabled but video disabled it returns KX_OK with only the audio component created. It
// does not set audio_ or video_, so the device operations see no device until Init.
kx::KXRESULT AppAVDevice::PreInit() {
    DEVICE_OPERATION("PreInit");
    if (!AudioEnabled()) {
        return kx::KX_E_FAIL;
    }
    // An object made by an earlier PreInit or Init is reused, so calling these again never
    // replaces the device.
    if (!ownedAudio_) {
        ownedAudio_ = std::make_unique<LocalAudioDevice>(factory_, config_);
    }
    if (kx::KX_FAILED(ownedAudio_->CreateAudioComponent())) {
        return kx::KX_E_FAIL;
    }
    if (!VideoEnabledByProduct()) {
        return kx::KX_OK;
    }
    if (!ownedVideo_) {
        ownedVideo_ = std::make_unique<AppVideoDevice>(factory_);
    }
    return kx::KX_FAILED(ownedVideo_->PreInit()) ? kx::KX_E_FAIL : kx::KX_OK;
}

kx::KXRESULT AppAVDevice::Init(PumpHandler* pump) {
    DEVICE_OPERATION("Init");
    // A second Init is a no-op that returns KX_OK without registering with the pump again.
    if (initialised_) {
        return kx::KX_OK;
    }
    // The pump must accept both the handler and the clock message before any device is touched; on
    // failure pump_ stays null, so Release has nothing to unregister.
    if (!pump || !pump->RegisterHandler(this) || !pump->RegisterMsg(kMsgShowSystemTime, this)) {
        return kx::KX_E_FAIL;
    }
    pump_ = pump;
    if (AudioEnabled()) {
        if (!ownedAudio_) {
            ownedAudio_ = std::make_unique<LocalAudioDevice>(factory_, config_);
        }
        // When the device's Init fails, the object stays in ownedAudio_ but audio_ stays null, so
        // every audio operation acts as if there were no audio, and Init still returns KX_OK.
        if (kx::KX_SUCCEEDED(ownedAudio_->Init())) {
            audio_ = ownedAudio_.get();
        }
    }
    if (VideoEnabledByProduct()) {
        if (!ownedVideo_) {
            ownedVideo_ = std::make_unique<AppVideoDevice>(factory_);
        }
        // The same rule applies to cameras; CheckVideoChange can set video_ later, once cameras
        // appear.
        if (kx::KX_SUCCEEDED(ownedVideo_->Init(MultiCameraEnabled()))) {
            video_ = ownedVideo_.get();
        }
    }
    KX_TRACE("AppAVDevice::Init: AV Init Completed.\n");
    KX_TRACE("AppAVDevice::Init: InitDefaultData.\n");
    InitDefaultData();
    initialised_ = true;
    return kx::KX_OK;
}

void AppAVDevice::StopTimeThread() {
    // The thread checks this flag around each 100 ms sleep, so join waits about one sleep at most.
    timeThreadStop_ = true;
    if (timeThread_.joinable()) {
        timeThread_.join();
    }
}

void AppAVDevice::Release() {
    KX_TRACE("%s()\n", "meetingcore::AppAVDevice::Release");
    // The time thread and the pump's handler take the lock themselves: they are stopped first.
    StopTimeThread();
    if (pump_) {
        pump_->UnregisterMsg(kMsgShowSystemTime);
        pump_->UnregisterHandler(this);
        pump_ = nullptr;
    }
    const std::lock_guard lock(mutex_);
    // The non-owning pointers are cleared so that operations see no device. The owned objects are
    // released but kept, so a later Init reuses them.
    audio_ = nullptr;
    if (ownedAudio_) {
        ownedAudio_->ReleaseAudioComponent();
    }
    video_ = nullptr;
    if (ownedVideo_) {
        ownedVideo_->Release();
    }
    initialised_ = false;
}

// Every message that reaches this handler is freed here, including messages with other ids, and
// the result is true for any non-null message.
bool AppAVDevice::HandleProcess(commonutil::Message* msg) {
    if (!msg) {
        return false;
    }
    if (msg->msgId == kMsgShowSystemTime) {
        // The overlay is drawn under the device lock, so the camera list and config cannot change
        // while it is drawn.
        const std::lock_guard lock(mutex_);
        DrawSystemTime();
    }
    if (pump_) {
        pump_->FreeMsg(msg);
    }
    return true;
}

// ---- default data and listeners -------------------------------------------------------------

int AppAVDevice::StoredDefaultCameraId() const {
    // Matches the stored camera path against each camera's path and gives 0 when nothing matches
    // or there is no config. Callers check that cameras exist first, because the result of
    // Cameras() is used here without a null test.
    const AVDeviceDefaults defaults = config_ ? config_->CopyDeviceDefaults() : AVDeviceDefaults{};
    for (const auto& record : Cameras()->Cameras()) {
        if (defaults.CameraPath == record.info.path) {
            return record.id;
        }
    }
    return 0;
}

bool AppAVDevice::InitDefaultData() {
    DEVICE_OPERATION("InitDefaultData");
    // Runs once for each object: nothing shown resets defaultDataDone_, not even Release, so an
    // Init after a Release keeps the earlier default camera id.
    if (defaultDataDone_) {
        return false;
    }
    defaultDataDone_ = true;
    if (Cameras() && !Cameras()->Cameras().empty()) {
        defaultCameraId_ = StoredDefaultCameraId();
    }
    return true;
}

// Each listener list changes only under the device lock, the same lock CheckDeviceChange holds
// while it notifies, so a list cannot change during a notification.
void AppAVDevice::AddAudioDeviceChangeNotify(IAudioDeviceChangeNotify* notify) {
    DEVICE_OPERATION("AddAudioDeviceChangeNotify");
    audioNotify_.Add(notify);
}

void AppAVDevice::RemoveAudioDeviceChangeNotify(IAudioDeviceChangeNotify* notify) {
    DEVICE_OPERATION("RemoveAudioDeviceChangeNotify");
    audioNotify_.Remove(notify);
}

void AppAVDevice::ClearAudioDeviceChangeNotify() {
    DEVICE_OPERATION("ClearAudioDeviceChangeNotify");
    audioNotify_.Clear();
}

void AppAVDevice::AddVideoDeviceChangeNotify(IVideoDeviceChangeNotify* notify) {
    DEVICE_OPERATION("AddVideoDeviceChangeNotify");
    videoNotify_.Add(notify);
}

void AppAVDevice::RemoveVideoDeviceChangeNotify(IVideoDeviceChangeNotify* notify) {
    DEVICE_OPERATION("RemoveVideoDeviceChangeNotify");
    videoNotify_.Remove(notify);
}

void AppAVDevice::ClearVideoDeviceChangeNotify() {
    DEVICE_OPERATION("ClearVideoDeviceChangeNotify");
    videoNotify_.Clear();
}

void AppAVDevice::AddSystemDefaultDeviceChangeNotify(ISystemDefaultDeviceChangeNotify* notify) {
    DEVICE_OPERATION("AddSystemDefaultDeviceChangeNotify");
    systemDefaultNotify_.Add(notify);
}

void AppAVDevice::RemoveSystemDefaultDeviceChangeNotify(ISystemDefaultDeviceChangeNotify* notify) {
    DEVICE_OPERATION("RemoveSystemDefaultDeviceChangeNotify");
    systemDefaultNotify_.Remove(notify);
}

void AppAVDevice::ClearSystemDefaultDeviceChangeNotify() {
    DEVICE_OPERATION("ClearSystemDefaultDeviceChangeNotify");
    systemDefaultNotify_.Clear();
}

// Passes the flags unchanged to every registered listener.
void AppAVDevice::OnSystemDefaultDeviceChange(uint32_t flags) {
    DEVICE_OPERATION("OnSystemDefaultDeviceChange");
    systemDefaultNotify_.Notify(&ISystemDefaultDeviceChangeNotify::OnSystemDefaultDeviceChange,
                                flags);
}

void AppAVDevice::AddMeetingAVShare(IMeetingAVShare* share) {
    const std::lock_guard lock(mutex_);
    // Null pointers and duplicates are ignored, so each share hears of a change once; removing a
    // share that was never added does nothing.
    if (share &&
        std::find(meetingShares_.begin(), meetingShares_.end(), share) == meetingShares_.end()) {
        meetingShares_.push_back(share);
    }
}

void AppAVDevice::RemoveMeetingAVShare(IMeetingAVShare* share) {
    const std::lock_guard lock(mutex_);
    std::erase(meetingShares_, share);
}

void AppAVDevice::ForEachMeetingAVShare(const std::function<void(IMeetingAVShare&)>& call) {
    // Meetings register their AV share components as they make them; while none has, nobody
    // needs to follow the application's devices.
    for (IMeetingAVShare* share : std::vector<IMeetingAVShare*>(meetingShares_)) {
        call(*share);
    }
}

// ---- audio ----------------------------------------------------------------------------------

int AppAVDevice::GetCapDeviceCount() {
    DEVICE_OPERATION("GetCapDeviceCount");
    // Gives 0 when Init produced no working audio device.
    return audio_ ? audio_->DeviceCount(AudioSide::Capture) : 0;
}

int AppAVDevice::GetPlayDeviceCount() {
    DEVICE_OPERATION("GetPlayDeviceCount");
    return audio_ ? audio_->DeviceCount(AudioSide::Play) : 0;
}

bool AppAVDevice::GetDeviceInfo(AudioSide side, int index, char16_t* buffer, int length) {
    // A non-positive length or a null buffer is rejected before anything is written.
    if (!audio_ || !buffer || length <= 0) {
        return false;
    }
    const WBASELIB::WString name = audio_->DeviceName(side, index);
    // Copies at most length-1 characters and always adds the terminator; a 9-character name with
    // length 5 copies 4 characters and sets buffer[4] to zero. An empty name leaves an empty
    // string and returns false.
    const size_t copied = std::min(name.size(), static_cast<size_t>(length - 1));
    std::copy_n(name.begin(), copied, buffer);
    buffer[copied] = u'\0';
    return !name.empty();
}

bool AppAVDevice::GetCapDeviceInfo(int index, char16_t* buffer, int length) {
    DEVICE_OPERATION("GetCapDeviceInfo");
    return GetDeviceInfo(AudioSide::Capture, index, buffer, length);
}

bool AppAVDevice::GetPlayDeviceInfo(int index, char16_t* buffer, int length) {
    DEVICE_OPERATION("GetPlayDeviceInfo");
    return GetDeviceInfo(AudioSide::Play, index, buffer, length);
}

bool AppAVDevice::GetEnableCapDevice() {
    DEVICE_OPERATION("GetEnableCapDevice");
    // Enabled means not muted; with no audio device both directions read as disabled.
    return audio_ && !audio_->Muted(AudioSide::Capture);
}

bool AppAVDevice::GetEnablePlayDevice() {
    DEVICE_OPERATION("GetEnablePlayDevice");
    return audio_ && !audio_->Muted(AudioSide::Play);
}

void AppAVDevice::SetEnableCapDevice(bool enable) {
    DEVICE_OPERATION("SetEnableCapDevice");
    if (audio_) {
        audio_->SetMute(AudioSide::Capture, !enable);
    }
}

void AppAVDevice::SetEnablePlayDevice(bool enable) {
    DEVICE_OPERATION("SetEnablePlayDevice");
    if (!audio_) {
        return;
    }
    audio_->SetMute(AudioSide::Play, !enable);
    // Disabling sets the component volume to 0 but leaves the stored play volume alone, so
    // enabling again restores that stored volume.
    audio_->Component()->SetPlayVolume(enable ? config_->CopyAudioParam().PlayVolume : 0);
}

void AppAVDevice::SetPlaySoftMute(bool mute) {
    DEVICE_OPERATION("SetPlaySoftMute");
    if (audio_) {
        audio_->SetSoftMute(mute);
    }
}

int AppAVDevice::GetCapVolume(int* volume) {
    DEVICE_OPERATION("GetCapVolume");
    if (!audio_ || !volume) {
        return 0;
    }
    // A read that succeeds also syncs: when the hardware capture volume differs from the stored
    // one, the config takes it and every share is told; a negative result leaves the config as it
    // was.
    const int result = audio_->Component()->GetCaptureVolume(volume);
    AudioParam param = config_->CopyAudioParam();
    if (result >= 0 && param.CapVolume != *volume) {
        param.CapVolume = *volume;
        config_->SetAudioParam(param);
        ForEachMeetingAVShare([&](IMeetingAVShare& share) { share.OnSetCapVolume(*volume); });
    }
    return result;
}

int AppAVDevice::GetPlayVolume(int* volume) {
    DEVICE_OPERATION("GetPlayVolume");
    if (!audio_ || !volume) {
        return 0;
    }
    const int result = audio_->Component()->GetPlayVolume(volume);
    AudioParam param = config_->CopyAudioParam();
    // The play volume is synced the same way, but shares are not told of it.
    if (result >= 0 && param.PlayVolume != *volume) {
        param.PlayVolume = *volume;
        config_->SetAudioParam(param);
    }
    return result;
}

void AppAVDevice::SetCapVolume(int volume) {
    DEVICE_OPERATION("SetCapVolume");
    if (!audio_) {
        return;
    }
    // The config is written first, then the component, then the shares are told the new volume.
    AudioParam param = config_->CopyAudioParam();
    param.CapVolume = volume;
    config_->SetAudioParam(param);
    audio_->Component()->SetCaptureVolume(volume);
    ForEachMeetingAVShare([&](IMeetingAVShare& share) { share.OnSetCapVolume(volume); });
}

void AppAVDevice::SetPlayVolume(int volume) {
    DEVICE_OPERATION("SetPlayVolume");
    if (!audio_) {
        return;
    }
    AudioParam param = config_->CopyAudioParam();
    param.PlayVolume = volume;
    config_->SetAudioParam(param);
    audio_->Component()->SetPlayVolume(volume);
    ForEachMeetingAVShare([&](IMeetingAVShare& share) { share.OnSetPlayVolume(volume); });
}

int AppAVDevice::CapDeviceQuery(int a, int b, int c) {
    DEVICE_OPERATION("CapDeviceQuery");
    // Arguments pass through unchanged; without audio the result is 0, the same value the
    // component could return.
    return audio_ ? audio_->Component()->CaptureQuery(a, b, c) : 0;
}

int AppAVDevice::PlayDeviceQuery(int a, int b, int c) {
    DEVICE_OPERATION("PlayDeviceQuery");
    return audio_ ? audio_->Component()->PlayQuery(a, b, c) : 0;
}

int AppAVDevice::AudioCall(int a, int b, int c, int d) {
    DEVICE_OPERATION("AudioCall");
    return audio_ ? audio_->Component()->Call(a, b, c, d) : 0;
}

// Stores the index and name in the audio param, and the name as this direction's default. A
// non-zero `explicitly` clears follow-system, so CheckAudioChange picks this device again when it
// returns. The name is read before Start, and shares are told even when Start fails; the result is
// Start's.
bool AppAVDevice::SelectDevice(AudioSide side, int index, int explicitly) {
    if (!audio_) {
        return false;
    }
    const bool capture = side == AudioSide::Capture;
    const WBASELIB::WString name = audio_->DeviceName(side, index);
    AudioParam param = config_->CopyAudioParam();
    (capture ? param.CapDevId : param.PlayDevId) = index;
    (capture ? param.CapName : param.PlayName) = name;
    config_->SetAudioParam(param);

    AVDeviceDefaults defaults = config_->CopyDeviceDefaults();
    (capture ? defaults.CaptureName : defaults.PlayName) = name;
    if (explicitly) {
        (capture ? defaults.CaptureFollowSystem : defaults.PlayFollowSystem) = 0;
    }
    config_->SetDeviceDefaults(defaults);

    const bool started = audio_->Start(side, index);
    ForEachMeetingAVShare([&](IMeetingAVShare& share) {
        if (capture) {
            share.OnSelectCapDevice(index, explicitly);
        } else {
            share.OnSelectPlayDevice(index, explicitly);
        }
    });
    return started;
}

bool AppAVDevice::SelectCapDevice(int index, int explicitly) {
    DEVICE_OPERATION("SelectCapDevice");
    return SelectDevice(AudioSide::Capture, index, explicitly);
}

bool AppAVDevice::SelectPlayDevice(int index, int explicitly) {
    DEVICE_OPERATION("SelectPlayDevice");
    return SelectDevice(AudioSide::Play, index, explicitly);
}

int AppAVDevice::CurrentDeviceIndex(AudioSide side) {
    if (!audio_) {
        return -1;
    }
    const AudioParam param = config_->CopyAudioParam();
    // ResolveIndex gets the stored index and name together; without audio the result is -1.
    return side == AudioSide::Capture ? audio_->ResolveIndex(side, param.CapDevId, param.CapName)
                                      : audio_->ResolveIndex(side, param.PlayDevId, param.PlayName);
}

int AppAVDevice::GetCurCapDeviceIndex() {
    DEVICE_OPERATION("GetCurCapDeviceIndex");
    return CurrentDeviceIndex(AudioSide::Capture);
}

int AppAVDevice::GetCurPlayDeviceIndex() {
    DEVICE_OPERATION("GetCurPlayDeviceIndex");
    return CurrentDeviceIndex(AudioSide::Play);
}

// Picks one direction's device for ApplyAudioParam and writes the result into `next`. A negative
// index, or one whose name is not found, falls back to the current index and name; the same index
// with the same name starts nothing. Only a real change calls Start. For example, current capture
// 1 "A" and requested 3 with name "B" store "B" and start capture device 3.
bool AppAVDevice::ApplyDeviceOf(AudioSide side, const AudioParam& current, AudioParam& next) {
    const bool capture = side == AudioSide::Capture;
    const int currentIndex = capture ? current.CapDevId : current.PlayDevId;
    const WBASELIB::WString& currentName = capture ? current.CapName : current.PlayName;
    int& index = capture ? next.CapDevId : next.PlayDevId;
    WBASELIB::WString& name = capture ? next.CapName : next.PlayName;
    if (index < 0) {
        index = currentIndex;
        name = currentName;
        return true;
    }
    const WBASELIB::WString found = audio_->DeviceName(side, index);
    if (found.empty()) {
        if (capture) {
            KX_TRACE("Start Audio Capture Device - Not Find. %d : %s .\n", index,
                     Utf8(name).c_str());
        } else {
            KX_TRACE("Start Audio Play Device - Not Find. %d : %s .\n", index, Utf8(name).c_str());
        }
        index = currentIndex;
        name = currentName;
        return true;
    }
    // The name is taken from the device list, not from the request, so the stored name always
    // matches the index found.
    name = found;
    if (index == currentIndex && found == currentName) {
        if (capture) {
            KX_TRACE("Start Audio Capture Device Select Same Capture Device. %d : %s .\n", index,
                     Utf8(found).c_str());
        } else {
            KX_TRACE("Start Audio Play Device - Select Same Play Device. %d : %s .\n", index,
                     Utf8(found).c_str());
        }
        return true;
    }
    if (!audio_->Start(side, index)) {
        if (capture) {
            KX_TRACE("Start Audio Capture Device %d Failed.\n", index);
        } else {
            KX_TRACE("Start Audio Play Device %d Failed.\n", index);
        }
        // On a failed start, `next` still holds the new index and name, so ApplyAudioParam stores
        // them anyway.
        return false;
    }
    return true;
}

void AppAVDevice::ApplyAudioParam(const AudioParam& param) {
    DEVICE_OPERATION("ApplyAudioParam");
    if (!audio_) {
        return;
    }
    // The stored param read here is the baseline for the device fallbacks and the muted volumes
    // below.
    const AudioParam current = config_->CopyAudioParam();
    KX_TRACE(
        "%s currentParam \\ cap_dev_index = %d, cap_dev_name: %s,play_dev_index = %d, "
        "play_dev_name: %s.\n",
        "meetingcore::AppAVDevice::ApplyAudioParam", current.CapDevId,
        Utf8(current.CapName).c_str(), current.PlayDevId, Utf8(current.PlayName).c_str());
    AudioParam next = param;
    // Play is set before capture; a failure in either is only traced, and the rest of the apply
    // goes on.
    const bool playStarted = ApplyDeviceOf(AudioSide::Play, current, next);
    const bool captureStarted = ApplyDeviceOf(AudioSide::Capture, current, next);
    KX_TRACE("Start Audio Device :%d,Cap:%d [%s],Play:%d [%s].\n",
             playStarted && captureStarted ? 1 : 0, next.CapDevId, Utf8(next.CapName).c_str(),
             next.PlayDevId, Utf8(next.PlayName).c_str());
    audio_->ApplyParam(next);
    // A zero volume mutes; the volume last used is kept for when the device is unmuted.
    if (audio_->Muted(AudioSide::Capture)) {
        next.CapVolume = current.CapVolume;
    }
    if (audio_->Muted(AudioSide::Play)) {
        next.PlayVolume = current.PlayVolume;
    }
    config_->SetAudioParam(next);
    KX_TRACE(
        "ApplyRemoteAudioParam:capIndex=%d, capName=%s, playIndex=%d, playName=%s, "
        "capVolume=%d, playVolume=%d, \n \t\t    is_auto_adjust=%d, "
        "is_cap_volume_auto_adjust=%d, encoder_id=%d,\n             aec=%d, ans=%d, fec=%d, "
        "agc=%d, vad=%d, audio_engine=%d \n",
        next.CapDevId, Utf8(next.CapName).c_str(), next.PlayDevId, Utf8(next.PlayName).c_str(),
        next.CapVolume, next.PlayVolume, next.AutoAdjust, next.CapVolumeAutoAdjust, next.EncoderID,
        next.AEC, next.ANS, next.FEC, next.AGC, next.VAD, next.AudioEngine);
    // Shares receive exactly the values just stored, including any volumes kept from before.
    ForEachMeetingAVShare([&](IMeetingAVShare& share) { share.OnApplyAudioParam(next); });
}

bool AppAVDevice::StartAudioDevice(AudioParam& param) {
    DEVICE_OPERATION("StartAudioDevice");
    // The param is non-const, so the device may write back into it; without audio the result is
    // false.
    return audio_ && audio_->StartAudioDevice(param);
}

kx::IAudioComponent* AppAVDevice::GetAudioComponent() {
    DEVICE_OPERATION("GetAudioComponent");
    // Reads ownedAudio_, not audio_, so the component is returned even when its device failed Init
    // or was released.
    return ownedAudio_ ? ownedAudio_->Component() : nullptr;
}

// ---- device changes -------------------------------------------------------------------------

bool AppAVDevice::CheckAudioChange() {
    // Takes sorted name snapshots before and after LoadAudioDevice and diffs them: capture {A,B}
    // then {B,C} gives added {C} and removed {A}. The result is false when neither direction
    // changed, and then nothing is reapplied or notified.
    if (!AudioEnabled() || !audio_) {
        return false;
    }
    const auto captureBefore = Sorted(audio_->Names(AudioSide::Capture));
    const auto playBefore = Sorted(audio_->Names(AudioSide::Play));
    audio_->LoadAudioDevice();
    const auto captureNow = Sorted(audio_->Names(AudioSide::Capture));
    const auto playNow = Sorted(audio_->Names(AudioSide::Play));
    const auto captureAdded = NamesOnlyIn(captureNow, captureBefore);
    const auto captureRemoved = NamesOnlyIn(captureBefore, captureNow);
    const auto playAdded = NamesOnlyIn(playNow, playBefore);
    const auto playRemoved = NamesOnlyIn(playBefore, playNow);
    KX_TRACE_NAMES("Add Audio Cap Devices:%s.\n", captureAdded);
    KX_TRACE_NAMES("Remove Audio Cap Devices:%s.\n", captureRemoved);
    KX_TRACE_NAMES("Add Audio Play Devices:%s.\n", playAdded);
    KX_TRACE_NAMES("Remove Audio Play Devices:%s.\n", playRemoved);
    const bool captureChanged = !captureAdded.empty() || !captureRemoved.empty();
    const bool playChanged = !playAdded.empty() || !playRemoved.empty();
    if (!captureChanged && !playChanged) {
        return false;
    }
    // Each direction's mute is set again to its current value, so it is applied to the reloaded
    // devices.
    audio_->SetMute(AudioSide::Play, audio_->Muted(AudioSide::Play));
    audio_->SetMute(AudioSide::Capture, audio_->Muted(AudioSide::Capture));

    // A returning device the user chose is taken again unless the direction follows the system.
    const AVDeviceDefaults defaults = config_->CopyDeviceDefaults();
    // Reselects only when the saved default name is among the added names and the direction does
    // not follow the system. The index is the name's position in the reloaded, unsorted list:
    // default "B", added {"B"} and list {"A","B"} call SelectDevice(Capture, 1, 1).
    auto reselect = [&](AudioSide side, const std::vector<WBASELIB::WString>& added,
                        const WBASELIB::WString& wanted, int32_t followsSystem) {
        if (followsSystem || std::find(added.begin(), added.end(), wanted) == added.end()) {
            return;
        }
        const auto& names = audio_->Names(side);
        const auto at = std::find(names.begin(), names.end(), wanted);
        SelectDevice(side, static_cast<int>(at - names.begin()), 1);
    };
    reselect(AudioSide::Capture, captureAdded, defaults.CaptureName, defaults.CaptureFollowSystem);
    reselect(AudioSide::Play, playAdded, defaults.PlayName, defaults.PlayFollowSystem);

    // Listeners get all four lists, after any reselection.
    audioNotify_.Notify(&IAudioDeviceChangeNotify::OnAudioDeviceChange, captureAdded,
                        captureRemoved, playAdded, playRemoved);
    return true;
}

bool AppAVDevice::CheckVideoChange() {
    if (!VideoEnabledByProduct() || !ownedVideo_) {
        return false;
    }
    // CheckCameras fills the added and removed lists; if cameras appear after a video Init that
    // failed, video_ is set now.
    LocalVideoDevice& cameras = ownedVideo_->Local();
    std::vector<LocalVideoInfo::Container> added;
    std::vector<LocalVideoInfo::Container> removed;
    cameras.CheckCameras(MultiCameraEnabled(), added, removed);
    if (!video_ && !cameras.Cameras().empty()) {
        video_ = ownedVideo_.get();
    }
    const bool defaultRemoved =
        std::any_of(removed.begin(), removed.end(),
                    [&](const LocalVideoInfo::Container& c) { return c.id == defaultCameraId_; });
    if (defaultRemoved) {
        // When the default camera is removed, the first remaining camera takes its place. With no
        // camera left the target is -1; SetDefaultVideoDevice finds no such camera and returns
        // false, so the id is stored directly.
        const int next = cameras.Cameras().empty() ? -1 : cameras.Cameras().front().id;
        if (!SetDefaultVideoDevice(next)) {
            defaultCameraId_ = next;
        }
    }
    if (added.empty() && removed.empty()) {
        return false;
    }
    videoNotify_.Notify(&IVideoDeviceChangeNotify::OnVideoDeviceChange, added, removed);
    return true;
}

bool AppAVDevice::CheckDeviceChange(bool withVideo) {
    DEVICE_OPERATION("CheckDeviceChange");
    const bool audioChanged = CheckAudioChange();
    // Audio is always checked first, and cameras are still checked when audio changed, because
    // audioChanged is computed before this line.
    const bool videoChanged = withVideo && CheckVideoChange();
    return audioChanged || videoChanged;
}

// ---- cameras --------------------------------------------------------------------------------

LocalVideoInfo AppAVDevice::CopyVideoInfo() const {
    // Copies the default id and camera list under one lock, so the caller gets values that belong
    // together.
    const std::lock_guard lock(mutex_);
    LocalVideoInfo info;
    info.defaultCameraId = defaultCameraId_;
    if (video_) {
        info.cameras = video_->Local().Cameras();
    }
    return info;
}

int AppAVDevice::GetVideoInputCount(int cameraId) {
    DEVICE_OPERATION("GetVideoInputCount");
    auto* record = video_ ? video_->Local().Find(cameraId) : nullptr;
    // An unknown camera id gives 0 inputs here and KX_E_FAIL from GetVideoInputInfo.
    return record ? record->component->GetVideoInputCount() : 0;
}

int AppAVDevice::GetVideoInputInfo(int cameraId, int index, char16_t* name, int length) {
    DEVICE_OPERATION("GetVideoInputInfo");
    auto* record = video_ ? video_->Local().Find(cameraId) : nullptr;
    return record ? record->component->GetVideoInputInfo(index, name, length) : kx::KX_E_FAIL;
}

int AppAVDevice::GetVideoDeviceCount() {
    DEVICE_OPERATION("GetVideoDeviceCount");
    return video_ ? static_cast<int>(video_->Local().Cameras().size()) : 0;
}

bool AppAVDevice::GetLocalVideoDevice(kx::VideoDeviceInfo* buffer, int* count) {
    DEVICE_OPERATION("GetLocalVideoDevice");
    // The buffer must hold one entry per camera (GetVideoDeviceCount). *count is zeroed before the
    // video test, so a false return still reports 0.
    if (!buffer || !count) {
        return false;
    }
    *count = 0;
    if (!video_) {
        return false;
    }
    for (const auto& record : video_->Local().Cameras()) {
        buffer[(*count)++] = record.info;
    }
    return true;
}

bool AppAVDevice::HasVideoDevicePath(const char16_t* path) {
    DEVICE_OPERATION("HasVideoDevicePath");
    if (!video_ || !path) {
        return false;
    }
    const auto& records = video_->Local().Cameras();
    return std::any_of(records.begin(), records.end(), [&](const auto& record) {
        // Compares whole path strings, so a path that only starts the same way does not match.
        return WBASELIB::WString(record.info.path) == path;
    });
}

bool AppAVDevice::GetEnableVideo() {
    DEVICE_OPERATION("GetEnableVideo");
    return video_ ? video_->Local().VideoEnabled() : false;
}

void AppAVDevice::SetEnableVideo(bool enable) {
    DEVICE_OPERATION("SetEnableVideo");
    if (video_) {
        video_->Local().SetEnableVideo(enable);
    }
}

int AppAVDevice::GetDefaultVideoDevice() {
    DEVICE_OPERATION("GetDefaultVideoDevice");
    // Reads the stored path again on each call, so a changed config shows up at once; this happens
    // only when cameras exist, so a -1 set by CheckVideoChange stays until one appears.
    if (video_ && !video_->Local().Cameras().empty()) {
        defaultCameraId_ = StoredDefaultCameraId();
    }
    return defaultCameraId_;
}

VideoDeviceConfig AppAVDevice::StoredVideoConfig(int cameraId) const {
    // Looks up the per-camera entry first, keyed by the id narrowed to uint8_t, then the product
    // default for that id, then a value-initialised config.
    VideoDeviceConfig config;
    if (config_->CopyVideoConfig(static_cast<uint8_t>(cameraId), config)) {
        return config;
    }
    const VideoDeviceConfig* fallback = config_->GetDefaultVideoConfig(cameraId);
    return fallback ? *fallback : VideoDeviceConfig{};
}

bool AppAVDevice::SetDefaultVideoDevice(int cameraId) {
    DEVICE_OPERATION("SetDefaultVideoDevice");
    // Picking the current default returns true and touches nothing. Any other camera must exist
    // and have a non-empty path, which is saved as the default.
    if (cameraId == defaultCameraId_) {
        return true;
    }
    auto* record = video_ ? video_->Local().Find(cameraId) : nullptr;
    if (!record || record->info.path[0] == u'\0') {
        return false;
    }
    // The stored settings and the product's room settings give the camera's parameters before the
    // default path is saved and the shares are told.
    const kx::VideoParam param =
        BuildVideoParam(StoredVideoConfig(cameraId), config_->CopyProductConfig().Room);
    video_->Local().VideoParam(cameraId, param);
    AVDeviceDefaults defaults = config_->CopyDeviceDefaults();
    defaults.CameraPath = record->info.path;
    config_->SetDeviceDefaults(defaults);
    defaultCameraId_ = cameraId;
    ForEachMeetingAVShare([&](IMeetingAVShare& share) { share.OnSetDefaultVideoDevice(cameraId); });
    return true;
}

int AppAVDevice::GetVideoDeviceIndexByID(int cameraId) {
    DEVICE_OPERATION("GetVideoDeviceIndexByID");
    return video_ ? video_->Local().IndexOf(cameraId) : -1;
}

int AppAVDevice::GetVideoDeviceIDByIndex(int index) {
    DEVICE_OPERATION("GetVideoDeviceIDByIndex");
    // Indices outside 0..count-1, or no camera device, give -1.
    if (!video_ || index < 0 || index >= static_cast<int>(video_->Local().Cameras().size())) {
        return -1;
    }
    return video_->Local().Cameras()[static_cast<size_t>(index)].id;
}

bool AppAVDevice::CreateLocalVideoView(VideoView* view, int argument) {
    DEVICE_OPERATION("CreateLocalVideoView");
    // The camera is the one whose id is view->MediaID. The view's fields are filled only when the
    // render manager returns a non-zero render id, and that id decides the result.
    if (!view || !video_ || video_->Local().Cameras().empty()) {
        KX_TRACE("AppAVDevice::CreateLocalVideoView Fail.\n");
        return false;
    }
    auto* record = video_->Local().Find(view->MediaID);
    if (!record) {
        KX_TRACE("AppAVDevice::CreateLocalVideoView Fail 2.\n");
        return false;
    }
    uint32_t renderId = 0;
    if (kx::KX_SUCCEEDED(record->renderManager->CreateView(view->Window, argument, &renderId)) &&
        renderId != 0) {
        const ViewRect& rect = view->Rect;
        // The rect is applied only when it has both width and height; an all-zero rect keeps the
        // render manager's own layout.
        if (rect.left != rect.right && rect.top != rect.bottom) {
            record->renderManager->SetViewRect(renderId, rect.left, rect.top, rect.right,
                                               rect.bottom);
        }
        record->renderManager->SetDisplayMode(renderId, view->DisplayMode);
        view->RenderID = renderId;
        view->RenderManager = record->renderManager.Get();
        view->Component = record->component.Get();
        view->created = 1;
    }
    // This trace runs whether or not the view was created; a failed view shows RenderID as it was
    // on entry.
    KX_TRACE("AppAVDevice::CreateLocalVideoView [%d,%d]:%d,%d.\n", static_cast<int>(view->UserID),
             static_cast<int>(view->MediaID), static_cast<int>(view->RenderID),
             static_cast<int>(view->Window));
    return renderId != 0;
}

bool AppAVDevice::DestroyVideoView(VideoView* view) {
    DEVICE_OPERATION("DestroyVideoView");
    // Needs the RenderID and RenderManager set by CreateLocalVideoView; they are cleared
    // afterwards, so a second destroy returns false.
    if (!view || view->RenderID == 0 || !view->RenderManager) {
        KX_TRACE("AppAVDevice::DestroyVideoView Fail.\n");
        return false;
    }
    view->RenderManager->DestroyView(view->RenderID);
    view->RenderID = 0;
    view->RenderManager = nullptr;
    view->Component = nullptr;
    return true;
}

int AppAVDevice::ShowPropertyPage(int cameraId, intptr_t window) {
    DEVICE_OPERATION("ShowPropertyPage");
    auto* record = video_ ? video_->Local().Find(cameraId) : nullptr;
    // A missing camera or a zero window gives KX_E_FAIL before the component is asked.
    if (!record || window == 0) {
        return kx::KX_E_FAIL;
    }
    return record->component->ShowPropertyPage(window);
}

bool AppAVDevice::ApplyVideoParam(int cameraId, const VideoDeviceConfig& config) {
    DEVICE_OPERATION("ApplyVideoParam");
    // The clock thread starts before the camera is checked, so even an apply that fails starts it.
    if (config.ShowSysTime) {
        ShowVideoSystemTime();
    }
    if (!video_ || !video_->Local().Find(cameraId)) {
        KX_TRACE("ApplyVideoParam ID = %d Failed.\n", cameraId);
        return false;
    }
    VideoDeviceConfig applied = config;
    // -1 in HSlip or BeautyLevel keeps the stored value: HSlip -1 with a stored 2 applies 2.
    if (applied.HSlip == -1 || applied.BeautyLevel == -1) {
        const VideoDeviceConfig stored = StoredVideoConfig(cameraId);
        if (applied.HSlip == -1) {
            applied.HSlip = stored.HSlip;
        }
        if (applied.BeautyLevel == -1) {
            applied.BeautyLevel = stored.BeautyLevel;
        }
    }
    const kx::VideoParam param = BuildVideoParam(applied, config_->CopyProductConfig().Room);
    // The config is saved and shares are told only when the camera accepts the parameters with 0.
    if (video_->Local().VideoParam(cameraId, param) != 0) {
        return false;
    }
    config_->SetVideoConfig(static_cast<uint8_t>(cameraId), applied);
    ForEachMeetingAVShare(
        [&](IMeetingAVShare& share) { share.OnApplyVideoParam(cameraId, applied); });
    return true;
}

bool AppAVDevice::ApplyVideoParam(const VideoDeviceConfig& config) {
    // The camera id comes from the config's own CapDevId.
    return ApplyVideoParam(config.CapDevId, config);
}

int AppAVDevice::EnumExtraDevices(void*, int*) {
    DEVICE_OPERATION("EnumExtraDevices");
    // Always -2, with no output written.
    return -2;
}

// ---- system time overlay --------------------------------------------------------------------

void AppAVDevice::ShowVideoSystemTime() {
    DEVICE_OPERATION("ShowVideoSystemTime");
    // exchange lets only the first call start the thread; later calls return at once.
    if (timeThreadStarted_.exchange(true)) {
        return;
    }
    timeThreadStop_ = false;
    timeThread_ = std::thread([this] {
        // step starts at 1 and a message goes out on every tenth 100 ms tick, so the first post
        // comes after about a second and then about once a second. The drawing itself runs in
        // HandleProcess on the pump's side.
        for (int step = 1; !timeThreadStop_; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (timeThreadStop_) {
                break;
            }
            if (step % 10 == 0 && pump_) {
                pump_->PostMsg(kMsgShowSystemTime);
            }
        }
    });
}

void AppAVDevice::DrawSystemTime() {
    // The caller holds the device lock, and with no config, no camera device or no cameras nothing
    // is drawn.
    if (!config_ || !video_ || video_->Local().Cameras().empty()) {
        return;
    }
    VideoOSDItem osd = config_->CopyVideoOSDParam().DateTime;
    if (osd.Pos == 0 && osd.Size == 0 && osd.Color == 0) {
        osd = {kDefaultOsdPos, kDefaultOsdSize, static_cast<int32_t>(kDefaultOsdColour)};
    }
    const platform::CivilTime now = platform::LocalNow();
    char text[64];
    // Time first, then date, zero-padded, 19 characters, well inside the 64-byte buffer.
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d %04d-%02d-%02d", now.hour, now.minute,
                  now.second, now.year, now.month, now.day);
    const WBASELIB::WString wide = WBASELIB::FromUtf8(text);
    // One anchor, size and colour from the OSD item are used for every camera.
    const auto [x, y] = AnchorOf(osd.Pos);
    for (const auto& record : video_->Local().Cameras()) {
        VideoDeviceConfig config;
        // Cameras with no stored config of their own are skipped; the others get the text, or null
        // when ShowSysTime is off.
        if (!config_->CopyVideoConfig(static_cast<uint8_t>(record.id), config)) {
            continue;
        }
        record.component->DrawOverlayText(kOverlaySlot, config.ShowSysTime ? wide.c_str() : nullptr,
                                          static_cast<uint32_t>(osd.Color), osd.Size,
                                          kOverlayMargin, x, y);
    }
}

// ---- device names ---------------------------------------------------------------------------

std::vector<WBASELIB::WString> AppAVDevice::GetCameraNames() const {
    // Unlike the operations above, these name lists are copied without taking the device lock.
    std::vector<WBASELIB::WString> names;
    if (video_) {
        for (const auto& record : video_->Local().Cameras()) {
            names.emplace_back(record.info.name);
        }
    }
    return names;
}

std::vector<WBASELIB::WString> AppAVDevice::GetCaptureDeviceNames() const {
    std::vector<WBASELIB::WString> names;
    // Names come in device index order, so position i is the index that SelectCapDevice takes; the
    // count is read again on each pass.
    for (int i = 0; audio_ && i < audio_->DeviceCount(AudioSide::Capture); ++i) {
        names.push_back(audio_->DeviceName(AudioSide::Capture, i));
    }
    return names;
}

std::vector<WBASELIB::WString> AppAVDevice::GetPlayDeviceNames() const {
    std::vector<WBASELIB::WString> names;
    // Play names follow the same order as the indices SelectPlayDevice takes.
    for (int i = 0; audio_ && i < audio_->DeviceCount(AudioSide::Play); ++i) {
        names.push_back(audio_->DeviceName(AudioSide::Play, i));
    }
    return names;
}

}  // namespace meetingcore
