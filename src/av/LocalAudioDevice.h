#pragma once

#include <vector>

#include "base/WString.h"
#include "core/IAppConfig.h"
#include "kx/IAudioComponent.h"
#include "kx/IComponentFactory.h"
#include "kx/KXPtr.h"
#include "records/AudioParam.h"

namespace meetingcore {

// The two directions of the audio component; most operations exist once per direction.
enum class AudioSide { Capture, Play };

// Owns the audio component and the cached device-name lists, and remembers the mutes it set.
class LocalAudioDevice {
public:
    // Names are kept and compared as their first this many characters.
    static constexpr size_t kNameLength = 30;

    LocalAudioDevice(kx::IComponentFactory* factory, IAppConfig* config);
    LocalAudioDevice(const LocalAudioDevice&) = delete;
    LocalAudioDevice& operator=(const LocalAudioDevice&) = delete;
    ~LocalAudioDevice();

    // Any earlier component is released first.
    kx::KXRESULT CreateAudioComponent();
    // Creates the component when missing, reads the mutes and loads the device lists.
    kx::KXRESULT Init();
    void ReleaseAudioComponent();
    kx::IAudioComponent* Component() const { return component_.Get(); }

    void LoadAudioDevice();
    const std::vector<WBASELIB::WString>& Names(AudioSide side) const;
    int DeviceCount(AudioSide side) const;
    // The component's name of the device at `index`, cut to kNameLength; empty when none.
    WBASELIB::WString DeviceName(AudioSide side, int index) const;
    // The index a stored (index, name) pair stands for now: the stored name wins over an index
    // that now names another device; -1 without devices, 0 when the device is gone.
    int ResolveIndex(AudioSide side, int index, const WBASELIB::WString& name) const;

    // Restarts the direction on the index, or on the system default while it follows it.
    bool Start(AudioSide side, int index);
    // Resolves both indices into `param`, starts both directions and applies the parameters
    // when at least one started.
    bool StartAudioDevice(AudioParam& param);
    // Gives the component the parameters; an encoder id above 7 becomes 6 in `param` too.
    void ApplyParam(AudioParam& param);

    bool Muted(AudioSide side) const;
    void SetMute(AudioSide side, bool mute);
    void SetSoftMute(bool mute);

private:
    kx::IComponentFactory* factory_;
    IAppConfig* config_;
    kx::KXPtr<kx::IAudioComponent> component_;
    std::vector<WBASELIB::WString> captureNames_;
    std::vector<WBASELIB::WString> playNames_;
    bool captureMute_ = false;
    bool playMute_ = false;
};

}  // namespace meetingcore
