/*
 * Checks CBlowFish against published ECB vectors for 8-byte keys and against the
 * variable-key-length vectors. Further tests cover keys cut off at 56 bytes, the refusal of empty
 * keys and bad buffer lengths along with their texts, and the block-by-block behaviour of ECB.
 * Each test keys a fresh cipher with Initialize before calling EncryptECB or DecryptECB, and
 * checks the Result of each call. FromHex turns the hex strings into bytes.
 */
#include "base/CBlowFish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using WBASELIB::CBlowFish;

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    // Reads two hex digits at a time. The i + 1 bound keeps substr inside the string, so an odd
    // last digit is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

struct KnownAnswer {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Lets gtest print a failing vector as its three hex strings.
void PrintTo(const KnownAnswer& v, std::ostream* out) {
    *out << "key " << v.key << " plain " << v.plain << " cipher " << v.cipher;
}

// Eric Young's published ECB test vectors for Blowfish (8-byte keys).
const KnownAnswer kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

class BlowfishKnownAnswer : public ::testing::TestWithParam<KnownAnswer> {};

TEST_P(BlowfishKnownAnswer, EncryptsAndDecryptsTheVector) {
    const KnownAnswer& vector = GetParam();
    const std::vector<uint8_t> key = FromHex(vector.key);
    std::vector<uint8_t> block = FromHex(vector.plain);
    CBlowFish cipher;
    // Each vector gets its own cipher, so no key schedule carries over from an earlier case.
    ASSERT_EQ(cipher.Initialize(key.data(), key.size()), CBlowFish::Result::Ok);

    // Encrypts in place; decrypting the result in place must restore the plaintext.
    ASSERT_EQ(cipher.EncryptECB(block.data(), block.size()), CBlowFish::Result::Ok);
    EXPECT_EQ(block, FromHex(vector.cipher));
    ASSERT_EQ(cipher.DecryptECB(block.data(), block.size()), CBlowFish::Result::Ok);
    EXPECT_EQ(block, FromHex(vector.plain));
}

INSTANTIATE_TEST_SUITE_P(EricYoungEcb, BlowfishKnownAnswer, ::testing::ValuesIn(kEcbVectors),
                         [](const ::testing::TestParamInfo<KnownAnswer>& param) {
                             // Builds the test name from the key and plaintext hex, which are
                             // alphanumeric, and no key and plaintext pair appears twice in the
                             // table.
                             return std::string("Key") + param.param.key + "Plain" +
                                    param.param.plain;
                         });

// The set-key vectors: prefixes of one 24-byte key, plaintext FEDCBA9876543210. They exercise
// keys of every length from 1 to 24 bytes in the key schedule.
TEST(BlowfishKeySchedule, VariableKeyLengthVectors) {
    // A 24-byte key; its first n bytes give the key for the nth expected ciphertext.
    const std::vector<uint8_t> fullKey =
        FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    const char* expected[] = {
        "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
        "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
        "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
        "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
        "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
        "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
    };
    for (std::size_t length = 1; length <= fullKey.size(); ++length) {
        CBlowFish cipher;
        ASSERT_EQ(cipher.Initialize(fullKey.data(), length), CBlowFish::Result::Ok);
        std::vector<uint8_t> block = FromHex("FEDCBA9876543210");
        ASSERT_EQ(cipher.EncryptECB(block.data(), block.size()), CBlowFish::Result::Ok);
        // Lengths start at 1, so the expected value sits at index length - 1.
        EXPECT_EQ(block, FromHex(expected[length - 1])) << "key length " << length;
    }
}

TEST(BlowfishKeySchedule, KeysBeyondFiftySixBytesUseTheirFirstFiftySix) {
    std::vector<uint8_t> longKey(72);
    for (std::size_t i = 0; i < longKey.size(); ++i) {
        // i*7+1 fills the key with varied bytes; 72 bytes is past the 56-byte limit.
        longKey[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    CBlowFish truncated;
    CBlowFish full;
    ASSERT_EQ(truncated.Initialize(longKey.data(), 56), CBlowFish::Result::Ok);
    ASSERT_EQ(full.Initialize(longKey.data(), longKey.size()), CBlowFish::Result::Ok);
    std::vector<uint8_t> a(16, 0x42);
    std::vector<uint8_t> b = a;
    ASSERT_EQ(truncated.EncryptECB(a.data(), a.size()), CBlowFish::Result::Ok);
    ASSERT_EQ(full.EncryptECB(b.data(), b.size()), CBlowFish::Result::Ok);
    // The same ciphertext from both ciphers shows that bytes 57 to 72 play no part.
    EXPECT_EQ(a, b);

    // And byte 56 does matter below the limit: a 57th byte differing changes nothing, a 56th does.
    std::vector<uint8_t> other = longKey;
    // Index 55 is the last byte inside the limit, so flipping it must change the ciphertext.
    other[55] ^= 0xFF;
    CBlowFish changed;
    ASSERT_EQ(changed.Initialize(other.data(), other.size()), CBlowFish::Result::Ok);
    std::vector<uint8_t> c(16, 0x42);
    ASSERT_EQ(changed.EncryptECB(c.data(), c.size()), CBlowFish::Result::Ok);
    EXPECT_NE(a, c);
}

TEST(BlowfishErrors, EmptyKeyAndBadBufferLengthsAreRefusedWithTheirTexts) {
    CBlowFish cipher;
    const uint8_t key[] = {1, 2, 3};
    // Both a zero length and a null pointer give IncorrectKeyLength, and the cipher stays unkeyed.
    EXPECT_EQ(cipher.Initialize(key, 0), CBlowFish::Result::IncorrectKeyLength);
    EXPECT_EQ(cipher.Initialize(nullptr, 3), CBlowFish::Result::IncorrectKeyLength);
    EXPECT_FALSE(cipher.IsKeyed());
    EXPECT_STREQ(CBlowFish::ResultText(CBlowFish::Result::IncorrectKeyLength),
                 "Incorrect key length");

    ASSERT_EQ(cipher.Initialize(key, sizeof(key)), CBlowFish::Result::Ok);
    uint8_t buffer[24] = {};
    // Lengths of 0 and lengths that are not a multiple of 8 (7, 12, 23) are refused in both
    // directions, since ECB works only on whole 8-byte blocks.
    for (std::size_t length : {std::size_t{0}, std::size_t{7}, std::size_t{12}, std::size_t{23}}) {
        EXPECT_EQ(cipher.EncryptECB(buffer, length), CBlowFish::Result::IncorrectBufferLength)
            << length;
        EXPECT_EQ(cipher.DecryptECB(buffer, length), CBlowFish::Result::IncorrectBufferLength)
            << length;
    }
    // A null buffer is refused even with a valid length.
    EXPECT_EQ(cipher.EncryptECB(nullptr, 8), CBlowFish::Result::IncorrectBufferLength);
    EXPECT_STREQ(CBlowFish::ResultText(CBlowFish::Result::IncorrectBufferLength),
                 "Incorrect buffer length");
    // The refused calls left the buffer untouched.
    for (uint8_t byte : buffer) {
        EXPECT_EQ(byte, 0);
    }
}

TEST(BlowfishEcb, EachBlockIsEncryptedOnItsOwn) {
    const uint8_t key[] = {'k', 'e', 'y'};
    CBlowFish cipher;
    ASSERT_EQ(cipher.Initialize(key, sizeof(key)), CBlowFish::Result::Ok);
    std::vector<uint8_t> data(32);
    for (std::size_t i = 0; i < 8; ++i) {
        // Blocks 0 and 2 hold the same bytes and block 1 differs.
        data[i] = data[16 + i] = static_cast<uint8_t>(i);  // blocks 0 and 2 equal
        data[8 + i] = static_cast<uint8_t>(100 + i);
    }
    std::vector<uint8_t> encrypted = data;
    ASSERT_EQ(cipher.EncryptECB(encrypted.data(), encrypted.size()), CBlowFish::Result::Ok);
    // Equal plaintext blocks give equal ciphertext blocks, so no block depends on another.
    EXPECT_TRUE(std::equal(encrypted.begin(), encrypted.begin() + 8, encrypted.begin() + 16));
    // Block 0 is compared with block 1, whose plaintext differs, so their ciphertexts must differ.
    EXPECT_FALSE(std::equal(encrypted.begin(), encrypted.begin() + 8, encrypted.begin() + 8));
    ASSERT_EQ(cipher.DecryptECB(encrypted.data(), encrypted.size()), CBlowFish::Result::Ok);
    // Decrypting the whole buffer restores all three blocks.
    EXPECT_EQ(encrypted, data);
}

}  // namespace
