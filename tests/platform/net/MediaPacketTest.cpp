/*
 * Checks media packets: the round trip of one packet of every type, the big-endian byte layout,
 * forwarding a publish as media, the GUID text form of a credential, and the decoder's refusal
 * reasons. OneOfEach fixes the order the later tests index into: [0] is the join, [2] the publish
 * and [11] the stats answer. Malformed bodies are decoded from exact-size heap copies, so a read
 * past the end is caught by AddressSanitizer. Each case also checks that the error names the
 * reason.
 */
#include "platform/net/MediaPacket.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace platform::net {
namespace {

const std::vector<uint8_t> kPayload = {0x9d, 0x01, 0x2a, 0x40, 0x01};

MediaPacket Packet(MediaPacketType type) {
    MediaPacket p;
    p.type = type;
    return p;
}

// Builds a key-frame publish or media packet with kPayload as its payload.
MediaPacket KeyFrame(MediaPacketType type, uint8_t mediaType, uint8_t mediaId, uint32_t sequence,
                     uint32_t timestamp) {
    MediaPacket media = Packet(type);
    media.mediaType = mediaType;
    media.mediaId = mediaId;
    media.flags = kMediaKeyFrame;
    media.sequence = sequence;
    media.timestamp = timestamp;
    media.payload = kPayload;
    return media;
}

// One packet of each type with every field it carries set.
std::vector<MediaPacket> OneOfEach() {
    std::vector<MediaPacket> packets;
    MediaPacket join = Packet(MediaPacketType::kJoin);
    join.roomId = 0x01020304;
    join.userId = 0xA1B2C3D4;
    for (std::size_t i = 0; i < join.credential.size(); ++i) {
        join.credential[i] = static_cast<uint8_t>(0xF0 + i);
    }
    packets.push_back(join);
    MediaPacket answer = Packet(MediaPacketType::kJoinAnswer);
    answer.status = MediaStatus::kBadCredential;
    packets.push_back(answer);
    // The publisher id is set only on kMedia; a publish carries no user, so zero keeps the round
    // trip equal.
    for (MediaPacketType type : {MediaPacketType::kPublish, MediaPacketType::kMedia}) {
        MediaPacket media = KeyFrame(type, kMediaVideo, 240, 0xFFFFFFFE, 123456);
        media.userId = type == MediaPacketType::kMedia ? 1002 : 0;
        packets.push_back(media);
    }
    for (MediaPacketType type : {MediaPacketType::kSubscribe, MediaPacketType::kUnsubscribe,
                                 MediaPacketType::kPause, MediaPacketType::kStreamEnded}) {
        MediaPacket ref = Packet(type);
        ref.userId = 77;
        ref.mediaType = kMediaAudio;
        ref.mediaId = 3;
        // The pause flag is set only on the pause packet, so the other reference packets must
        // decode with it false.
        ref.pause = type == MediaPacketType::kPause;
        packets.push_back(ref);
    }
    for (MediaPacketType type : {MediaPacketType::kUnpublish, MediaPacketType::kKeyFrameRequest}) {
        MediaPacket own = Packet(type);
        own.mediaType = kMediaVideo;
        own.mediaId = 1;
        packets.push_back(own);
    }
    packets.push_back(Packet(MediaPacketType::kStatsRequest));
    MediaPacket stats = Packet(MediaPacketType::kStatsAnswer);
    // The second entry has a field of 2^40, which needs more than 32 bits.
    stats.stats = {{MediaStreamStats::Kind::kPublished, 5, kMediaAudio, 0, 1, 2, 3, 4, 5, 6},
                   {MediaStreamStats::Kind::kReceived, 6, kMediaVideo, 9, 1ull << 40, 7, 8, 9, 10,
                    11}};
    packets.push_back(stats);
    MediaPacket refused = Packet(MediaPacketType::kRefused);
    // The request field of a refusal holds the packet type that was refused.
    refused.request = MediaPacketType::kSubscribe;
    refused.status = MediaStatus::kNotInRoom;
    refused.userId = 4242;
    refused.mediaType = kMediaVideo;
    refused.mediaId = 2;
    packets.push_back(refused);
    return packets;
}

void ExpectSame(const MediaPacket& a, const MediaPacket& b) {
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.roomId, b.roomId);
    EXPECT_EQ(a.userId, b.userId);
    EXPECT_EQ(a.credential, b.credential);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.request, b.request);
    EXPECT_EQ(a.mediaType, b.mediaType);
    EXPECT_EQ(a.mediaId, b.mediaId);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.pause, b.pause);
    EXPECT_EQ(a.sequence, b.sequence);
    EXPECT_EQ(a.timestamp, b.timestamp);
    EXPECT_EQ(std::vector<uint8_t>(a.payload.begin(), a.payload.end()),
              std::vector<uint8_t>(b.payload.begin(), b.payload.end()));
    EXPECT_EQ(a.stats, b.stats);
}

TEST(MediaPacketTest, EveryTypeDecodesToWhatWasEncoded) {
    for (const MediaPacket& packet : OneOfEach()) {
        SCOPED_TRACE(MediaPacketTypeName(packet.type));
        const std::vector<uint8_t> body = EncodeMediaPacket(packet);
        MediaPacket decoded;
        std::string error;
        ASSERT_TRUE(DecodeMediaPacket(body, decoded, error)) << error;
        ExpectSame(decoded, packet);
    }
}

TEST(MediaPacketTest, FieldsAreBigEndianAtTheirPlaces) {
    MediaPacket join = OneOfEach()[0];
    const std::vector<uint8_t> body = EncodeMediaPacket(join);
    // 25 bytes: the type, a four-byte room, a four-byte user and 16 credential bytes. Byte 9 is
    // the first credential byte (0xF0) and byte 24 the last (0xF0 + 15 = 0xFF).
    ASSERT_EQ(body.size(), 25u);
    EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.begin() + 9),
              (std::vector<uint8_t>{1, 0x01, 0x02, 0x03, 0x04, 0xA1, 0xB2, 0xC3, 0xD4}));
    EXPECT_EQ(body[9], 0xF0);
    EXPECT_EQ(body[24], 0xFF);

    const std::vector<uint8_t> wire = EncodeMediaPacket(
        KeyFrame(MediaPacketType::kPublish, kMediaAudio, 7, 0x0A0B0C0D, 0x01020304));
    // The publish header is the type, media type, media id and flags bytes, then the sequence and
    // timestamp big-endian: 12 bytes before the payload.
    EXPECT_EQ(std::vector<uint8_t>(wire.begin(), wire.begin() + kPublishHeaderSize),
              (std::vector<uint8_t>{3, 1, 7, 1, 0x0A, 0x0B, 0x0C, 0x0D, 1, 2, 3, 4}));
    EXPECT_EQ(wire.size(), kPublishHeaderSize + kPayload.size());
}

TEST(MediaPacketTest, ForwardedMediaIsThePublishWithThePublisherAdded) {
    MediaPacket publish = OneOfEach()[2];
    std::vector<uint8_t> forwarded;
    // The forwarded bytes must equal a kMedia packet built field by field, so the forwarder only
    // adds the publisher's id to the publish.
    EncodeForwardedMedia(1002, EncodeMediaPacket(publish), forwarded);
    MediaPacket media = publish;
    media.type = MediaPacketType::kMedia;
    media.userId = 1002;
    EXPECT_EQ(forwarded, EncodeMediaPacket(media));
}

TEST(MediaPacketTest, CredentialTextIsAGuidOfTheBytesInOrder) {
    MediaCredential credential{};
    for (std::size_t i = 0; i < credential.size(); ++i) {
        // i * 17 gives the bytes 0x00, 0x11, and so on up to 0xFF, which reads back in the text in
        // order.
        credential[i] = static_cast<uint8_t>(i * 17);
    }
    const std::string text = MediaCredentialText(credential);
    EXPECT_EQ(text, "{00112233-4455-6677-8899-AABBCCDDEEFF}");
    EXPECT_EQ(ParseMediaCredential(text), credential);
    // Parsing accepts lowercase hex, while the text form is written in uppercase.
    EXPECT_EQ(ParseMediaCredential("{00112233-4455-6677-8899-aabbccddeeff}"), credential);
    // Braces are required, and any non-hex digit is refused.
    EXPECT_FALSE(ParseMediaCredential("00112233-4455-6677-8899-AABBCCDDEEFF"));
    EXPECT_FALSE(ParseMediaCredential("{00112233-4455-6677-8899-AABBCCDDEEFG}"));
}

struct Malformed {
    const char* what;
    std::vector<uint8_t> body;
    const char* error;  // a part of the reason
};

TEST(MediaPacketTest, MalformedBodiesAreRefusedWithTheirReason) {
    std::vector<uint8_t> longJoin = EncodeMediaPacket(OneOfEach()[0]);
    longJoin.push_back(0);
    // Dropping the last byte leaves the second stats entry short.
    std::vector<uint8_t> shortStats = EncodeMediaPacket(OneOfEach()[11]);
    shortStats.pop_back();
    std::vector<uint8_t> badKind = EncodeMediaPacket(OneOfEach()[11]);
    // Byte 3 is the first entry's kind, after the type byte and the two-byte count.
    badKind[3] = 3;
    // Each case names its byte length and the text the error must contain. Types 1 to 13 are
    // known, so 14 is the first unknown one.
    const std::vector<Malformed> cases = {
        {"empty", {}, "empty"},
        {"type zero", {0}, "unknown media packet type 0"},
        {"type past the last", {14, 0, 0}, "unknown media packet type 14"},
        {"short join", {1, 0, 0, 0, 1, 0, 0, 0, 2}, "join of 9 bytes (it has 25)"},
        {"long join", longJoin, "join of 26 bytes"},
        {"join answer without status", {2, 0}, "join answer of 2 bytes"},
        {"publish without its header", {3, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0}, "at least 12"},
        {"media without the user", {4, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, "at least 16"},
        {"subscribe without media id", {5, 0, 0, 0, 7, 1}, "subscribe of 6 bytes"},
        {"pause without the flag", {7, 0, 0, 0, 7, 1, 0}, "pause of 7 bytes"},
        {"pause of 2", {7, 0, 0, 0, 7, 1, 0, 2}, "pause value 2"},
        {"unpublish with a user", {8, 0, 0, 0, 7, 1, 0}, "unpublish of 7 bytes"},
        {"stats request with a byte", {11, 0}, "stats request of 2 bytes"},
        {"stats answer without count", {12, 0}, "at least 3"},
        {"stats count past the body", shortStats, "for 2 entries"},
        {"stats count of nothing", {12, 0, 1}, "stats answer of 3 bytes for 1 entries"},
        {"stats entry of unknown kind", badKind, "unknown kind 3"},
        {"refusal of unknown request", {13, 99, 0, 2, 0, 0, 0, 1, 1, 0}, "unknown packet type 99"},
        {"short refusal", {13, 5, 0, 2, 0, 0, 0, 1, 1}, "refusal of 9 bytes"},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.what);
        // An exact-size copy on the heap: AddressSanitizer sees a read past its end.
        auto body = std::make_unique<uint8_t[]>(c.body.size() + (c.body.empty() ? 1 : 0));
        // The span keeps the true size; the one byte added for an empty body is never seen by the
        // decoder.
        std::copy(c.body.begin(), c.body.end(), body.get());
        MediaPacket packet;
        std::string error;
        EXPECT_FALSE(DecodeMediaPacket(std::span<const uint8_t>(body.get(), c.body.size()),
                                       packet, error));
        // Only a part of the error text is matched, so the reasons can carry more detail.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace platform::net
