#pragma once

#include <cstddef>
#include <cstdint>

#include "base/BlowfishTables.h"

namespace WBASELIB {

// The Blowfish block cipher: 64-bit blocks of two big-endian 32-bit halves, 16 rounds, keys of
// 1 to 56 bytes (a longer key uses its first 56 bytes). Errors are results, never exceptions.
class CBlowFish {
public:
    enum class Result { Ok, IncorrectKeyLength, IncorrectBufferLength };

    static constexpr std::size_t kBlockSize = 8;
    static constexpr std::size_t kMaxKeyLength = 56;

    CBlowFish();

    // Runs the key schedule; an empty key leaves the cipher unkeyed and answers
    // IncorrectKeyLength.
    Result Initialize(const uint8_t* key, std::size_t length);

    // Electronic-codebook mode in place; the length must be a non-zero multiple of 8.
    Result EncryptECB(uint8_t* buffer, std::size_t length) const;
    Result DecryptECB(uint8_t* buffer, std::size_t length) const;

    bool IsKeyed() const { return keyed_; }

    // The cipher's own error texts: "Incorrect key length", "Incorrect buffer length".
    static const char* ResultText(Result result);

private:
    using BlockOperation = void (CBlowFish::*)(uint32_t&, uint32_t&) const;

    Result TransformECB(uint8_t* buffer, std::size_t length, BlockOperation operation) const;
    uint32_t F(uint32_t x) const;
    void EncryptBlock(uint32_t& left, uint32_t& right) const;
    void DecryptBlock(uint32_t& left, uint32_t& right) const;

    uint32_t p_[blowfish_tables::kPCount];
    uint32_t s_[blowfish_tables::kSBoxCount][blowfish_tables::kSBoxSize];
    bool keyed_ = false;
};

}  // namespace WBASELIB
