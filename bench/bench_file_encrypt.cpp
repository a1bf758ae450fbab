// Reading an encrypted configuration file, beside a floor measured in the same run: reading the
// same file's bytes without decrypting them.
//
//   scripts/bench bench_file_encrypt
//
// Compare ReadEncryptedFile/N with FloorReadFile/N: the difference is the RSA key block and the
// Blowfish decryption. The files are packed with the build's kxpack under a fresh key pair.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

#include "base/CFileEncrypt.h"

namespace {

// The same two masks go to kxpack as --length-mask and --byte-mask when a file is packed, and into
// the reader's key in the constructor, so packer and reader agree on them.
constexpr uint32_t kLengthMask = 0x2468ACE0;
constexpr uint8_t kByteMask = 0x13;

// Owns a temporary folder holding a kxpack key pair and the packed test files. Each size is packed
// on first request and cached.
class PackedFiles {
public:
    // Throws if mkdtemp or kxpack fails. Lines of the public key file with other prefixes are
    // ignored.
    PackedFiles() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable string
        // ending in those six characters.
        std::string pattern = (std::filesystem::temp_directory_path() / "orvanta-bench-XXXXXX");
        if (!mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder_ = pattern;
        Run("keygen --private " + Quoted(folder_ / "k.pem") + " --public " +
            Quoted(folder_ / "k.pub"));
        std::ifstream pub(folder_ / "k.pub");
        std::string line;
        while (std::getline(pub, line)) {
            // rfind with position 0 matches only at the start, making this a starts-with test.
            // substr(9) skips the nine characters of "exponent=", and substr(8) the eight of
            // "modulus=".
            if (line.rfind("exponent=", 0) == 0) {
                key_.exponentHex = line.substr(9);
            } else if (line.rfind("modulus=", 0) == 0) {
                key_.modulusHex = line.substr(8);
            }
        }
        key_.lengthMask = kLengthMask;
        key_.byteMask = kByteMask;
    }
    // The error_code overload keeps remove_all from throwing out of the destructor.
    ~PackedFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // A configuration-like text of `size` bytes, packed once.
    const std::filesystem::path& File(std::size_t size) {
        auto found = files_.find(size);
        if (found != files_.end()) {
            return found->second;
        }
        std::string text = "<root>\n";
        // Each line with a one-digit index is 38 bytes after the 7-byte "<root>\n". For 4096 the
        // loop overshoots, and resize cuts the text to exactly `size` bytes, mid-line.
        for (int i = 0; text.size() < size; ++i) {
            text += "  <Param Name=\"Name" + std::to_string(i) + "\" Value=\"value\"/>\n";
        }
        text.resize(size);
        const auto plain = folder_ / ("plain" + std::to_string(size));
        std::ofstream(plain, std::ios::binary) << text;
        const auto packed = folder_ / ("packed" + std::to_string(size));
        // The longest output is 42 characters: 32 of fixed text plus at most 8 and 2 hex digits.
        // It fits in 64.
        char masks[64];
        std::snprintf(masks, sizeof(masks), " --length-mask 0x%X --byte-mask 0x%X", kLengthMask,
                      kByteMask);
        Run("pack --private " + Quoted(folder_ / "k.pem") + " --in " + Quoted(plain) + " --out " +
            Quoted(packed) + masks);
        // The reference stays valid, because std::map nodes do not move when later sizes are
        // inserted.
        return files_.emplace(size, packed).first->second;
    }

    const WBASELIB::EncryptedFileKey& Key() const { return key_; }

private:
    // Single quotes keep a path with spaces as one shell argument.
    static std::string Quoted(const std::filesystem::path& path) {
        std::string quoted(1, '\'');
        quoted += path.string();
        quoted += '\'';
        return quoted;
    }
    // Any nonzero status from the shell throws, and the exception leaves File() or the
    // constructor.
    static void Run(const std::string& arguments) {
        std::string command = Quoted(KXPACK_PATH);
        command += ' ';
        command += arguments;
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("kxpack failed: " + arguments);
        }
    }

    std::filesystem::path folder_;
    WBASELIB::EncryptedFileKey key_;
    std::map<std::size_t, std::filesystem::path> files_;
};

// Built on first use and shared by both benchmarks, so the key pair is made once per process and
// the folder is removed at exit.
PackedFiles& Files() {
    static PackedFiles files;
    return files;
}

void BM_ReadEncryptedFile(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto& file = Files().File(size);
    // Built outside the loop so that only ReadEncryptedFile is timed.
    const WBASELIB::CFileEncrypt reader(Files().Key());
    std::string payload;
    for (auto _ : state) {
        // The read must return exactly the plain size. Anything else marks the run failed and
        // stops it.
        if (reader.ReadEncryptedFile(file, payload, nullptr, 0) != size) {
            state.SkipWithError("the packed file did not read");
            break;
        }
        benchmark::DoNotOptimize(payload.data());
    }
    // Both benchmarks count the plain size, so their byte rates compare directly per size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_FloorReadFile(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto& file = Files().File(size);
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        // Each iteration opens the file again and reads all of it into memory.
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// 4 KiB is the size of a product configuration; 1 MiB shows the decryption alone.
BENCHMARK(BM_ReadEncryptedFile)->Arg(4096)->Arg(1 << 20);
// Same arguments as above, so each floor reads the very file its encrypted counterpart decrypts.
BENCHMARK(BM_FloorReadFile)->Arg(4096)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
