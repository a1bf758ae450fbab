/*
 * Checks the eight-byte handshake messages: a hello carrying an application id and type, and an
 * answer carrying a status, each led by its own four-byte magic.
 */
#include <gtest/gtest.h>

#include "platform/net/Handshake.h"

namespace {

using namespace platform::net;

TEST(Handshake, HelloIsMagicThenBigEndianAppIdAndType) {
    const HandshakeBytes bytes = EncodeHello({0x1234, 0x0102});
    EXPECT_EQ(bytes, (HandshakeBytes{'K', 'X', 'S', '1', 0x12, 0x34, 0x01, 0x02}));
    EXPECT_EQ(DecodeHello(bytes), (Hello{0x1234, 0x0102}));
}

// The status is big-endian in bytes 4 and 5, and the last two bytes are zero.
TEST(Handshake, AnswerIsMagicStatusAndZero) {
    const HandshakeBytes bytes = EncodeAnswer(0x0203);
    EXPECT_EQ(bytes, (HandshakeBytes{'K', 'X', 'A', '1', 0x02, 0x03, 0, 0}));
    EXPECT_EQ(DecodeAnswer(bytes), uint16_t{0x0203});
}

TEST(Handshake, WrongMagicIsRefused) {
    const HandshakeBytes hello = EncodeHello({8, 0});
    const HandshakeBytes answer = EncodeAnswer(0);
    // Each kind is not mistaken for the other.
    EXPECT_FALSE(DecodeHello(answer));
    EXPECT_FALSE(DecodeAnswer(hello));
    // Changing only the last magic byte is enough for a refusal.
    HandshakeBytes bad = hello;
    bad[3] = '2';
    EXPECT_FALSE(DecodeHello(bad));
}

}  // namespace
