/*
 * Checks the session frame: a flag byte followed by the text, deflated when it is long enough and
 * compression is wanted. Encoding and decoding are tested for the size threshold, for what both
 * sides refuse, and for the per-thread zlib streams. The expected compressed bytes come from
 * zlib's one-shot compress2 with the default level.
 */
#include "platform/net/SessionFrame.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <thread>
#include <optional>
#include <vector>

namespace platform::net {
namespace {

// Starts with a command tag and fills to size with letters. resize also cuts the tag when size is
// shorter, so Text(1) is "<".
std::string Text(std::size_t size) {
    std::string text = "<cmd id=\"6612\">";
    while (text.size() < size) {
        text.push_back(static_cast<char>('a' + text.size() % 26));
    }
    text.resize(size);
    return text;
}

TEST(SessionFrameTest, CompressesOnlyAboveTheThresholdAndRoundTrips) {
    struct Case {
        std::size_t size;
        bool compress;
        uint8_t flag;
    };
    // 256 bytes stay plain and 257 are compressed. With compression off, even a long text stays
    // plain.
    const Case cases[] = {
        {1, true, kFramePlain},        {256, true, kFramePlain},
        {257, true, kFrameCompressed}, {4000, true, kFrameCompressed},
        {4000, false, kFramePlain},    {kFrameMaxText, true, kFrameCompressed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string text = Text(c.size);
        auto frame = EncodeFrame(text, c.compress);
        ASSERT_TRUE(frame);
        EXPECT_EQ((*frame)[0], c.flag);
        auto decoded = DecodeFrame(*frame);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, text);
    }
}

TEST(SessionFrameTest, RefusesWhatItCannotCarry) {
    // One byte past kFrameMaxText cannot be encoded at all.
    EXPECT_FALSE(EncodeFrame(Text(kFrameMaxText + 1)));

    const std::vector<uint8_t> empty;
    const std::vector<uint8_t> flagOnly = {0};
    const std::vector<uint8_t> badFlag = {2, '<', 'c', '/', '>'};
    const std::vector<uint8_t> notZlib = {1, 'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'};
    std::vector<uint8_t> plainTooLong(kFrameMaxText + 2, 'x');
    // The flag byte plus kFrameMaxText + 1 text bytes: one byte too many.
    plainTooLong[0] = kFramePlain;
    // A zlib stream that inflates to one byte more than a frame may carry.
    const std::string big(kFrameMaxText + 1, 'x');
    // The zlib stream is written after the flag byte, and the vector is then cut to the packed
    // size.
    std::vector<uint8_t> bomb(1 + compressBound(big.size()));
    uLongf packed = bomb.size() - 1;
    ASSERT_EQ(compress2(bomb.data() + 1, &packed, reinterpret_cast<const Bytef*>(big.data()),
                        big.size(), Z_DEFAULT_COMPRESSION),
              Z_OK);
    bomb.resize(1 + packed);
    bomb[0] = kFrameCompressed;

    const std::vector<const std::vector<uint8_t>*> frames = {&empty,   &flagOnly,     &badFlag,
                                                             &notZlib, &plainTooLong, &bomb};
    for (const auto* frame : frames) {
        EXPECT_FALSE(DecodeFrame(*frame)) << "frame of " << frame->size() << " bytes";
    }
}

// The deflate and inflate streams are kept per thread and reset for each frame: a frame must
// come out as zlib's one-shot compress makes it, and a refused frame must not spoil the next.
TEST(SessionFrameTest, ReusedStreamsMatchOneShotZlibAndRecoverFromBadFrames) {
    const std::string text = Text(3000);
    uLongf packed = compressBound(text.size());
    std::vector<uint8_t> expected(1 + packed);
    ASSERT_EQ(compress2(expected.data() + 1, &packed, reinterpret_cast<const Bytef*>(text.data()),
                        text.size(), Z_DEFAULT_COMPRESSION),
              Z_OK);
    expected.resize(1 + packed);
    expected[0] = kFrameCompressed;
    for (int round = 0; round < 2; ++round) {
        // The second encode must match as well, which fails if the deflate stream keeps state from
        // the first frame.
        EXPECT_EQ(EncodeFrame(text), expected);
    }

    // Losing the last five bytes cuts into zlib's four-byte checksum trailer and beyond.
    std::vector<uint8_t> truncated(expected.begin(), expected.end() - 5);
    const std::vector<uint8_t> notZlib = {1, 'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'};
    // After each refused frame, a good frame must still decode on the same thread.
    for (const auto& bad : {truncated, notZlib}) {
        EXPECT_FALSE(DecodeFrame(bad));
        const auto decoded = DecodeFrame(expected);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, text);
    }
    // Each thread has its own streams.
    std::optional<std::string> other;
    // A fresh thread decodes with its own streams.
    std::thread([&] { other = DecodeFrame(expected); }).join();
    EXPECT_EQ(other, text);
}

}  // namespace
}  // namespace platform::net
