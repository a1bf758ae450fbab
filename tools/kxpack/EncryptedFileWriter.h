#pragma once

#include <cstdint>
#include <string>

#include "RsaKeyPair.h"

namespace kxpack {

// Writes the encrypted file layout that WBASELIB::CFileEncrypt reads: a fresh random Blowfish
// key per file, carried in a key block made with the private key.
class EncryptedFileWriter {
public:
    struct Options {
        uint32_t lengthMask = 0;
        uint8_t byteMask = 0;
        std::string checkText;  // empty: no check block
    };

    EncryptedFileWriter(const RsaKeyPair& key, Options options);

    // The whole file for `plain`; false with `error` set when it cannot be made.
    bool Write(const std::string& plain, std::string& file, std::string& error) const;

private:
    bool MakeKeyBlock(const std::string& keyText, std::string& block, std::string& error) const;

    const RsaKeyPair& key_;
    Options options_;
};

}  // namespace kxpack
