/*
 * Implements the Blowfish cipher declared in the header. Construction and Initialize load the
 * fixed initial tables; Initialize then mixes the key into the P-array and regenerates P and the
 * S-boxes by repeated block encryption. The ECB entry points share one loop that splits each
 * 8-byte block into big-endian halves and runs EncryptBlock or DecryptBlock on it. The tables are
 * per-object state read by F and both block routines, so the key only takes effect after a
 * successful Initialize.
 */
#include "base/CBlowFish.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace WBASELIB {

namespace {

constexpr int kRounds = 16;

uint32_t LoadBigEndian(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           uint32_t{bytes[3]};
}

void StoreBigEndian(uint32_t value, uint8_t* bytes) {
    bytes[0] = static_cast<uint8_t>(value >> 24);
    bytes[1] = static_cast<uint8_t>(value >> 16);
    bytes[2] = static_cast<uint8_t>(value >> 8);
    bytes[3] = static_cast<uint8_t>(value);
}

// A zero length, or any length that is not a multiple of 8, is refused: 16 passes, while 0 and 12
// fail.
bool IsValidBufferLength(std::size_t length) {
    return length != 0 && length % CBlowFish::kBlockSize == 0;
}

}  // namespace

CBlowFish::CBlowFish() {
    std::memcpy(p_, blowfish_tables::kInitialP, sizeof(p_));
    std::memcpy(s_, blowfish_tables::kInitialS, sizeof(s_));
}

const char* CBlowFish::ResultText(Result result) {
    switch (result) {
        case Result::Ok:
            return "";
        case Result::IncorrectKeyLength:
            return "Incorrect key length";
        case Result::IncorrectBufferLength:
            return "Incorrect buffer length";
    }
    // Reached only for a value outside the enumerators, which gets the same empty text as Ok.
    return "";
}

CBlowFish::Result CBlowFish::Initialize(const uint8_t* key, std::size_t length) {
    if (!key || length == 0) {
        return Result::IncorrectKeyLength;
    }
    length = std::min(length, kMaxKeyLength);

    // Reloading the initial tables makes each call start fresh, so keying an object a second time
    // gives the same schedule as keying a new one.
    std::memcpy(p_, blowfish_tables::kInitialP, sizeof(p_));
    std::memcpy(s_, blowfish_tables::kInitialS, sizeof(s_));

    // XOR the P-array with the key bytes taken cyclically, four at a time, big-endian.
    std::size_t position = 0;
    for (uint32_t& entry : p_) {
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            // With a 3-byte key "abc" the first word is built from a, b, c, a and the next word
            // starts at b, because the position wraps modulo the clamped length.
            word = (word << 8) | key[position];
            position = (position + 1) % length;
        }
        entry ^= word;
    }

    // Replace P and then the S-boxes with the successive encryptions of an all-zero block.
    uint32_t left = 0;
    uint32_t right = 0;
    // Each encryption uses the P entries already replaced, so the order (P before S, and first
    // entry to last) fixes the resulting schedule. keyed_ is set only after every entry has been
    // regenerated.
    for (std::size_t i = 0; i < blowfish_tables::kPCount; i += 2) {
        EncryptBlock(left, right);
        p_[i] = left;
        p_[i + 1] = right;
    }
    for (auto& box : s_) {
        for (std::size_t i = 0; i < blowfish_tables::kSBoxSize; i += 2) {
            EncryptBlock(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
    keyed_ = true;
    return Result::Ok;
}

uint32_t CBlowFish::F(uint32_t x) const {
    // Each byte of x, most significant first, indexes one of the four S-boxes.
    const uint32_t a = s_[0][x >> 24];
    const uint32_t b = s_[1][(x >> 16) & 0xFF];
    const uint32_t c = s_[2][(x >> 8) & 0xFF];
    const uint32_t d = s_[3][x & 0xFF];
    return ((a + b) ^ c) + d;
}

void CBlowFish::EncryptBlock(uint32_t& left, uint32_t& right) const {
    uint32_t l = left;
    uint32_t r = right;
    for (int i = 0; i < kRounds; ++i) {
        l ^= p_[i];
        r ^= F(l);
        std::swap(l, r);
    }
    // Undoes the swap of the last round, so the halves reach the final whitening in the order it
    // expects.
    std::swap(l, r);
    r ^= p_[kRounds];
    l ^= p_[kRounds + 1];
    left = l;
    right = r;
}

void CBlowFish::DecryptBlock(uint32_t& left, uint32_t& right) const {
    uint32_t l = left;
    uint32_t r = right;
    // Runs the P entries from 17 down to 2 and whitens with 1 and 0, the reverse of EncryptBlock,
    // so decrypting an encrypted block restores it.
    for (int i = kRounds + 1; i > 1; --i) {
        l ^= p_[i];
        r ^= F(l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= p_[1];
    l ^= p_[0];
    left = l;
    right = r;
}

CBlowFish::Result CBlowFish::EncryptECB(uint8_t* buffer, std::size_t length) const {
    return TransformECB(buffer, length, &CBlowFish::EncryptBlock);
}

CBlowFish::Result CBlowFish::DecryptECB(uint8_t* buffer, std::size_t length) const {
    return TransformECB(buffer, length, &CBlowFish::DecryptBlock);
}

CBlowFish::Result CBlowFish::TransformECB(uint8_t* buffer, std::size_t length,
                                          BlockOperation operation) const {
    if (!buffer || !IsValidBufferLength(length)) {
        return Result::IncorrectBufferLength;
    }
    for (std::size_t offset = 0; offset < length; offset += kBlockSize) {
        uint32_t left = LoadBigEndian(buffer + offset);
        uint32_t right = LoadBigEndian(buffer + offset + 4);
        (this->*operation)(left, right);
        StoreBigEndian(left, buffer + offset);
        StoreBigEndian(right, buffer + offset + 4);
    }
    return Result::Ok;
}

}  // namespace WBASELIB
