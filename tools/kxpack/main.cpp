// kxpack: makes and inspects the encrypted configuration files of the client.
//   kxpack keygen --private KEY.pem --public KEY.pub
//   kxpack pack   --private KEY.pem --in config.xml --out config.data
//   kxpack unpack --public KEY.pub  --in config.data [--out config.xml]
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>

#include "EncryptedFileWriter.h"
#include "RsaKeyPair.h"
#include "base/CFileEncrypt.h"
#include "orvanta/DeployMasks.h"

namespace {

// Mask values stay as text so CLI11 can show the shared defaults and ParseMasks can accept
// hexadecimal.
struct Masks {
    std::string length = WBASELIB::deploy_settings::kLengthMaskText;
    std::string byte = WBASELIB::deploy_settings::kByteMaskText;
};

// pack and unpack both bind to the same Masks, which works because exactly one subcommand runs.
void AddMaskOptions(CLI::App& command, Masks& masks) {
    command.add_option("--length-mask", masks.length, "32-bit mask of the payload length")
        ->capture_default_str();
    command.add_option("--byte-mask", masks.byte, "8-bit mask of the key-block bytes")
        ->capture_default_str();
}

bool ParseMasks(const Masks& text, uint32_t& lengthMask, uint8_t& byteMask) {
    try {
        std::size_t used = 0;
        // Base 0 lets stoul read 0x as hexadecimal, a leading 0 as octal and anything else as
        // decimal. used must cover the whole text, so "0x1Fz" fails instead of giving 0x1F.
        const unsigned long length = std::stoul(text.length, &used, 0);
        if (used != text.length.size() || length > UINT32_MAX) {
            return false;
        }
        const unsigned long byte = std::stoul(text.byte, &used, 0);
        // For example "0xA5" gives 165 and passes, while "0x100" gives 256 and fails.
        if (used != text.byte.size() || byte > 0xFF) {
            return false;
        }
        lengthMask = static_cast<uint32_t>(length);
        byteMask = static_cast<uint8_t>(byte);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ReadWholeFile(const std::string& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    // Reads byte for byte up to end of file; an empty file yields empty content, which Write later
    // rejects.
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reading to the end sets eof, so a stream that stopped there still counts as success.
    return static_cast<bool>(in) || in.eof();
}

bool WriteWholeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return static_cast<bool>(out);
}

int Fail(const std::string& message) {
    std::cerr << "kxpack: " << message << "\n";
    return 1;
}

int RunKeygen(const std::string& privatePath, const std::string& publicPath, unsigned bits) {
    kxpack::RsaKeyPair pair;
    std::string error;
    // The chain stops at the first failing step, so error holds that step's message; the private
    // key is saved before the public file is written.
    if (!pair.Generate(bits, error) || !pair.SavePrivateKey(privatePath, error) ||
        !kxpack::WritePublicKeyFile(publicPath, pair.PublicKey(), error)) {
        return Fail(error);
    }
    return 0;
}

int RunPack(const std::string& privatePath, const std::string& input, const std::string& output,
            const Masks& masks, const std::string& check) {
    kxpack::EncryptedFileWriter::Options options;
    // Masks are checked before any file is read or key loaded.
    if (!ParseMasks(masks, options.lengthMask, options.byteMask)) {
        return Fail("masks must be numbers (0x.. for hexadecimal) of 32 and 8 bits");
    }
    options.checkText = check;
    std::string plain;
    if (!ReadWholeFile(input, plain)) {
        return Fail("cannot read " + input);
    }
    kxpack::RsaKeyPair pair;
    std::string error;
    std::string file;
    if (!pair.LoadPrivateKey(privatePath, error) ||
        !kxpack::EncryptedFileWriter(pair, options).Write(plain, file, error)) {
        return Fail(error);
    }
    if (!WriteWholeFile(output, file)) {
        return Fail("cannot write " + output);
    }
    return 0;
}

int RunUnpack(const std::string& publicPath, const std::string& input, const std::string& output,
              const Masks& masks, const std::string& check) {
    WBASELIB::EncryptedFileKey key;
    if (!ParseMasks(masks, key.lengthMask, key.byteMask)) {
        return Fail("masks must be numbers (0x.. for hexadecimal) of 32 and 8 bits");
    }
    kxpack::PublicKeyText publicKey;
    std::string error;
    if (!kxpack::ReadPublicKeyFile(publicPath, publicKey, error)) {
        return Fail(error);
    }
    key.exponentHex = publicKey.exponentHex;
    key.modulusHex = publicKey.modulusHex;
    std::string plain;
    // The check text goes in as raw bytes with its length, so an empty --check passes length 0; a
    // result of 0 is treated as failure.
    const uint32_t length = WBASELIB::CFileEncrypt(key).ReadEncryptedFile(
        input, plain, reinterpret_cast<const uint8_t*>(check.data()),
        static_cast<uint32_t>(check.size()));
    if (length == 0) {
        return Fail(input + " is not a file of this key and these masks, or it is damaged");
    }
    // An absent --out or "-" sends the plain text to standard output, and the exit code follows
    // the stream state.
    if (output.empty() || output == "-") {
        std::cout.write(plain.data(), static_cast<std::streamsize>(plain.size()));
        return std::cout ? 0 : 1;
    }
    return WriteWholeFile(output, plain) ? 0 : Fail("cannot write " + output);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"kxpack: makes and inspects the client's encrypted configuration files"};
    // Exactly one subcommand must be given, which lets the option variables below be shared by all
    // three.
    app.require_subcommand(1);

    std::string privatePath;
    std::string publicPath;
    std::string input;
    std::string output;
    std::string check;
    // 1024 is also the top of the allowed range, matching the limit the file layout puts on the
    // key block.
    unsigned bits = 1024;
    Masks masks;

    CLI::App* keygen = app.add_subcommand("keygen", "Make an RSA key pair for configuration files");
    keygen->add_option("--private", privatePath, "Private key file to write (PEM, mode 0600)")
        ->required();
    keygen->add_option("--public", publicPath, "Public key file to write (exponent=, modulus=)")
        ->required();
    keygen->add_option("--bits", bits, "Modulus size; the file layout holds at most 1024 bits")
        ->capture_default_str()
        ->check(CLI::Range(512U, 1024U));

    CLI::App* pack = app.add_subcommand("pack", "Encrypt a text (XML) file with the private key");
    pack->add_option("--private", privatePath, "Private key file (PEM)")->required();
    pack->add_option("--in", input, "Plain text file")->required();
    pack->add_option("--out", output, "Encrypted file to write")->required();
    pack->add_option("--check", check, "Check text to carry in a check block (none by default)");
    AddMaskOptions(*pack, masks);

    CLI::App* unpack = app.add_subcommand("unpack", "Decrypt a file with the public key");
    unpack->add_option("--public", publicPath, "Public key file (exponent=, modulus=)")->required();
    unpack->add_option("--in", input, "Encrypted file")->required();
    unpack->add_option("--out", output, "Plain text file to write (standard output by default)");
    unpack->add_option("--check", check, "Check text the file must carry (none by default)");
    AddMaskOptions(*unpack, masks);

    // On a parse error or --help this macro returns from main with CLI11's exit code.
    CLI11_PARSE(app, argc, argv);

    if (keygen->parsed()) {
        return RunKeygen(privatePath, publicPath, bits);
    }
    if (pack->parsed()) {
        return RunPack(privatePath, input, output, masks, check);
    }
    // With one subcommand required and neither keygen nor pack parsed, only unpack remains.
    return RunUnpack(publicPath, input, output, masks, check);
}
