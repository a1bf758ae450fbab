#include "AudioGroup.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "PcmQueue.h"

namespace kx::framework {
namespace {

constexpr int kOk = 0;
constexpr int kFailed = -1;

}  // namespace

int AudioGroup::InputSource(uint32_t sourceId, const uint8_t* data, uint32_t size) {
    // Sound comes in whole samples; a refused block adds no source.
    if ((!data && size > 0) || size % 2 != 0)
        return kFailed;
    std::lock_guard lock(mutex_);
    return AppendPcmBytes(sources_[sourceId], data, size, kMaxPendingSamples) ? kOk : kFailed;
}

int AudioGroup::ReadMix(uint8_t* out, uint32_t size) {
    if (!out && size > 0)
        return kFailed;
    std::lock_guard lock(mutex_);
    std::size_t ahead = 0;
    for (const auto& [id, pending] : sources_)
        ahead = std::max(ahead, pending.size());
    // The sources close enough to the one furthest ahead decide how far the mix reaches.
    std::size_t reach = ahead;
    for (const auto& [id, pending] : sources_) {
        if (ahead - pending.size() <= kMaxLagSamples)
            reach = std::min(reach, pending.size());
    }
    const std::size_t count = std::min<std::size_t>(reach, size / 2);
    std::vector<int32_t> sum(count, 0);
    for (auto it = sources_.begin(); it != sources_.end();) {
        std::deque<int16_t>& pending = it->second;
        const std::size_t taken = std::min(count, pending.size());
        for (std::size_t i = 0; i < taken; ++i)
            sum[i] += pending[i];
        pending.erase(pending.begin(), pending.begin() + taken);
        // A source that fell behind and has nothing left has gone quiet.
        const bool quiet = pending.empty() && taken < count;
        it = quiet ? sources_.erase(it) : std::next(it);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const auto sample = static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
        std::memcpy(out + 2 * i, &sample, 2);
    }
    return static_cast<int>(count * 2);
}

int AudioGroup::ClearSources() {
    std::lock_guard lock(mutex_);
    sources_.clear();
    return kOk;
}

int AudioGroup::SourceCount() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(sources_.size());
}

}  // namespace kx::framework
