// kxpack as its users run it: key generation, packing, unpacking and the refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "support/PackedFiles.h"

namespace {

using testsupport::Quoted;
using testsupport::RunKxPack;

// status stays -1 when the command could not be started at all.
struct Output {
    int status = -1;
    std::string text;
};

// Runs the kxpack binary at KXPACK_PATH (single-quoted against spaces) with stderr merged into
// stdout, so refusal messages land in text too. The status is pclose's wait status, which is 0
// only for a normal exit with code 0, so tests only compare it with 0.
Output Capture(const std::string& arguments) {
    Output output;
    const std::string command = std::string("'") + KXPACK_PATH + "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return output;
    }
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        output.text.append(buffer, read);
    }
    output.status = pclose(pipe);
    return output;
}

class KxPackTest : public ::testing::Test {
protected:
    // One key pair set for the whole suite, built with length mask 0x11223344 and byte mask 0x55;
    // the command lines below pass the same masks.
    static void SetUpTestSuite() {
        keys_ = std::make_unique<testsupport::SuiteKeys>(0x11223344, 0x55);
    }
    static void TearDownTestSuite() { keys_.reset(); }

    // Quoted path of a file in the suite's shared folder, so files written by one test are visible
    // to the others.
    static std::string P(const std::string& name) { return Quoted(keys_->folder / name); }

    static inline std::unique_ptr<testsupport::SuiteKeys> keys_;
    // These references bind when each test object is built, which is after SetUpTestSuite, so
    // keys_ is already set.
    const testsupport::PackKey& key_ = keys_->main;
    const testsupport::PackKey& other_ = keys_->other;
};

// Each help text must exit 0 and name an option of that command, showing the right command's help
// was printed.
TEST_F(KxPackTest, EachCommandHasHelp) {
    const struct {
        const char* command;
        const char* mentions;
    } cases[] = {
        {"--help", "keygen"},
        {"keygen --help", "--public"},
        {"pack --help", "--length-mask"},
        {"unpack --help", "--public"},
    };
    for (const auto& c : cases) {
        const Output output = Capture(c.command);
        EXPECT_EQ(output.status, 0) << c.command;
        EXPECT_NE(output.text.find(c.mentions), std::string::npos) << c.command << output.text;
    }
}

// Round trip: packed by the support helper, unpacked by the tool with the suite's own masks, the
// bytes must match exactly.
TEST_F(KxPackTest, UnpackGivesBackWhatWasPacked) {
    const std::string text = "<root>\n  <ProductID>KXS001</ProductID>\n</root>\n";
    ASSERT_TRUE(testsupport::PackText(key_, text, keys_->folder.Path() / "rt.data"));
    EXPECT_EQ(RunKxPack("unpack --public " + Quoted(key_.publicKey) + " --in " + P("rt.data") +
                        " --out " + P("rt.xml") + " --length-mask 0x11223344 --byte-mask 0x55"),
              0);
    EXPECT_EQ(testsupport::ReadBytes(keys_->folder.Path() / "rt.xml"), text);
    // The private key file is the owner's alone.
    const auto permissions = std::filesystem::status(key_.privateKey).permissions();
    // No group or other permission bit may be set on the private key.
    EXPECT_EQ(
        permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
        std::filesystem::perms::none);
}

// Every case must exit non-zero and print a reason; most reuse x.data as output so the final check
// can show no failing pack wrote it.
TEST_F(KxPackTest, RefusesWhatItCannotDo) {
    testsupport::WriteBytes(keys_->folder.Path() / "in.xml", "<root/>");
    testsupport::WriteBytes(keys_->folder.Path() / "empty.xml", "");
    ASSERT_TRUE(testsupport::PackText(key_, "<root/>", keys_->folder.Path() / "good.data"));
    // Given only to the other-key case, so that case fails on the key alone and not on the masks.
    const std::string masks = " --length-mask 0x11223344 --byte-mask 0x55";
    const struct {
        const char* name;
        std::string arguments;
    } cases[] = {
        {"no command", ""},
        {"unknown command", "sign"},
        {"a modulus the layout cannot hold",
         "keygen --bits 2048 --private " + P("big.pem") + " --public " + P("big.pub")},
        {"a byte mask above 8 bits", "pack --private " + Quoted(key_.privateKey) + " --in " +
                                         P("in.xml") + " --out " + P("x.data") +
                                         " --byte-mask 0x100"},
        {"a mask that is not a number", "pack --private " + Quoted(key_.privateKey) + " --in " +
                                            P("in.xml") + " --out " + P("x.data") +
                                            " --length-mask 12zz"},
        {"a missing private key",
         "pack --private " + P("none.pem") + " --in " + P("in.xml") + " --out " + P("x.data")},
        {"a public key file as private key", "pack --private " + Quoted(key_.publicKey) + " --in " +
                                                 P("in.xml") + " --out " + P("x.data")},
        {"an empty input", "pack --private " + Quoted(key_.privateKey) + " --in " + P("empty.xml") +
                               " --out " + P("x.data")},
        {"another key pair's public key",
         "unpack --public " + Quoted(other_.publicKey) + " --in " + P("good.data") + masks},
        {"other masks", "unpack --public " + Quoted(key_.publicKey) + " --in " + P("good.data")},
    };
    // Each case fails on its own; one case's failure does not hide another's.
    for (const auto& c : cases) {
        const Output output = Capture(c.arguments);
        EXPECT_NE(output.status, 0) << c.name << ": " << output.text;
        EXPECT_FALSE(output.text.empty()) << c.name << " says why";
    }
    // Neither a refused pack nor the refused 2048-bit keygen may leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(keys_->folder.Path() / "x.data"));
    EXPECT_FALSE(std::filesystem::exists(keys_->folder.Path() / "big.pem"));
}

}  // namespace
