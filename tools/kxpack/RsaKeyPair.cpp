/*
 * Wraps an OpenSSL EVP_PKEY for the packer. It makes or loads an RSA key, saves it as PEM, gives
 * exponent and modulus as hex, and runs the unpadded private operation that EncryptedFileWriter
 * uses for key blocks. The key lives in Impl and is freed with it. Generate and LoadPrivateKey
 * replace it only once the new key is in hand, so a failed call keeps the old one. Free functions
 * read and write the plain-text public-key file.
 */
#include "RsaKeyPair.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace kxpack {

namespace {

// ERR_get_error takes the earliest queued error and removes it from the queue, so only that one is
// appended to the message.
std::string OpenSslError(const char* what) {
    std::string text = what;
    const unsigned long code = ERR_get_error();
    if (code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof(buffer));
        text += ": ";
        text += buffer;
    }
    return text;
}

std::string BigNumberHex(const EVP_PKEY* key, const char* name) {
    BIGNUM* number = nullptr;
    // With number null, OpenSSL allocates the BIGNUM, which is why it is freed below; a parameter
    // that cannot be read yields an empty string.
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1) {
        return {};
    }
    // BN_bn2hex gives uppercase hex without a prefix, for example 10001 for the exponent 65537.
    char* hex = BN_bn2hex(number);
    std::string text = hex ? hex : "";
    OPENSSL_free(hex);
    BN_free(number);
    return text;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

struct RsaKeyPair::Impl {
    EVP_PKEY* key = nullptr;
    // EVP_PKEY_free accepts null, so an Impl that never got a key is destroyed without a check.
    ~Impl() { EVP_PKEY_free(key); }
};

RsaKeyPair::RsaKeyPair() : impl_(std::make_unique<Impl>()) {}
RsaKeyPair::~RsaKeyPair() = default;

bool RsaKeyPair::Generate(unsigned bits, std::string& error) {
    // EVP_RSA_gen uses the public exponent 65537.
    EVP_PKEY* key = EVP_RSA_gen(bits);
    if (!key) {
        error = OpenSslError("RSA key generation failed");
        return false;
    }
    EVP_PKEY_free(impl_->key);
    impl_->key = key;
    return true;
}

bool RsaKeyPair::LoadPrivateKey(const std::filesystem::path& file, std::string& error) {
    BIO* bio = BIO_new_file(file.c_str(), "r");
    if (!bio) {
        error = "cannot open private key " + file.string();
        return false;
    }
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    // A PEM file holding a readable key of another type is rejected as well, since the raw
    // transform needs RSA.
    if (!key || EVP_PKEY_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        error = OpenSslError(("not an RSA private key: " + file.string()).c_str());
        return false;
    }
    EVP_PKEY_free(impl_->key);
    impl_->key = key;
    return true;
}

bool RsaKeyPair::SavePrivateKey(const std::filesystem::path& file, std::string& error) const {
    if (!impl_->key) {
        error = "no key";
        return false;
    }
    // The mask applies while the file is created, so a new file gets mode 0600 whatever the
    // process umask was; the old mask is restored at once.
    const mode_t previous = umask(077);
    BIO* bio = BIO_new_file(file.c_str(), "w");
    umask(previous);
    if (!bio) {
        error = "cannot write " + file.string();
        return false;
    }
    const int written =
        PEM_write_bio_PrivateKey(bio, impl_->key, nullptr, nullptr, 0, nullptr, nullptr);
    BIO_free(bio);
    if (written != 1) {
        error = OpenSslError("writing the private key failed");
        return false;
    }
    return true;
}

PublicKeyText RsaKeyPair::PublicKey() const {
    if (!impl_->key) {
        return {};
    }
    return {BigNumberHex(impl_->key, OSSL_PKEY_PARAM_RSA_E),
            BigNumberHex(impl_->key, OSSL_PKEY_PARAM_RSA_N)};
}

std::size_t RsaKeyPair::ModulusBytes() const {
    // For RSA, EVP_PKEY_get_size is the modulus length in bytes, 128 for 1024 bits; with no key
    // the answer is 0.
    return impl_->key ? static_cast<std::size_t>(EVP_PKEY_get_size(impl_->key)) : 0;
}

bool RsaKeyPair::PrivateTransform(const std::vector<uint8_t>& input, std::vector<uint8_t>& output,
                                  std::string& error) const {
    if (!impl_->key || input.size() != ModulusBytes()) {
        error = "private transform needs a key and an input of the modulus length";
        return false;
    }
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(impl_->key, nullptr);
    // With RSA_NO_PADDING, signing is the bare input^d mod n; OpenSSL rejects input that is not
    // below the modulus, which MakeKeyBlock avoids by zeroing the top byte.
    bool ok = context && EVP_PKEY_sign_init(context) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(context, RSA_NO_PADDING) == 1;
    std::size_t length = ModulusBytes();
    output.assign(length, 0);
    // If the context could not be made or set up, ok is already false and signing is skipped;
    // freeing a null context is harmless.
    ok = ok && EVP_PKEY_sign(context, output.data(), &length, input.data(), input.size()) == 1;
    EVP_PKEY_CTX_free(context);
    if (!ok) {
        error = OpenSslError("RSA private operation failed");
        return false;
    }
    // Keeps only the bytes OpenSSL reports as written.
    output.resize(length);
    return true;
}

bool WritePublicKeyFile(const std::filesystem::path& file, const PublicKeyText& key,
                        std::string& error) {
    std::ofstream out(file, std::ios::trunc);
    out << "# Public half of the configuration-file key (kxpack keygen)\n"
        << "exponent=" << key.exponentHex << "\n"
        << "modulus=" << key.modulusHex << "\n";
    // Checking after all writes also catches a file that failed to open, because writes to a
    // failed stream leave it failed.
    if (!out) {
        error = "cannot write " + file.string();
        return false;
    }
    return true;
}

bool ReadPublicKeyFile(const std::filesystem::path& file, PublicKeyText& key, std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = "cannot open public key " + file.string();
        return false;
    }
    PublicKeyText read;
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        // rfind at position 0 is a prefix test, and 9 and 8 are the prefix lengths. A later line
        // of the same name overrides an earlier one, and any other line, '#' comments included, is
        // ignored.
        if (line.rfind("exponent=", 0) == 0) {
            read.exponentHex = Trim(line.substr(9));
        } else if (line.rfind("modulus=", 0) == 0) {
            read.modulusHex = Trim(line.substr(8));
        }
    }
    if (read.exponentHex.empty() || read.modulusHex.empty()) {
        error = "public key file lacks exponent= or modulus=: " + file.string();
        return false;
    }
    // key is assigned only when both values were found, so a failed read leaves it unchanged.
    key = read;
    return true;
}

}  // namespace kxpack
