#pragma once

// Encrypted files for tests: key pairs and files made by the kxpack tool of this build (path in
// KXPACK_PATH), and the pieces of the file layout so that tests can build damaged variants.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "base/CFileEncrypt.h"

namespace testsupport {

// A fresh folder under the temp folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvanta-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A key pair made by `kxpack keygen`, with the reader's view of it.
struct PackKey {
    std::filesystem::path privateKey;
    std::filesystem::path publicKey;
    WBASELIB::EncryptedFileKey fileKey;
};

inline int RunKxPack(const std::string& arguments) {
    const std::string command = std::string("'") + KXPACK_PATH + "' " + arguments;
    return std::system(command.c_str());
}

// GCC 12 at -O3 reports -Wrestrict from inside std::string's concatenation here (a false
// positive of its range analysis on the copy of the literal, with impossible sizes such as
// 9223372036854775810 bytes). Only this function is exempt.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
inline std::string Quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

inline std::string MaskText(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", value);
    return text;
}

// Makes a key pair in `folder` under `name`; throws when kxpack fails.
inline PackKey MakePackKey(const std::filesystem::path& folder, const std::string& name,
                           uint32_t lengthMask, uint8_t byteMask) {
    PackKey key;
    key.privateKey = folder / (name + ".pem");
    key.publicKey = folder / (name + ".pub");
    if (RunKxPack("keygen --private " + Quoted(key.privateKey) + " --public " +
                  Quoted(key.publicKey)) != 0) {
        throw std::runtime_error("kxpack keygen failed");
    }
    std::ifstream in(key.publicKey);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("exponent=", 0) == 0) {
            key.fileKey.exponentHex = line.substr(9);
        } else if (line.rfind("modulus=", 0) == 0) {
            key.fileKey.modulusHex = line.substr(8);
        }
    }
    key.fileKey.lengthMask = lengthMask;
    key.fileKey.byteMask = byteMask;
    return key;
}

// Two key pairs ("main" and "other", same masks) in a folder of their own, made once for a
// test suite and removed with it.
struct SuiteKeys {
    SuiteKeys(uint32_t lengthMask, uint8_t byteMask)
        : main(MakePackKey(folder.Path(), "main", lengthMask, byteMask)),
          other(MakePackKey(folder.Path(), "other", lengthMask, byteMask)) {}

    TempFolder folder;
    PackKey main;
    PackKey other;
};

// Packs `plain` into `out` with kxpack; false when kxpack refuses.
inline bool PackText(const PackKey& key, const std::string& plain, const std::filesystem::path& out,
                     const std::string& check = {}) {
    const std::filesystem::path input = out.string() + ".plain";
    WriteBytes(input, plain);
    std::string arguments = "pack --private " + Quoted(key.privateKey) + " --in " + Quoted(input) +
                            " --out " + Quoted(out) + " --length-mask " +
                            MaskText(key.fileKey.lengthMask) + " --byte-mask " +
                            MaskText(key.fileKey.byteMask);
    if (!check.empty()) {
        arguments += " --check '" + check + "'";
    }
    const bool packed = RunKxPack(arguments) == 0;
    std::filesystem::remove(input);
    return packed;
}

// The fields of a file in the encrypted layout, as stored (length still masked).
struct FileParts {
    uint32_t maskedLength = 0;
    std::string keyBlock;
    uint32_t checkLength = 0;
    std::string checkBlock;
    std::string payload;

    static uint32_t ReadUInt32(const std::string& bytes, std::size_t at) {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i) {
            value = (value << 8) | static_cast<uint8_t>(bytes.at(at + static_cast<std::size_t>(i)));
        }
        return value;
    }
    static void AppendUInt32(std::string& out, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<char>(value >> (8 * i)));
        }
    }

    static FileParts Split(const std::string& bytes) {
        FileParts parts;
        parts.maskedLength = ReadUInt32(bytes, 0);
        const uint32_t keyLength = ReadUInt32(bytes, 4);
        parts.keyBlock = bytes.substr(8, keyLength);
        parts.checkLength = ReadUInt32(bytes, 8 + keyLength);
        const std::size_t checkBytes = (parts.checkLength + 15) / 16 * 16;
        parts.checkBlock = bytes.substr(12 + keyLength, checkBytes);
        parts.payload = bytes.substr(12 + keyLength + checkBytes);
        return parts;
    }

    std::string Join() const {
        std::string out;
        AppendUInt32(out, maskedLength);
        AppendUInt32(out, static_cast<uint32_t>(keyBlock.size()));
        out += keyBlock;
        AppendUInt32(out, checkLength);
        out += checkBlock;
        out += payload;
        return out;
    }
};

}  // namespace testsupport
