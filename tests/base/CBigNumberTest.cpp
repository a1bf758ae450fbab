/*
 * Tests hex parsing, little-endian byte access, round trips and modular exponentiation in
 * CBigNumber, and the CRSA transform built on it. Hex parses text and marks a failed parse while
 * still returning the number. The exponentiation cases run as a value-parameterized suite. CRSA is
 * checked with a small key pair whose private and public transforms undo each other.
 */
#include "base/CBigNumber.h"
#include "base/CRSA.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using WBASELIB::CBigNumber;
using WBASELIB::CRSA;

CBigNumber Hex(const std::string& text) {
    CBigNumber number;
    // A parse failure is recorded, but the test goes on with whatever the number holds.
    EXPECT_TRUE(number.ParseHex(text)) << text;
    return number;
}

TEST(CBigNumber, ParsesHexAndReadsLittleEndianBytes) {
    // 22 hex digits make 11 bytes, and byte 0 is the least significant, taken from the last two
    // digits.
    const CBigNumber number = Hex("0102030405060708090a0B");
    EXPECT_EQ(number.ByteLength(), 11u);
    EXPECT_EQ(number.GetByte(0), 0x0B);
    EXPECT_EQ(number.GetByte(1), 0x0A);
    EXPECT_EQ(number.GetByte(10), 0x01);
    // Positions beyond the number read as zero.
    EXPECT_EQ(number.GetByte(11), 0);
    EXPECT_EQ(number.GetByte(1000), 0);
    // A length of 13 pads the two bytes above the number with zeros.
    EXPECT_EQ(number.ToBytesLE(13),
              (std::vector<uint8_t>{0x0B, 0x0A, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0}));
    // ToHex drops leading zero digits and prints uppercase; a zero value prints as "0".
    EXPECT_EQ(number.ToHex(), "102030405060708090A0B");
    EXPECT_EQ(Hex("0000").ToHex(), "0");
    EXPECT_TRUE(Hex("000").IsZero());
}

TEST(CBigNumber, RefusesTextThatIsNotHexadecimal) {
    // Refused inputs: the empty string, a non-hex letter, a "0x" prefix, leading or trailing
    // spaces, and a sign.
    for (const char* text : {"", "12G4", "0x12", " 12", "12 ", "-1"}) {
        CBigNumber number(7);
        EXPECT_FALSE(number.ParseHex(text)) << '"' << text << '"';
        EXPECT_EQ(number, CBigNumber(7)) << "a refused text leaves the number unchanged";
    }
}

TEST(CBigNumber, BytesRoundTrip) {
    std::vector<uint8_t> bytes(37);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // i*13+5 cycles through varied bytes. The top byte, 36*13+5 = 473 mod 256 = 217, is
        // nonzero, so the round trip at the same length loses no leading zero.
        bytes[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    const CBigNumber number = CBigNumber::FromBytesLE(bytes.data(), bytes.size());
    EXPECT_EQ(number.ToBytesLE(bytes.size()), bytes);
    // The number also survives a round trip through hex text.
    EXPECT_EQ(Hex(number.ToHex()), number);
}

struct ModExpCase {
    const char* base;
    const char* exponent;
    const char* modulus;
    const char* result;
};

// Lets gtest print a failing case as its expression rather than as raw bytes.
void PrintTo(const ModExpCase& c, std::ostream* out) {
    *out << c.base << " ^ " << c.exponent << " mod " << c.modulus;
}

// Results worked out independently (small cases by hand, the large ones with Python's pow()).
const ModExpCase kModExpCases[] = {
    {"4", "D", "1F1", "1BD"},     // 4^13 mod 497 = 445
    {"41", "11", "CA1", "AE6"},   // textbook RSA: 65^17 mod 3233 = 2790
    {"AE6", "AC1", "CA1", "41"},  // and back with d = 2753
    {"5", "0", "7", "1"},         // x^0 = 1
    {"5", "3", "1", "0"},         // everything is 0 modulo 1
    {"1F1", "1", "D", "3"},       // a base above the modulus is reduced
    {"FFFFFFFFFFFFFFFFFFFFFFFF", "10001", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF61",
     "4B2A448006DCE66A031FE374397C69025A"},
    {"123456789ABCDEF0123456789ABCDEF", "10001",
     "C0000000000000000000000000000000000000000000000000000000000000000000000001",
     "4B486F1F87AD5C9C92576B4FCB00CB25C9094F0EBD681E946F7C0F6FAC56B3717665613936"},
    // 1024-bit modulus and exponent, as a private-key operation would use.
    {"E7A147CB1C7336FBE90F13F1A499A48E0CF772D0E859D95FEFBD1430246326D0CD897D71D68917C97B3A154C85BB0"
     "97512355C935999482F36696AE5821655D054635F01EA408B5DBFCF84C97EC3466E1215ABADF4D8CE976895E9AC7E"
     "1C53497A28BC3784FC64FE1C96209866039C9E0E5F6954939C2D25AC3EFE348A2BD73",
     "A86EE00E1D66190689B06273358366916B17BC3630DDF942B858E8EE03D7BAD41EC91F6B3A8A77FF1CDB9EA0572A6"
     "23A120EB98B6A932834B8F17F6FCC645D6A9585ABACD2C6CF368DA3EE0802E59CBF218DE9AD1167682A9E4D9C18C6"
     "190BC5459EB5850938F22583FDE904E992106459E59ABA35C8648AC5DD41FFE0134D57",
     "CDC63BBC6CD6A1B714B3D604E7B1EB14BBC9E601E23C96A8662FA80316180006515539AC10E57FED7E89F13AD7DB6"
     "8250259918E18DC7CACEDF42128011B15BB287AF461979751238EFE37FE42576914C39D328BEF8359D756F436CAC3"
     "4EDF314887FBD7F799947864037A960FE557E2C8F7A7D204A5CE53821FEE90F7CCAEED",
     "241123D647ACF205006B959EA5D3C2F20C9EEB298255E15E6E4C3A888AC7C586FF736324BD57951F84AA00E6876F8"
     "610C9FB6029F7875E9228491C5A17F37F86B4B9410EE0F71BB5F7395F7D0432614E4CF9724EFCCC22CEB3653E4E5D"
     "4F1FBABDCFE8109203924C7E8D45FDAEDD238C349307822EE0CC9451A1B828B671920E"},
};

class CBigNumberModExp : public ::testing::TestWithParam<ModExpCase> {};

TEST_P(CBigNumberModExp, MatchesTheWorkedResult) {
    const ModExpCase& c = GetParam();
    EXPECT_EQ(CBigNumber::ModExp(Hex(c.base), Hex(c.exponent), Hex(c.modulus)).ToHex(), c.result);
}

// Names the cases Case0, Case1 and so on by index, since the hex strings are too long for names.
INSTANTIATE_TEST_SUITE_P(Cases, CBigNumberModExp, ::testing::ValuesIn(kModExpCases),
                         [](const ::testing::TestParamInfo<ModExpCase>& param) {
                             return "Case" + std::to_string(param.index);
                         });

TEST(CRSA, TextbookKeyRoundTripsEveryMessage) {
    CRSA publicKey;
    CRSA privateKey;
    // Both keys take a hex exponent and modulus; 0xCA1 needs two bytes, so ModulusBytes is 2.
    ASSERT_TRUE(publicKey.SetKey("11", "CA1"));    // e = 17, n = 3233
    ASSERT_TRUE(privateKey.SetKey("AC1", "CA1"));  // d = 2753
    EXPECT_EQ(publicKey.ModulusBytes(), 2u);
    // Takes every 7th message below the modulus, starting at 0; the private transform followed by
    // the public one must give the message back.
    for (uint32_t message = 0; message < 3233; message += 7) {
        CBigNumber cipher;
        CBigNumber back;
        ASSERT_TRUE(privateKey.Transform(CBigNumber(message), cipher));
        ASSERT_TRUE(publicKey.Transform(cipher, back));
        EXPECT_EQ(back, CBigNumber(message)) << message;
    }
}

TEST(CRSA, RefusesAKeyThatDoesNotParseOrHasNoModulus) {
    CRSA rsa;
    // A zero modulus, a bad hex exponent and an empty modulus are each refused. Afterwards HasKey
    // is false and Transform fails.
    EXPECT_FALSE(rsa.SetKey("10001", "0"));
    EXPECT_FALSE(rsa.SetKey("1000X", "CA1"));
    EXPECT_FALSE(rsa.SetKey("10001", ""));
    EXPECT_FALSE(rsa.HasKey());
    CBigNumber out(5);
    EXPECT_FALSE(rsa.Transform(CBigNumber(3), out));
}

}  // namespace
