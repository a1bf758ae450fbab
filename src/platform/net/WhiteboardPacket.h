#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/net/MediaPacket.h"

namespace platform::net {

// The packets of a whiteboard session (the whiteboard server and its clients). Each is the body
// of one transport packet; its first byte is the type, integers are big-endian, a text is a u16
// byte length and that many UTF-8 bytes. The README's "Whiteboard server" section lists every
// type with its fields and who sends it.
enum class WhiteboardPacketType : uint8_t {
    kLogin = 1,        // client: room u32, user u32, kind u8, credential 16 bytes
    kLoginAnswer = 2,  // server: status u16 (0: the board follows, then kSynced)
    kAddPage = 3,      // client: request u32
    kPage = 4,         // server: page u32, index u32, creator u32
    kDraw = 5,         // client: request u32, page u32, then the stroke
    kStroke = 6,       // server: stroke u32, page u32, author u32, then the stroke
    kClearPage = 7,    // client: request u32, page u32
    kCleared = 8,      // server: page u32, by user u32
    kRefused = 9,      // server: request u32, status u16
    kSynced = 10,      // server: nothing more
};

enum class WhiteboardStatus : uint16_t {
    kDone = 0,
    kNotInRoom = 1,        // not in the room now, or no such room
    kBadCredential = 2,    // not the credential of the user's meeting login for this server
    kAlreadyLoggedIn = 3,  // a second login on one session
    kBadKind = 4,          // only participants (kind 2) log in
    kNoSuchPage = 5,
    kTooManyPages = 6,
    kBoardFull = 7,  // too many strokes on the page, or too many bytes of strokes in the room
    kBadStroke = 8,  // kind, width, point count, coordinates or text out of bounds
};

// A participant of the meeting: the only kind of login the server takes.
inline constexpr uint8_t kWhiteboardParticipant = 2;

// Stroke kinds, as the whiteboard component names them.
inline constexpr uint8_t kWhiteboardLine = 1;
inline constexpr uint8_t kWhiteboardRectangle = 2;
inline constexpr uint8_t kWhiteboardEllipse = 3;
inline constexpr uint8_t kWhiteboardText = 4;

// The bounds of a stroke and of a room's board.
inline constexpr uint16_t kWhiteboardMinWidth = 1;
inline constexpr uint16_t kWhiteboardMaxWidth = 256;
inline constexpr std::size_t kWhiteboardMaxPoints = 4096;
inline constexpr std::size_t kWhiteboardMaxTextBytes = 1024;
inline constexpr int32_t kWhiteboardMinCoordinate = -32768;
inline constexpr int32_t kWhiteboardMaxCoordinate = 32767;
inline constexpr std::size_t kWhiteboardMaxPages = 100;
inline constexpr std::size_t kWhiteboardMaxStrokesPerPage = 20000;
inline constexpr std::size_t kWhiteboardMaxBoardBytes = 16u << 20;  // of STROKE bodies

struct WhiteboardPoint {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const WhiteboardPoint&, const WhiteboardPoint&) = default;
};

// What DRAW asks for and STROKE tells, from the kind on.
struct WhiteboardStroke {
    uint8_t kind = kWhiteboardLine;
    uint32_t argb = 0xFF000000;
    uint16_t width = 2;
    std::vector<WhiteboardPoint> points;
    std::string text;  // UTF-8; kind kWhiteboardText only
    friend bool operator==(const WhiteboardStroke&, const WhiteboardStroke&) = default;
};

// One decoded packet. Which fields a type uses is written beside WhiteboardPacketType; the
// others stay at their defaults.
struct WhiteboardPacket {
    WhiteboardPacketType type = WhiteboardPacketType::kSynced;
    uint32_t roomId = 0;
    uint32_t userId = 0;  // the login's user, a page's creator, a stroke's author, a clear's user
    uint8_t kind = 0;     // the login's kind
    MediaCredential credential{};
    WhiteboardStatus status = WhiteboardStatus::kDone;
    uint32_t request = 0;
    uint32_t pageId = 0;
    uint32_t index = 0;  // a page's position
    uint32_t strokeId = 0;
    WhiteboardStroke stroke;
};

std::vector<uint8_t> EncodeWhiteboardPacket(const WhiteboardPacket& packet);
// The packet in `body`, or none (with a one-line reason in `error`) for an empty body, an
// unknown type, or a length that does not match the fields (a point count or a text length the
// body does not hold). Nothing past the body is ever read, and nothing is made for a count the
// body does not back. The values of a stroke are not judged here: CheckWhiteboardStroke does
// that (a server answers such a stroke with kBadStroke).
std::optional<WhiteboardPacket> DecodeWhiteboardPacket(std::span<const uint8_t> body,
                                                       std::string& error);
// Whether a stroke keeps the protocol's bounds: its kind, width, point count (two or more for
// lines and shapes), coordinates and text (UTF-8, only for text strokes, 1 to 1024 bytes).
bool CheckWhiteboardStroke(const WhiteboardStroke& stroke);

const char* WhiteboardPacketTypeName(WhiteboardPacketType type);

}  // namespace platform::net
