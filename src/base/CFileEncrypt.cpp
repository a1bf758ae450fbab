/*
 * Reads the encrypted file format described in the header. A bounded little-endian reader walks
 * the header, and the key block is opened with the RSA public key to recover a Blowfish key text.
 * An optional check block is then decrypted and compared with caller data, and finally the payload
 * is decrypted in chunks. Every step must succeed in this order, because each field's position
 * depends on the lengths read before it. Any failure logs a reason through Refuse and yields 0
 * with an empty payload.
 */
#include "base/CFileEncrypt.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "base/CBigNumber.h"
#include "base/CBlowFish.h"
#include "base/CRSA.h"
#include "base/Trace.h"

namespace WBASELIB {

namespace {

using namespace encrypted_file;

class FileReader {
public:
    // The size is measured once at open, and every later read is checked against it, so a length
    // field cannot make Read go past the end.
    explicit FileReader(const std::filesystem::path& file) : stream_(file, std::ios::binary) {
        if (stream_) {
            stream_.seekg(0, std::ios::end);
            const std::streamoff end = stream_.tellg();
            stream_.seekg(0, std::ios::beg);
            size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
        }
    }

    bool IsOpen() const { return static_cast<bool>(stream_); }
    uint64_t Size() const { return size_; }
    // Cannot wrap below zero, because Read advances position_ only by lengths it has already
    // checked against Remaining.
    uint64_t Remaining() const { return size_ - position_; }

    bool Read(void* buffer, std::size_t length) {
        if (length > Remaining()) {
            return false;
        }
        stream_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(length));
        if (static_cast<std::size_t>(stream_.gcount()) != length) {
            return false;
        }
        position_ += length;
        return true;
    }

    bool ReadUInt32(uint32_t& value) {
        uint8_t bytes[4];
        if (!Read(bytes, sizeof(bytes))) {
            return false;
        }
        // Little-endian: the bytes 01 00 00 00 give 1.
        value = uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
                (uint32_t{bytes[3]} << 24);
        return true;
    }

private:
    std::ifstream stream_;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
};

// Returns 0 so callers can write return Refuse(...), 0 being the failure result of
// ReadEncryptedFile.
uint32_t Refuse(const std::filesystem::path& file, const char* reason) {
    KX_TRACE("CFileEncrypt::ReadEncryptedFile %s refused: %s.\n", file.string().c_str(), reason);
    return 0;
}

// Opens the key block: unmask the hexadecimal text, apply the public key, and take the key text
// out of the little-endian plaintext form.
std::optional<std::string> OpenKeyBlock(std::vector<uint8_t> block, const EncryptedFileKey& key) {
    // The block is taken by value, so unmasking works on this function's own copy.
    for (uint8_t& byte : block) {
        byte ^= key.byteMask;
    }
    CBigNumber cipher;
    if (!cipher.ParseHex(
            std::string_view(reinterpret_cast<const char*>(block.data()), block.size()))) {
        return std::nullopt;
    }
    CRSA rsa;
    CBigNumber plain;
    if (!rsa.SetKey(key.exponentHex, key.modulusHex) || !rsa.Transform(cipher, plain)) {
        return std::nullopt;
    }
    const std::size_t k = rsa.ModulusBytes();
    // With a 128-byte modulus the type byte is byte 126 and the length bytes are 124 and 125.
    // GetByte reads missing high bytes as 0, so a short result fails the type check, and a modulus
    // under 4 bytes leaves no room for these fields.
    if (k < 4 || plain.GetByte(k - 2) != kKeyBlockType) {
        return std::nullopt;
    }
    const uint32_t length = uint32_t{plain.GetByte(k - 4)} | (uint32_t{plain.GetByte(k - 3)} << 8);
    // The 16-bit length plus a terminator must fit the 512-byte buffer, so at most 511 key bytes
    // pass. Bytes 0x05 at 124 and 0x00 at 125 give length 5, which takes bytes 0..4 as the text.
    if (length + 1 > kMaxKeyTextBuffer) {
        return std::nullopt;
    }
    std::string text(length, '\0');
    for (uint32_t i = 0; i < length; ++i) {
        text[i] = static_cast<char>(plain.GetByte(i));
    }
    return text;
}

uint32_t RoundUpToUnit(uint32_t length) {
    // 64-bit arithmetic keeps the rounding from wrapping near UINT32_MAX: 20 rounds to 32, and 32
    // stays 32.
    return static_cast<uint32_t>((uint64_t{length} + kCipherUnit - 1) / kCipherUnit * kCipherUnit);
}

}  // namespace

CFileEncrypt::CFileEncrypt(EncryptedFileKey key) : key_(std::move(key)) {}

uint32_t CFileEncrypt::ReadEncryptedFile(const std::filesystem::path& file, std::string& payload,
                                         const uint8_t* checkData,
                                         uint32_t expectedCheckLength) const {
    payload.clear();
    FileReader reader(file);
    if (!reader.IsOpen()) {
        return Refuse(file, "cannot open");
    }

    uint32_t payloadLength = 0;
    if (!reader.ReadUInt32(payloadLength)) {
        return Refuse(file, "short header");
    }
    payloadLength ^= key_.lengthMask;
    // The length must be below the file size, since the file also holds the header and the other
    // blocks.
    if (payloadLength >= reader.Size()) {
        return Refuse(file, "payload length");
    }

    uint32_t keyBlockLength = 0;
    if (!reader.ReadUInt32(keyBlockLength)) {
        return Refuse(file, "short header");
    }
    if (keyBlockLength >= reader.Size() || keyBlockLength > kMaxKeyBlockLength) {
        return Refuse(file, "key block length");
    }
    std::vector<uint8_t> keyBlock(keyBlockLength);
    if (!reader.Read(keyBlock.data(), keyBlock.size())) {
        return Refuse(file, "short key block");
    }
    const std::optional<std::string> keyText = OpenKeyBlock(std::move(keyBlock), key_);
    if (!keyText) {
        return Refuse(file, "key block");
    }
    CBlowFish cipher;
    // A key text of length 0 makes Initialize fail, and is refused here as "key text".
    if (cipher.Initialize(reinterpret_cast<const uint8_t*>(keyText->data()), keyText->size()) !=
        CBlowFish::Result::Ok) {
        return Refuse(file, "key text");
    }

    uint32_t checkLength = 0;
    // The check length must equal what the caller expects exactly, so a file with a check block
    // fails when the caller passes 0, and a file without one fails when the caller passes a
    // non-zero length.
    if (!reader.ReadUInt32(checkLength) || checkLength != expectedCheckLength) {
        return Refuse(file, "check length");
    }
    if (checkLength != 0) {
        // The rounded block is read and decrypted, but only its first checkLength bytes are
        // compared, so the padding is ignored; C = 20 reads and decrypts 32 bytes.
        std::vector<uint8_t> check(RoundUpToUnit(checkLength));
        if (!checkData || !reader.Read(check.data(), check.size()) ||
            cipher.DecryptECB(check.data(), check.size()) != CBlowFish::Result::Ok ||
            std::memcmp(check.data(), checkData, checkLength) != 0) {
            return Refuse(file, "check block");
        }
    }

    std::string plain(payloadLength, '\0');
    std::vector<uint8_t> chunk;
    uint32_t copied = 0;
    // Everything after the check block is payload. Chunks are at most 65536 bytes, a multiple of
    // 16, so only the final chunk can fail the unit test.
    while (reader.Remaining() > 0) {
        const std::size_t size =
            static_cast<std::size_t>(std::min<uint64_t>(reader.Remaining(), kChunkSize));
        if (size % kCipherUnit != 0) {
            return Refuse(file, "payload is not a multiple of 16 bytes");
        }
        chunk.resize(size);
        if (!reader.Read(chunk.data(), size) ||
            cipher.DecryptECB(chunk.data(), size) != CBlowFish::Result::Ok) {
            return Refuse(file, "short payload");
        }
        // Padding past payloadLength is decrypted but dropped: a 20-byte payload in a 32-byte area
        // copies 20 bytes from the only chunk, and any later chunk contributes 0.
        const std::size_t take = std::min<std::size_t>(size, payloadLength - copied);
        std::memcpy(plain.data() + copied, chunk.data(), take);
        copied += static_cast<uint32_t>(take);
    }
    // A payload area shorter than the payload length would hand out bytes the file never had.
    if (copied != payloadLength || payloadLength == 0) {
        // A payload length of 0 is refused as well, because 0 is the failure result and could not
        // be told apart from success.
        return Refuse(file, "payload shorter than its length");
    }
    // The payload is assigned only after every check, so a failure leaves it as cleared on entry.
    payload = std::move(plain);
    return payloadLength;
}

}  // namespace WBASELIB
