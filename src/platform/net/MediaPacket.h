#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

// The packets of a media session (the media relay and its clients). Each is the body of one
// transport packet; its first byte is the type, integers are big-endian. The README's "Media
// relay" section lists every type with its fields and who sends it.
enum class MediaPacketType : uint8_t {
    kJoin = 1,             // client -> relay: room u32, user u32, credential 16 bytes
    kJoinAnswer = 2,       // relay -> client: status u16
    kPublish = 3,          // client -> relay: media type, media id, flags, sequence, time, payload
    kMedia = 4,            // relay -> client: user u32, then as kPublish
    kSubscribe = 5,        // client -> relay: user u32, media type u8, media id u8
    kUnsubscribe = 6,      // client -> relay: as kSubscribe
    kPause = 7,            // client -> relay: as kSubscribe, pause u8 (0 or 1)
    kUnpublish = 8,        // client -> relay: media type u8, media id u8
    kStreamEnded = 9,      // relay -> client: user u32, media type u8, media id u8
    kKeyFrameRequest = 10, // relay -> client: media type u8, media id u8
    kStatsRequest = 11,    // client -> relay: nothing more
    kStatsAnswer = 12,     // relay -> client: count u16, that many stream entries
    kRefused = 13,         // relay -> client: request u8, status u16, user u32, type u8, id u8
};

inline constexpr uint8_t kMediaAudio = 1;
inline constexpr uint8_t kMediaVideo = 2;
// A shared screen: pictures like a camera's, on the screen-sharing relay or the media relay.
inline constexpr uint8_t kMediaScreen = 3;
// Bit 0 of a media packet's flags: the payload is a key frame.
inline constexpr uint8_t kMediaKeyFrame = 0x01;

// The status of a join answer or of a refusal.
enum class MediaStatus : uint16_t {
    kAccepted = 0,
    kUnknownRoom = 1,           // no such room
    kNotInRoom = 2,             // the user (joining, or subscribed to) is not in the room now
    kBadCredential = 3,         // not the credential of the user's meeting login
    kAlreadyJoined = 4,         // a second join on one session
    kOwnStream = 5,             // a subscription to one's own stream
    kTooManySubscriptions = 6,  // the session holds the most subscriptions it may
    kTooManyStreams = 7,        // the publisher has the most streams it may
    kBadMediaType = 8,          // not audio, video or screen
    kNoSubscription = 9,        // pause or unsubscribe of a stream not subscribed to
};

// The credential of a media join: 128 random bits handed out with the meeting login, written
// in the login answer as a GUID ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}") whose hexadecimal
// digits are the 16 bytes in order.
inline constexpr std::size_t kMediaCredentialSize = 16;
using MediaCredential = std::array<uint8_t, kMediaCredentialSize>;

std::string MediaCredentialText(const MediaCredential& credential);
// Compares in a time that does not tell how many leading bytes matched.
bool SameMediaCredential(const MediaCredential& a, const MediaCredential& b);
// None unless `text` is a GUID in that form (either case).
std::optional<MediaCredential> ParseMediaCredential(std::string_view text);

// One stream of a stats answer: a stream the asking session publishes (kPublished: the counters
// of the stream at the relay) or one it receives (kReceived: received are the stream's, the
// others this session's own).
struct MediaStreamStats {
    enum class Kind : uint8_t { kPublished = 1, kReceived = 2 };

    Kind kind = Kind::kPublished;
    uint32_t userId = 0;  // the publisher
    uint8_t mediaType = 0;
    uint8_t mediaId = 0;
    uint64_t packetsReceived = 0;  // from the publisher
    uint64_t bytesReceived = 0;
    uint64_t packetsForwarded = 0;  // to the subscribers (kReceived: to this one)
    uint64_t bytesForwarded = 0;
    uint64_t packetsDropped = 0;  // for subscribers that did not keep up
    uint64_t keyFrameRequests = 0;

    friend bool operator==(const MediaStreamStats&, const MediaStreamStats&) = default;
};

// Bytes of one stats entry on the wire, and the most entries an answer carries.
inline constexpr std::size_t kMediaStatsEntrySize = 55;
inline constexpr std::size_t kMaxMediaStatsEntries = 65535;

// One decoded packet. Which fields a type uses is written beside MediaPacketType; the others
// stay at their defaults. A decoded payload points into the body it was decoded from.
struct MediaPacket {
    MediaPacketType type = MediaPacketType::kStatsRequest;
    uint32_t roomId = 0;
    uint32_t userId = 0;
    MediaCredential credential{};
    MediaStatus status = MediaStatus::kAccepted;
    MediaPacketType request = MediaPacketType::kStatsRequest;  // kRefused: what was refused
    uint8_t mediaType = 0;
    uint8_t mediaId = 0;
    uint8_t flags = 0;
    bool pause = false;
    uint32_t sequence = 0;
    uint32_t timestamp = 0;  // milliseconds
    std::span<const uint8_t> payload;
    std::vector<MediaStreamStats> stats;

    bool KeyFrame() const { return (flags & kMediaKeyFrame) != 0; }
};

// Bytes before the payload of a publish and of a forwarded media packet, type byte included.
inline constexpr std::size_t kPublishHeaderSize = 12;
inline constexpr std::size_t kMediaHeaderSize = 16;

// The body of `packet` as its type lays it out. A stats answer carries at most
// kMaxMediaStatsEntries entries (the rest are left out).
std::vector<uint8_t> EncodeMediaPacket(const MediaPacket& packet);
// Reads one body. False, with a one-line reason in `error`, for an empty body, an unknown type,
// a length that is not the type's, a count that does not match the length or a field value
// outside its range; nothing past the body is ever read.
bool DecodeMediaPacket(std::span<const uint8_t> body, MediaPacket& out, std::string& error);

// The forwarded media packet for a publish of `userId` (its body without the type byte is the
// publish's), written into `out`.
void EncodeForwardedMedia(uint32_t userId, std::span<const uint8_t> publishBody,
                          std::vector<uint8_t>& out);

const char* MediaPacketTypeName(MediaPacketType type);

}  // namespace platform::net
