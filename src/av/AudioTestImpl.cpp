/*
 * Records the microphone into a WAV file and plays a file on the loudspeaker through the audio
 * component, and turns the component's callbacks into pump messages. A microphone test opens the
 * file with a zeroed header placeholder, OnAudioData appends each captured buffer under the file
 * lock, and CloseFile rewrites the header with the final byte count. Device callbacks only post
 * messages; HandleProcess passes them to the notify on the pump's thread and frees them. Without
 * an audio component, every test start fails.
 */
#include "av/AudioTestImpl.h"

#include <cstring>
#include <string>

#include "base/TextConv.h"
#include "base/Trace.h"

namespace meetingcore {
namespace {

// File names reach the C library narrowed to at most this many bytes.
constexpr int kFileNameBytes = 1024;

// An empty result, from a null name or a failed conversion, makes the caller's test fail instead
// of opening a file.
std::string NarrowFileName(const char16_t* fileName) {
    char narrow[kFileNameBytes] = {};
    if (!fileName || WBASELIB::WideToUtf8(fileName, narrow, kFileNameBytes) == 0) {
        return {};
    }
    return narrow;
}

void PutLe16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The RIFF/WAVE header of `dataBytes` of PCM in `format`.
void WriteWaveHeader(uint8_t* header, const kx::AudioWaveFormat& format, uint32_t dataBytes) {
    std::memcpy(header, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes, which is 36 header bytes plus the
    // data: 16000 data bytes give 16036.
    PutLe32(header + 4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe32(header + 16, 16);
    PutLe16(header + 20, format.formatTag);
    PutLe16(header + 22, format.channels);
    PutLe32(header + 24, format.samplesPerSec);
    PutLe32(header + 28, format.avgBytesPerSec);
    PutLe16(header + 32, format.blockAlign);
    PutLe16(header + 34, format.bitsPerSample);
    std::memcpy(header + 36, "data", 4);
    PutLe32(header + 40, dataBytes);
}

}  // namespace

// The microphone test is stopped first, so the file gets its header and the sink is removed before
// the pump and the component are detached.
AudioTestImpl::~AudioTestImpl() {
    StopMicTest();
    if (pump_) {
        pump_->UnregisterMsg(kMsgPlayFinished);
        pump_->UnregisterMsg(kMsgHowling);
        pump_->UnregisterHandler(this);
    }
    if (component_) {
        component_->SetDeviceCallback(nullptr);
    }
}

void AudioTestImpl::SetPumpHandler(PumpHandler* pump) {
    pump_ = pump;
    if (pump_) {
        pump_->RegisterHandler(this);
        pump_->RegisterMsg(kMsgPlayFinished, this);
        pump_->RegisterMsg(kMsgHowling, this);
    }
}

// The old component loses this callback before the new one gets it, so events come from one
// component at a time.
void AudioTestImpl::SetAudioComponent(kx::IAudioComponent* component) {
    if (component_) {
        component_->SetDeviceCallback(nullptr);
    }
    component_ = component;
    if (component_) {
        component_->SetDeviceCallback(this);
    }
}

int AudioTestImpl::DeviceOf(bool capture, int index) const {
    const AVDeviceDefaults defaults = config_ ? config_->CopyDeviceDefaults() : AVDeviceDefaults{};
    const bool follows = capture ? defaults.CaptureFollowSystem : defaults.PlayFollowSystem;
    return follows ? kx::kSystemDefaultAudioDevice : index;
}

bool AudioTestImpl::StartMicTest(int captureIndex, const char16_t* fileName) {
    KX_TRACE("%s()\n", "meetingcore::AudioTestImpl::StartMicTest");
    if (!component_) {
        return false;
    }
    // Capture is restarted on the device chosen now; DeviceOf swaps in the system default when the
    // stored defaults say capture follows the system.
    component_->StopCapture();
    bool ok = component_->StartCapture(DeviceOf(true, captureIndex)) >= 0 &&
              component_->GetCaptureFormat(&format_) >= 0;
    const std::string path = NarrowFileName(fileName);
    if (ok) {
        std::lock_guard lock(fileMutex_);
        file_ = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
        dataBytes_ = 0;
        // The sizes are unknown until the test ends, so zero bytes hold the header's place and
        // CloseFile overwrites them.
        const uint8_t placeholder[kWaveHeaderSize] = {};
        ok = file_ && std::fwrite(placeholder, 1, kWaveHeaderSize, file_) == kWaveHeaderSize;
    }
    ok = ok && component_->AddDataSink(this) >= 0;
    recording_ = ok;
    // Any failure undoes the partial start: the sink is removed, and an opened file is closed with
    // a header for the bytes it holds.
    if (!ok) {
        StopMicTest();
    }
    return ok;
}

void AudioTestImpl::OnAudioData(const uint8_t* data, uint32_t size) {
    std::lock_guard lock(fileMutex_);
    if (!file_ || !data) {
        return;
    }
    // This counts what fwrite actually wrote, so after a short write the header still matches the
    // file.
    dataBytes_ += static_cast<uint32_t>(std::fwrite(data, 1, size, file_));
}

void AudioTestImpl::CloseFile() {
    std::lock_guard lock(fileMutex_);
    if (!file_) {
        return;
    }
    uint8_t header[kWaveHeaderSize];
    WriteWaveHeader(header, format_, dataBytes_);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(header, 1, kWaveHeaderSize, file_);
    std::fclose(file_);
    file_ = nullptr;
}

void AudioTestImpl::StopMicTest() {
    if (component_) {
        component_->RemoveDataSink(this);
    }
    recording_ = false;
    CloseFile();
}

bool AudioTestImpl::StartSpeakerTest(const char16_t* fileName, int captureIndex, int playIndex) {
    KX_TRACE("%s()\n", "meetingcore::AudioTestImpl::StartSpeakerTest");
    if (!component_) {
        return false;
    }
    // The results of starting capture and playback are ignored; only playing the file decides the
    // answer.
    component_->StartCapture(DeviceOf(true, captureIndex));
    component_->StartPlay(DeviceOf(false, playIndex));
    const std::string path = NarrowFileName(fileName);
    const bool ok = !path.empty() && component_->PlayFile(path.c_str()) >= 0;
    playing_ = ok;
    return ok;
}

void AudioTestImpl::StopSpeakerTest(int id) {
    if (component_) {
        component_->StopPlayFile(id);
    }
    playing_ = false;
}

void AudioTestImpl::EnableHowlDetect(bool enable) {
    KX_TRACE("%s(), enable=%d.\n", "meetingcore::AudioTestImpl::EnableHowlDetect", enable ? 1 : 0);
    howlDetect_ = enable;
}

void AudioTestImpl::OnAudioDeviceEvent(int event, int) {
    if (event == kx::kAudioEventPlayFileEnd && pump_) {
        pump_->PostMsg(kMsgPlayFinished);
    }
}

void AudioTestImpl::OnHowling(int level) {
    if (howlDetect_ && pump_) {
        pump_->PostMsg(kMsgHowling, level);
    }
}

bool AudioTestImpl::HandleProcess(commonutil::Message* msg) {
    if (!msg) {
        return false;
    }
    if (notify_ && msg->msgId == kMsgPlayFinished) {
        notify_->OnPlayFinished();
    } else if (notify_ && msg->msgId == kMsgHowling) {
        notify_->OnHowling(static_cast<int>(msg->param1));
    }
    // Every message is freed and reported as handled, including one that arrives before a notify
    // is set.
    if (pump_) {
        pump_->FreeMsg(msg);
    }
    return true;
}

}  // namespace meetingcore
