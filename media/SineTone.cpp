/*
 * Generates 16-bit sine samples from a phase in turns that Fill and Skip both advance by step_ per
 * sample and wrap into [0, 1).
 */
#include "SineTone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace media {

// A non-positive rate gives step 0, so Fill writes zeros.
SineTone::SineTone(double frequency, int sampleRate)
    : frequency_(frequency), step_(sampleRate > 0 ? frequency / sampleRate : 0) {}

void SineTone::Fill(std::span<int16_t> samples, double amplitude) {
    const double scale = std::clamp(amplitude, 0.0, 1.0) * 32767.0;
    for (int16_t& sample : samples) {
        sample = static_cast<int16_t>(std::lround(scale * std::sin(2 * std::numbers::pi * phase_)));
        phase_ += step_;
        phase_ -= std::floor(phase_);
    }
}

void SineTone::Skip(std::size_t count) {
    phase_ += step_ * static_cast<double>(count);
    phase_ -= std::floor(phase_);
}

}  // namespace media
