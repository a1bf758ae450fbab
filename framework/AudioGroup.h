#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "RefCounted.h"
#include "kx/IStreamComponents.h"

namespace kx::framework {

// Mixes the sound of a group meeting's sources (16-bit PCM, 48 kHz mono). Each source's sound
// waits until every source has some: the mix is the clipped sum, sample by sample, as far as all
// of them reach. A source more than 200 ms behind the one furthest ahead no longer holds the mix
// back: it is mixed as far as it has sound and as silence after that, and a source with nothing
// left then is forgotten until it sends again. Each source keeps at most a second; older sound
// is dropped for newer.
class AudioGroup final : public RefCounted<IAudioGroup> {
public:
    static constexpr std::size_t kSampleRate = 48000;
    static constexpr std::size_t kMaxPendingSamples = kSampleRate;         // 1 s
    static constexpr std::size_t kMaxLagSamples = kSampleRate / 1000 * 200;  // 200 ms

    KXRESULT QueryInterface(const Guid& iid, void** out) override {
        return Offer<IAudioGroup>(this, IID_IAudioGroup, iid, out);
    }

    int InputSource(uint32_t sourceId, const uint8_t* data, uint32_t size) override;
    int ReadMix(uint8_t* out, uint32_t size) override;
    int ClearSources() override;
    int SourceCount() override;

private:
    ~AudioGroup() override = default;

    std::mutex mutex_;
    std::map<uint32_t, std::deque<int16_t>> sources_;
};

}  // namespace kx::framework
