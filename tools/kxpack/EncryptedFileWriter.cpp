/*
 * Builds an encrypted file in one pass. Each call draws a fresh 32-character Blowfish key and
 * wraps it into a hex key block with the RSA private key. That key then encrypts, in ECB mode, an
 * optional check block and the payload. Write sets the byte layout and calls MakeKeyBlock, so the
 * RsaKeyPair the writer holds by reference must outlive the writer. Integers go out as four
 * little-endian bytes, and encrypted parts are zero-padded to whole cipher units.
 */
#include "EncryptedFileWriter.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/CBlowFish.h"
#include "base/CFileEncrypt.h"
#include "base/CRandomGenerator.h"

namespace kxpack {

namespace {

using namespace WBASELIB::encrypted_file;

// Length of the random key text; MakeKeyBlock needs the modulus to hold this many bytes plus four
// trailer bytes.
constexpr std::size_t kKeyTextLength = 32;

// Writes the low byte first, so 0x01020304 becomes the bytes 04 03 02 01.
void AppendUInt32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>(value >> (8 * i)));
    }
}

std::string RandomKeyText(WBASELIB::CRandomGenerator& random) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string text;
    for (std::size_t i = 0; i < kKeyTextLength; ++i) {
        // sizeof counts the terminating null, so subtracting one makes the 62 letters and digits
        // the bound.
        text.push_back(kAlphabet[random.NextBelow(sizeof(kAlphabet) - 1)]);
    }
    return text;
}

// Takes data by value so the zero padding never touches the caller's text; with a unit of 8, 13
// bytes become 16. Nothing is appended to out when encryption fails.
bool EncryptPadded(const WBASELIB::CBlowFish& cipher, std::string data, std::string& out) {
    data.resize((data.size() + kCipherUnit - 1) / kCipherUnit * kCipherUnit, '\0');
    if (cipher.EncryptECB(reinterpret_cast<uint8_t*>(data.data()), data.size()) !=
        WBASELIB::CBlowFish::Result::Ok) {
        return false;
    }
    out += data;
    return true;
}

}  // namespace

EncryptedFileWriter::EncryptedFileWriter(const RsaKeyPair& key, Options options)
    : key_(key), options_(std::move(options)) {}

// The key-block plaintext, little-endian over the modulus length k: key text at 0..L-1,
// non-zero random padding, L at k-4..k-3, the type byte at k-2 and a zero top byte so that the
// number stays below the modulus.
bool EncryptedFileWriter::MakeKeyBlock(const std::string& keyText, std::string& block,
                                       std::string& error) const {
    const std::size_t k = key_.ModulusBytes();
    // The hex block takes two characters per modulus byte, so k*2 must fit kMaxKeyBlockLength,
    // which is why the message counts kMaxKeyBlockLength*4 bits.
    if (k < keyText.size() + 4 || k * 2 > kMaxKeyBlockLength) {
        error = "the key's modulus must be at most " + std::to_string(kMaxKeyBlockLength * 4) +
                " bits and hold the key text";
        return false;
    }
    std::vector<uint8_t> little(k, 0);
    std::copy(keyText.begin(), keyText.end(), little.begin());
    WBASELIB::CRandomGenerator random;
    // For a 128-byte modulus and the 32-byte key text this fills bytes 32 to 123, leaving the
    // length, type and zero trailer at 124 to 127.
    random.FillNonZero(little.data() + keyText.size(), k - 4 - keyText.size());
    little[k - 4] = static_cast<uint8_t>(keyText.size());
    little[k - 3] = static_cast<uint8_t>(keyText.size() >> 8);
    little[k - 2] = kKeyBlockType;
    little[k - 1] = 0;

    // PrivateTransform reads big-endian, so the little-endian layout is reversed, which puts the
    // zero byte on top.
    const std::vector<uint8_t> big(little.rbegin(), little.rend());
    std::vector<uint8_t> transformed;
    if (!key_.PrivateTransform(big, transformed, error)) {
        return false;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    block.clear();
    for (uint8_t byte : transformed) {
        // Each byte becomes two uppercase hex digits, each XORed with byteMask; a 128-byte result
        // gives a 256-character block.
        block.push_back(static_cast<char>(kDigits[byte >> 4] ^ options_.byteMask));
        block.push_back(static_cast<char>(kDigits[byte & 0xF] ^ options_.byteMask));
    }
    return true;
}

bool EncryptedFileWriter::Write(const std::string& plain, std::string& file,
                                std::string& error) const {
    if (plain.empty()) {
        error = "nothing to pack: the input is empty";
        return false;
    }
    // Keeps the length within 32 bits for the cast below, with at least kChunkSize to spare.
    if (plain.size() >= UINT32_MAX - kChunkSize) {
        error = "the input is too large";
        return false;
    }
    WBASELIB::CRandomGenerator random;
    const std::string keyText = RandomKeyText(random);
    WBASELIB::CBlowFish cipher;
    cipher.Initialize(reinterpret_cast<const uint8_t*>(keyText.data()), keyText.size());

    std::string keyBlock;
    if (!MakeKeyBlock(keyText, keyBlock, error)) {
        return false;
    }

    std::string out;
    // Only the payload length is masked; the key-block and check lengths go out as they are.
    AppendUInt32(out, static_cast<uint32_t>(plain.size()) ^ options_.lengthMask);
    AppendUInt32(out, static_cast<uint32_t>(keyBlock.size()));
    out += keyBlock;
    // The check length written is the unpadded size, while the encrypted bytes after it are
    // padded.
    AppendUInt32(out, static_cast<uint32_t>(options_.checkText.size()));
    if (!options_.checkText.empty() && !EncryptPadded(cipher, options_.checkText, out)) {
        error = "encrypting the check block failed";
        return false;
    }
    if (!EncryptPadded(cipher, plain, out)) {
        error = "encrypting the payload failed";
        return false;
    }
    file = std::move(out);
    return true;
}

}  // namespace kxpack
