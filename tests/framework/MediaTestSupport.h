// Measures the media engine's tests share: the strength of a tone in decoded audio and the
// likeness of two pictures.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "media/TestPattern.h"

namespace mediatest {

// The relative power of `frequency` in 48 kHz samples (Goertzel), 0..1 of the signal's power.
inline double PowerAt(const std::vector<int16_t>& samples, double frequency) {
    const double coefficient = 2 * std::cos(2 * M_PI * frequency / 48000);
    double previous = 0;
    double beforePrevious = 0;
    double energy = 0;
    for (int16_t sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
        energy += double(sample) * sample;
    }
    const double power = previous * previous + beforePrevious * beforePrevious -
                         coefficient * previous * beforePrevious;
    return energy > 0 ? power / (energy * samples.size() / 2) : 0;
}

// The planes Y, U and V of a picture one after the other.
inline std::vector<uint8_t> Packed(const media::I420Picture& picture) {
    std::vector<uint8_t> bytes(picture.y);
    bytes.insert(bytes.end(), picture.u.begin(), picture.u.end());
    bytes.insert(bytes.end(), picture.v.begin(), picture.v.end());
    return bytes;
}

// Peak signal-to-noise ratio in dB of two pictures of the same size, packed.
inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double squares = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const double d = double(a[i]) - b[i];
        squares += d * d;
    }
    const double mse = squares / a.size();
    return mse == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace mediatest
