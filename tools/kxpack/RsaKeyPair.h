#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kxpack {

// The public half as the client embeds it: hexadecimal exponent and modulus.
struct PublicKeyText {
    std::string exponentHex;
    std::string modulusHex;
};

// Reads and writes the public-key file: "exponent=HEX" and "modulus=HEX" lines ('#' comments).
bool WritePublicKeyFile(const std::filesystem::path& file, const PublicKeyText& key,
                        std::string& error);
bool ReadPublicKeyFile(const std::filesystem::path& file, PublicKeyText& key, std::string& error);

// An RSA key pair held by OpenSSL: generation, the PEM private-key file, and the raw private
// operation that makes key blocks the client opens with the public half.
class RsaKeyPair {
public:
    RsaKeyPair();
    ~RsaKeyPair();
    RsaKeyPair(const RsaKeyPair&) = delete;
    RsaKeyPair& operator=(const RsaKeyPair&) = delete;

    bool Generate(unsigned bits, std::string& error);
    bool LoadPrivateKey(const std::filesystem::path& file, std::string& error);
    // Written readable by the owner only.
    bool SavePrivateKey(const std::filesystem::path& file, std::string& error) const;

    PublicKeyText PublicKey() const;
    std::size_t ModulusBytes() const;

    // input ^ d mod n over big-endian byte strings of the modulus length.
    bool PrivateTransform(const std::vector<uint8_t>& input, std::vector<uint8_t>& output,
                          std::string& error) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kxpack
