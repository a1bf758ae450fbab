#pragma once

#include <cstdint>
#include <span>

namespace media {

// A sine tone of one frequency, generated block after block without a break at the block
// edges (the phase carries over).
class SineTone {
public:
    SineTone(double frequency, int sampleRate);

    // Fills `samples` with the next samples at `amplitude` (0..1 of full scale).
    void Fill(std::span<int16_t> samples, double amplitude);
    // Moves on as far as `count` samples without producing them (silence keeps time).
    void Skip(std::size_t count);

    double Frequency() const { return frequency_; }

private:
    double frequency_;
    double step_;       // phase advance per sample, in turns
    double phase_ = 0;  // in turns, [0, 1)
};

}  // namespace media
