/*
 * Encodes and decodes media-session packets and converts media credentials to and from GUID text.
 * DecodeMediaPacket checks the type byte and then the body size through CheckSize, with FixedSize
 * for the fixed types and MinimumSize for the rest, before any field is read. The Reader here
 * therefore does no bounds checks of its own. Stats answers are checked again by ReadStats against
 * their entry count. EncodeForwardedMedia rewrites a publish body into a media body without
 * decoding it.
 */
#include "platform/net/MediaPacket.h"

#include <algorithm>

#include "base/Guid.h"
#include "platform/net/BigEndian.h"
#include "platform/net/Handshake.h"

namespace platform::net {
namespace {

// Body sizes of the fixed-size types, type byte included.
constexpr std::size_t kJoinSize = 1 + 4 + 4 + kMediaCredentialSize;
constexpr std::size_t kJoinAnswerSize = 1 + 2;
// 7 bytes: type, user u32, media type and media id.
constexpr std::size_t kStreamRefSize = 1 + 4 + 1 + 1;  // subscribe, unsubscribe, stream ended
// One byte more than a stream ref for the pause flag: 8 bytes.
constexpr std::size_t kPauseSize = kStreamRefSize + 1;
constexpr std::size_t kOwnStreamRefSize = 1 + 1 + 1;  // unpublish, key-frame request
constexpr std::size_t kStatsRequestSize = 1;
constexpr std::size_t kStatsHeaderSize = 1 + 2;
// Type, refused request type, status u16, user u32, media type and media id: 10 bytes.
constexpr std::size_t kRefusedSize = 1 + 1 + 2 + 4 + 1 + 1;

using Writer = BigEndianWriter;

// Reads big-endian fields from a body whose length the caller has checked for every field read.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> body) : body_(body) {}
    uint8_t U8() { return body_[pos_++]; }
    uint16_t U16() {
        const uint16_t v = GetU16(&body_[pos_]);
        pos_ += 2;
        return v;
    }
    uint32_t U32() {
        const uint32_t v = GetU32(&body_[pos_]);
        pos_ += 4;
        return v;
    }
    uint64_t U64() {
        const uint64_t high = U32();
        return (high << 32) | U32();
    }
    // Does not move pos_; every caller reads it last.
    std::span<const uint8_t> Rest() { return body_.subspan(pos_); }
    template <std::size_t N>
    void Bytes(std::array<uint8_t, N>& out) {
        std::copy_n(body_.begin() + static_cast<std::ptrdiff_t>(pos_), N, out.begin());
        pos_ += N;
    }

private:
    std::span<const uint8_t> body_;
    std::size_t pos_ = 0;
};

// Every byte from kJoin's value up to kRefused's counts as known; kRefused's request byte is
// checked the same way.
bool KnownType(uint8_t type) {
    return type >= static_cast<uint8_t>(MediaPacketType::kJoin) &&
           type <= static_cast<uint8_t>(MediaPacketType::kRefused);
}

void WriteMediaFields(Writer& w, const MediaPacket& p) {
    w.U8(p.mediaType);
    w.U8(p.mediaId);
    w.U8(p.flags);
    w.U32(p.sequence);
    w.U32(p.timestamp);
    w.Bytes(p.payload);
}

// For kMedia the caller has read the user id first; the payload is the rest of the body and points
// into it.
void ReadMediaFields(Reader& r, MediaPacket& p) {
    p.mediaType = r.U8();
    p.mediaId = r.U8();
    p.flags = r.U8();
    p.sequence = r.U32();
    p.timestamp = r.U32();
    p.payload = r.Rest();
}

void WriteStats(Writer& w, const std::vector<MediaStreamStats>& stats) {
    // Entries past kMaxMediaStatsEntries are not written, and the count written matches the
    // entries that follow.
    const std::size_t count = std::min(stats.size(), kMaxMediaStatsEntries);
    w.U16(static_cast<uint16_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const MediaStreamStats& s = stats[i];
        w.U8(static_cast<uint8_t>(s.kind));
        w.U32(s.userId);
        w.U8(s.mediaType);
        w.U8(s.mediaId);
        // The six counters go out in this fixed order, each as a u64, and ReadStats reads them
        // back in the same order.
        for (uint64_t counter : {s.packetsReceived, s.bytesReceived, s.packetsForwarded,
                                 s.bytesForwarded, s.packetsDropped, s.keyFrameRequests}) {
            w.U64(counter);
        }
    }
}

// `size` is the whole body with its type byte, while `r` starts after that byte.
bool ReadStats(Reader& r, std::size_t size, MediaPacket& p, std::string& error) {
    if (size < kStatsHeaderSize) {
        error = "stats answer shorter than its count";
        return false;
    }
    const std::size_t count = r.U16();
    // Requiring the exact size guarantees that every entry read below stays inside the body; with
    // count 2 the body must be 3 + 2 * kMediaStatsEntrySize bytes.
    if (size != kStatsHeaderSize + count * kMediaStatsEntrySize) {
        error = "stats answer of " + std::to_string(size) + " bytes for " + std::to_string(count) +
                " entries";
        return false;
    }
    p.stats.resize(count);
    for (MediaStreamStats& s : p.stats) {
        // An unknown kind stops the decode at that entry with its number in the reason.
        const uint8_t kind = r.U8();
        if (kind != static_cast<uint8_t>(MediaStreamStats::Kind::kPublished) &&
            kind != static_cast<uint8_t>(MediaStreamStats::Kind::kReceived)) {
            error = "stats entry of unknown kind " + std::to_string(kind);
            return false;
        }
        s.kind = static_cast<MediaStreamStats::Kind>(kind);
        s.userId = r.U32();
        s.mediaType = r.U8();
        s.mediaId = r.U8();
        for (uint64_t* counter : {&s.packetsReceived, &s.bytesReceived, &s.packetsForwarded,
                                  &s.bytesForwarded, &s.packetsDropped, &s.keyFrameRequests}) {
            *counter = r.U64();
        }
    }
    return true;
}

// The body size a type must have exactly; 0 for the types of variable size.
std::size_t FixedSize(MediaPacketType type) {
    // Exact sizes for every type whose fields are all fixed; the value 0 sends CheckSize to
    // MinimumSize instead.
    switch (type) {
        case MediaPacketType::kJoin:
            return kJoinSize;
        case MediaPacketType::kJoinAnswer:
            return kJoinAnswerSize;
        case MediaPacketType::kSubscribe:
        case MediaPacketType::kUnsubscribe:
        case MediaPacketType::kStreamEnded:
            return kStreamRefSize;
        case MediaPacketType::kPause:
            return kPauseSize;
        case MediaPacketType::kUnpublish:
        case MediaPacketType::kKeyFrameRequest:
            return kOwnStreamRefSize;
        case MediaPacketType::kStatsRequest:
            return kStatsRequestSize;
        case MediaPacketType::kRefused:
            return kRefusedSize;
        default:
            return 0;
    }
}

// The smallest body of a type of variable size.
std::size_t MinimumSize(MediaPacketType type) {
    switch (type) {
        case MediaPacketType::kPublish:
            return kPublishHeaderSize;
        case MediaPacketType::kMedia:
            return kMediaHeaderSize;
        default:
            // Of the types named in this file, only kStatsAnswer reaches this default.
            return kStatsHeaderSize;
    }
}

bool CheckSize(MediaPacketType type, std::size_t size, std::string& error) {
    if (const std::size_t fixed = FixedSize(type); fixed != 0) {
        if (size == fixed) {
            return true;
        }
        // For example a pause body of 7 bytes gives "pause of 7 bytes (it has 8)".
        error = std::string(MediaPacketTypeName(type)) + " of " + std::to_string(size) +
                " bytes (it has " + std::to_string(fixed) + ")";
        return false;
    }
    // Types of variable size may be any length from their minimum up.
    if (size >= MinimumSize(type)) {
        return true;
    }
    error = std::string(MediaPacketTypeName(type)) + " of " + std::to_string(size) +
            " bytes (it has at least " + std::to_string(MinimumSize(type)) + ")";
    return false;
}

}  // namespace

const char* MediaPacketTypeName(MediaPacketType type) {
    switch (type) {
        case MediaPacketType::kJoin:
            return "join";
        case MediaPacketType::kJoinAnswer:
            return "join answer";
        case MediaPacketType::kPublish:
            return "publish";
        case MediaPacketType::kMedia:
            return "media";
        case MediaPacketType::kSubscribe:
            return "subscribe";
        case MediaPacketType::kUnsubscribe:
            return "unsubscribe";
        case MediaPacketType::kPause:
            return "pause";
        case MediaPacketType::kUnpublish:
            return "unpublish";
        case MediaPacketType::kStreamEnded:
            return "stream ended";
        case MediaPacketType::kKeyFrameRequest:
            return "key-frame request";
        case MediaPacketType::kStatsRequest:
            return "stats request";
        case MediaPacketType::kStatsAnswer:
            return "stats answer";
        case MediaPacketType::kRefused:
            return "refusal";
    }
    return "unknown packet";
}

std::string MediaCredentialText(const MediaCredential& c) {
    WBASELIB::Guid guid;
    // Bytes 0 to 3 form data1 and bytes 4 to 7 two u16 fields, all big-endian; bytes 8 to 15 are
    // copied into data4 as they stand.
    guid.data1 = GetU32(&c[0]);
    guid.data2 = GetU16(&c[4]);
    guid.data3 = GetU16(&c[6]);
    std::copy(c.begin() + 8, c.end(), guid.data4.begin());
    return guid.ToString();
}

bool SameMediaCredential(const MediaCredential& a, const MediaCredential& b) {
    // Every byte is compared and the differences ORed together with no early exit, so the loop
    // runs the same number of steps wherever the credentials differ.
    uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference = static_cast<uint8_t>(difference | (a[i] ^ b[i]));
    }
    return difference == 0;
}

std::optional<MediaCredential> ParseMediaCredential(std::string_view text) {
    const std::optional<WBASELIB::Guid> guid = WBASELIB::Guid::Parse(text);
    if (!guid) {
        return std::nullopt;
    }
    MediaCredential c;
    // Lays the GUID out in the same byte order that MediaCredentialText reads.
    PutU32(&c[0], guid->data1);
    PutU16(&c[4], guid->data2);
    PutU16(&c[6], guid->data3);
    std::copy(guid->data4.begin(), guid->data4.end(), c.begin() + 8);
    return c;
}

std::vector<uint8_t> EncodeMediaPacket(const MediaPacket& p) {
    std::vector<uint8_t> body;
    Writer w(body);
    w.U8(static_cast<uint8_t>(p.type));
    switch (p.type) {
        case MediaPacketType::kJoin:
            w.U32(p.roomId);
            w.U32(p.userId);
            w.Bytes(p.credential);
            break;
        case MediaPacketType::kJoinAnswer:
            w.U16(static_cast<uint16_t>(p.status));
            break;
        // A kMedia body is a publish body with the sender's user id inserted after the type byte.
        case MediaPacketType::kMedia:
            w.U32(p.userId);
            [[fallthrough]];
        case MediaPacketType::kPublish:
            WriteMediaFields(w, p);
            break;
        case MediaPacketType::kSubscribe:
        case MediaPacketType::kUnsubscribe:
        case MediaPacketType::kPause:
        case MediaPacketType::kStreamEnded:
            w.U32(p.userId);
            w.U8(p.mediaType);
            w.U8(p.mediaId);
            // Pause shares the stream-reference layout and adds one flag byte, written as 0 or 1.
            if (p.type == MediaPacketType::kPause) {
                w.U8(p.pause ? 1 : 0);
            }
            break;
        case MediaPacketType::kUnpublish:
        case MediaPacketType::kKeyFrameRequest:
            w.U8(p.mediaType);
            w.U8(p.mediaId);
            break;
        case MediaPacketType::kStatsRequest:
            break;
        case MediaPacketType::kStatsAnswer:
            WriteStats(w, p.stats);
            break;
        case MediaPacketType::kRefused:
            // The refused request is written as the one type byte of that packet.
            w.U8(static_cast<uint8_t>(p.request));
            w.U16(static_cast<uint16_t>(p.status));
            w.U32(p.userId);
            w.U8(p.mediaType);
            w.U8(p.mediaId);
            break;
    }
    return body;
}

bool DecodeMediaPacket(std::span<const uint8_t> body, MediaPacket& out, std::string& error) {
    // `out` is reset first, so fields from an earlier decode never survive, even when this decode
    // fails.
    out = MediaPacket{};
    if (body.empty()) {
        error = "empty media packet";
        return false;
    }
    if (!KnownType(body[0])) {
        error = "unknown media packet type " + std::to_string(body[0]);
        return false;
    }
    out.type = static_cast<MediaPacketType>(body[0]);
    // After this check every fixed-size read below is in range, which the unchecked Reader depends
    // on.
    if (!CheckSize(out.type, body.size(), error)) {
        return false;
    }
    Reader r(body.subspan(1));
    switch (out.type) {
        case MediaPacketType::kJoin:
            out.roomId = r.U32();
            out.userId = r.U32();
            r.Bytes(out.credential);
            break;
        case MediaPacketType::kJoinAnswer:
            out.status = static_cast<MediaStatus>(r.U16());
            break;
        case MediaPacketType::kMedia:
            out.userId = r.U32();
            [[fallthrough]];
        case MediaPacketType::kPublish:
            ReadMediaFields(r, out);
            break;
        case MediaPacketType::kSubscribe:
        case MediaPacketType::kUnsubscribe:
        case MediaPacketType::kPause:
        case MediaPacketType::kStreamEnded:
            out.userId = r.U32();
            out.mediaType = r.U8();
            out.mediaId = r.U8();
            if (out.type == MediaPacketType::kPause) {
                const uint8_t pause = r.U8();
                // Only 0 and 1 are accepted, matching what EncodeMediaPacket writes.
                if (pause > 1) {
                    error = "pause value " + std::to_string(pause) + " (it is 0 or 1)";
                    return false;
                }
                out.pause = pause == 1;
            }
            break;
        case MediaPacketType::kUnpublish:
        case MediaPacketType::kKeyFrameRequest:
            out.mediaType = r.U8();
            out.mediaId = r.U8();
            break;
        case MediaPacketType::kStatsRequest:
            break;
        case MediaPacketType::kStatsAnswer:
            // ReadStats checks the size against the entry count itself and gives the final answer.
            return ReadStats(r, body.size(), out, error);
        case MediaPacketType::kRefused: {
            const uint8_t request = r.U8();
            // A refusal naming a type byte outside the known range is refused.
            if (!KnownType(request)) {
                error = "refusal of unknown packet type " + std::to_string(request);
                return false;
            }
            out.request = static_cast<MediaPacketType>(request);
            out.status = static_cast<MediaStatus>(r.U16());
            out.userId = r.U32();
            out.mediaType = r.U8();
            out.mediaId = r.U8();
            break;
        }
    }
    return true;
}

void EncodeForwardedMedia(uint32_t userId, std::span<const uint8_t> publishBody,
                          std::vector<uint8_t>& out) {
    // The type byte is kept, four bytes of user id are added and the publish fields follow, so a
    // 20-byte publish body becomes a 24-byte media body.
    out.resize(1 + 4 + publishBody.size() - 1);
    out[0] = static_cast<uint8_t>(MediaPacketType::kMedia);
    PutU32(&out[1], userId);
    // Copies everything after the publish type byte to offset 5, just after the user id.
    std::copy(publishBody.begin() + 1, publishBody.end(), out.begin() + 5);
}

}  // namespace platform::net
