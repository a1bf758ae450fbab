#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace WBASELIB {

// The deployment's key to encrypted files: the RSA public half that opens the key block and the
// two masks of the layout. A deployment fixes these when it is built (see DeployFileKey.h).
struct EncryptedFileKey {
    std::string exponentHex;
    std::string modulusHex;
    uint32_t lengthMask = 0;
    uint8_t byteMask = 0;
};

// Layout of an encrypted file (integers little-endian, 32-bit):
//   payload length XOR lengthMask | key-block length N | N bytes of hexadecimal text, each byte
//   XOR byteMask | check length C | C rounded up to 16 bytes of check block | payload, Blowfish
//   ECB, a multiple of 16 bytes.
// The key block is the RSA transform (private half) of a number whose little-endian bytes
// (modulus length k) hold the Blowfish key text at 0..L-1, L at k-4..k-3 and the type byte 2
// at k-2.
namespace encrypted_file {
inline constexpr uint32_t kMaxKeyBlockLength = 256;
inline constexpr uint32_t kCipherUnit = 16;
inline constexpr std::size_t kChunkSize = 65536;
inline constexpr uint8_t kKeyBlockType = 2;
inline constexpr uint32_t kMaxKeyTextBuffer = 512;  // the key text and its terminator
}  // namespace encrypted_file

class CFileEncrypt {
public:
    explicit CFileEncrypt(EncryptedFileKey key);

    // Reads and decrypts `file`. On success `payload` holds the plain payload (its c_str() ends
    // it with a zero byte) and the payload length is returned; any failure returns 0 and leaves
    // `payload` empty. `expectedCheckLength` is the check length the caller expects; when it is
    // not 0 the decrypted check block must equal `checkData`.
    uint32_t ReadEncryptedFile(const std::filesystem::path& file, std::string& payload,
                               const uint8_t* checkData, uint32_t expectedCheckLength) const;

private:
    EncryptedFileKey key_;
};

}  // namespace WBASELIB
