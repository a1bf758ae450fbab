/*
 * Wraps one audio component made by the factory. Init creates it when it is missing, reads its
 * capture and play mutes and caches both device-name lists, which ResolveIndex later searches.
 * StartAudioDevice maps the stored indices and names of an AudioParam onto the devices present
 * now, restarts capture and play, and then pushes the other settings through ApplyParam. Mute
 * state is kept in the object as well as set on the component, so Muted answers without asking the
 * component. Names are cut to kNameLength everywhere, so cached and freshly read names compare
 * equal.
 */
#include "av/LocalAudioDevice.h"

#include <algorithm>

#include "base/TextConv.h"
#include "base/Trace.h"

namespace meetingcore {
namespace {

constexpr int kEncoderLimit = 7;
constexpr int kEncoderFallback = 6;

// Options are passed as a pointer plus a byte size; the value is a local 32-bit copy, so the size
// passed is 4.
void SetIntOption(kx::IAudioComponent* component, int id, int32_t value) {
    component->SetOption(id, &value, static_cast<int>(sizeof(value)));
}

}  // namespace

LocalAudioDevice::LocalAudioDevice(kx::IComponentFactory* factory, IAppConfig* config)
    : factory_(factory), config_(config) {}

LocalAudioDevice::~LocalAudioDevice() {
    ReleaseAudioComponent();
}

// On failure the pointer is reset, so component_ is either a usable component or null. A call that
// reports success but yields no component still returns KX_E_FAIL.
kx::KXRESULT LocalAudioDevice::CreateAudioComponent() {
    ReleaseAudioComponent();
    if (!factory_) {
        return kx::KX_E_FAIL;
    }
    const kx::KXRESULT hr = factory_->CreateComponent(
        kx::CLSID_AudioComponent, kx::IID_IAudioComponent, nullptr, component_.PutVoid());
    if (kx::KX_FAILED(hr) || !component_) {
        component_.Reset();
        return kx::KX_FAILED(hr) ? hr : kx::KX_E_FAIL;
    }
    return kx::KX_OK;
}

kx::KXRESULT LocalAudioDevice::Init() {
    if (!component_) {
        const kx::KXRESULT hr = CreateAudioComponent();
        if (kx::KX_FAILED(hr)) {
            KX_TRACE("Create Audio Component Failed.\n");
            ReleaseAudioComponent();
            return hr;
        }
    }
    KX_TRACE("GetCapMute.\n");
    // The cached mutes start from the component's own state, not from the false member defaults.
    component_->GetCaptureMute(&captureMute_);
    KX_TRACE("GetPlayMute.\n");
    component_->GetPlayMute(&playMute_);
    // The device lists must be loaded before ResolveIndex can find a device that moved to another
    // index by its name.
    LoadAudioDevice();
    return kx::KX_OK;
}

void LocalAudioDevice::ReleaseAudioComponent() {
    if (!component_) {
        return;
    }
    KX_TRACE("LocalAudioDevice::ReleaseAudioComponent.\n");
    // Capture and play are stopped before the last reference is dropped.
    component_->StopAll();
    component_.Reset();
    KX_TRACE("LocalAudioDevice::ReleaseAudioComponent 2.\n");
}

void LocalAudioDevice::LoadAudioDevice() {
    KX_TRACE("LoadAudioDevice.\n");
    for (AudioSide side : {AudioSide::Capture, AudioSide::Play}) {
        auto& names = side == AudioSide::Capture ? captureNames_ : playNames_;
        // The list is cleared before it is refilled, so a reload after the devices change keeps no
        // stale names.
        names.clear();
        const int count = DeviceCount(side);
        for (int index = 0; index < count; ++index) {
            names.push_back(DeviceName(side, index));
        }
    }
}

const std::vector<WBASELIB::WString>& LocalAudioDevice::Names(AudioSide side) const {
    return side == AudioSide::Capture ? captureNames_ : playNames_;
}

int LocalAudioDevice::DeviceCount(AudioSide side) const {
    if (!component_) {
        return 0;
    }
    return side == AudioSide::Capture ? component_->GetCaptureDeviceCount()
                                      : component_->GetPlayDeviceCount();
}

WBASELIB::WString LocalAudioDevice::DeviceName(AudioSide side, int index) const {
    if (!component_ || index < 0) {
        return {};
    }
    char16_t name[kx::kAudioDeviceNameLength] = {};
    const int result =
        side == AudioSide::Capture
            ? component_->GetCaptureDeviceName(index, name, kx::kAudioDeviceNameLength)
            : component_->GetPlayDeviceName(index, name, kx::kAudioDeviceNameLength);
    if (result < 0) {
        return {};
    }
    // The buffer is zeroed and its last slot is forced to a terminator, so the name ends inside
    // the buffer even when the component fills it completely.
    name[kx::kAudioDeviceNameLength - 1] = u'\0';
    WBASELIB::WString text(name);
    // The cut makes names read now match the names stored earlier and those in the cached lists.
    if (text.size() > kNameLength) {
        text.resize(kNameLength);
    }
    return text;
}

int LocalAudioDevice::ResolveIndex(AudioSide side, int index, const WBASELIB::WString& name) const {
    // Example: the stored index is 2 with the name "Mic A", device 2 is now "Mic B", and "Mic A"
    // is cached at 0; the result is 0. A name found nowhere gives -1, which becomes 0 below when
    // devices exist. Index -1 with an empty name equals the empty name DeviceName returns, so it
    // also ends as 0.
    if (DeviceName(side, index) != name) {
        const auto& names = Names(side);
        // The search uses the cached lists, so it sees the devices as of the last LoadAudioDevice.
        const auto found = std::find(names.begin(), names.end(), name);
        index = found == names.end() ? -1 : static_cast<int>(found - names.begin());
    }
    const int count = DeviceCount(side);
    if (count <= 0) {
        return -1;
    }
    if (index < 0 || index >= count) {
        return 0;
    }
    return index;
}

bool LocalAudioDevice::Start(AudioSide side, int index) {
    if (!component_) {
        return false;
    }
    // The defaults are read on every start, so a change to following the system device takes
    // effect at the next restart.
    const AVDeviceDefaults defaults = config_ ? config_->CopyDeviceDefaults() : AVDeviceDefaults{};
    if (side == AudioSide::Capture) {
        // The direction is stopped first, so a start on a new device replaces the running one; a
        // failed start leaves that direction stopped.
        component_->StopCapture();
        const int device = defaults.CaptureFollowSystem ? kx::kSystemDefaultAudioDevice : index;
        const bool started = component_->StartCapture(device) >= 0;
        KX_TRACE("LocalAudioDevice::StartCapture Start Audio Capture Device %d %s.\n", device,
                 started ? "Successed" : "Failed");
        return started;
    }
    component_->StopPlay();
    const int device = defaults.PlayFollowSystem ? kx::kSystemDefaultAudioDevice : index;
    const bool started = component_->StartPlay(device) >= 0;
    KX_TRACE("LocalAudioDevice::StartPlay Start Audio Play Device %d %s.\n", device,
             started ? "Successed" : "Failed");
    return started;
}

bool LocalAudioDevice::StartAudioDevice(AudioParam& param) {
    // The names are read back after resolving, so `param` ends holding the index and the current
    // name of the device actually chosen. The name is empty when that direction has no device.
    param.CapDevId = ResolveIndex(AudioSide::Capture, param.CapDevId, param.CapName);
    param.PlayDevId = ResolveIndex(AudioSide::Play, param.PlayDevId, param.PlayName);
    param.CapName = DeviceName(AudioSide::Capture, param.CapDevId);
    param.PlayName = DeviceName(AudioSide::Play, param.PlayDevId);
    const bool capture = Start(AudioSide::Capture, param.CapDevId);
    const bool play = Start(AudioSide::Play, param.PlayDevId);
    // One working direction is enough. The parameters are left unapplied only when both directions
    // fail.
    if (!capture && !play) {
        KX_TRACE("StartAudioDevice: cap_dev_index：%d ,play_dev_index：%d failure\n",
                 param.CapDevId, param.PlayDevId);
        return false;
    }
    ApplyParam(param);
    return true;
}

void LocalAudioDevice::ApplyParam(AudioParam& param) {
    // The clamp runs before the component check, so `param` is corrected even when there is no
    // component.
    if (param.EncoderID > kEncoderLimit) {
        param.EncoderID = kEncoderFallback;
    }
    if (!component_) {
        return;
    }
    component_->SelectAudioEngine(param.AudioEngine);
    component_->SetCaptureInput(param.CapInput);
    component_->SetCaptureVolume(param.CapVolume);
    component_->SetPlayVolume(param.PlayVolume);
    // A volume of zero also mutes that direction. Any other volume unmutes it, overriding an
    // earlier SetMute.
    SetMute(AudioSide::Capture, param.CapVolume == 0);
    SetMute(AudioSide::Play, param.PlayVolume == 0);
    SetIntOption(component_.Get(), kx::kAudioOptionAEC, param.AEC);
    SetIntOption(component_.Get(), kx::kAudioOptionANS, param.ANS);
    SetIntOption(component_.Get(), kx::kAudioOptionVAD, param.VAD);
    SetIntOption(component_.Get(), kx::kAudioOptionAGC, param.AGC);
    SetIntOption(component_.Get(), kx::kAudioOptionEncoder, param.EncoderID);
    SetIntOption(component_.Get(), kx::kAudioOptionCapVolumeAutoAdjust, param.CapVolumeAutoAdjust);
}

bool LocalAudioDevice::Muted(AudioSide side) const {
    return side == AudioSide::Capture ? captureMute_ : playMute_;
}

void LocalAudioDevice::SetMute(AudioSide side, bool mute) {
    if (side == AudioSide::Capture) {
        captureMute_ = mute;
        if (component_) {
            component_->SetCaptureMute(mute);
        }
        return;
    }
    playMute_ = mute;
    if (component_) {
        component_->SetPlayMute(mute);
    }
}

// Soft mute is recorded in playMute_, so Muted(Play) reports it as well.
void LocalAudioDevice::SetSoftMute(bool mute) {
    playMute_ = mute;
    if (component_) {
        component_->SetPlaySoftMute(mute);
    }
}

}  // namespace meetingcore
