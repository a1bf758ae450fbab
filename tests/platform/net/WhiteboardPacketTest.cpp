/*
 * Checks the whiteboard packet codec. Each packet type is encoded to a body whose first byte is
 * its type and whose length is fixed by the fields it carries, then decoded back to the same
 * fields. A draw body is spelled out byte by byte to pin big-endian fields and signed four-byte
 * coordinates. Truncated, padded and self-contradicting bodies must be refused with a non-empty
 * reason. Stroke limits are judged apart by CheckWhiteboardStroke, so a stroke that breaks them
 * still makes the round trip through the wire.
 */
#include "platform/net/WhiteboardPacket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::net {
namespace {

using Type = WhiteboardPacketType;

// A line whose first and last points sit at the ends of the signed 16-bit range, so the round trip
// shows both extremes survive; its three points take 3 * 8 bytes in a draw body.
WhiteboardStroke Line() {
    WhiteboardStroke s;
    s.kind = kWhiteboardLine;
    s.argb = 0xFFFF0000;
    s.width = 3;
    s.points = {{-32768, 0}, {1280, 720}, {32767, -5}};
    return s;
}

// A text stroke carries one point; the bounds check refuses a text with none.
WhiteboardStroke Text(std::string text) {
    WhiteboardStroke s;
    s.kind = kWhiteboardText;
    s.width = 24;
    s.points = {{10, 40}};
    s.text = std::move(text);
    return s;
}

WhiteboardPacket Packet(Type type) {
    WhiteboardPacket p;
    p.type = type;
    return p;
}

// One packet of each type with every field it carries set, and the body length it must have.
std::vector<std::pair<WhiteboardPacket, std::size_t>> OneOfEach() {
    std::vector<std::pair<WhiteboardPacket, std::size_t>> all;
    WhiteboardPacket login = Packet(Type::kLogin);
    login.roomId = 0x01020304;
    login.userId = 0xA1B2C3D4;
    login.kind = kWhiteboardParticipant;
    // Each credential byte differs from the others, so a swapped or shifted byte in the 16-byte
    // block changes the decoded array.
    for (std::size_t i = 0; i < login.credential.size(); ++i) {
        login.credential[i] = static_cast<uint8_t>(0xF0 + i);
    }
    all.emplace_back(login, 1 + 4 + 4 + 1 + 16);
    WhiteboardPacket answer = Packet(Type::kLoginAnswer);
    answer.status = WhiteboardStatus::kBadCredential;
    all.emplace_back(answer, 3);
    WhiteboardPacket add = Packet(Type::kAddPage);
    add.request = 0xDEADBEEF;
    all.emplace_back(add, 5);
    WhiteboardPacket page = Packet(Type::kPage);
    page.pageId = 7;
    page.index = 3;
    page.userId = 1002;
    all.emplace_back(page, 13);
    WhiteboardPacket draw = Packet(Type::kDraw);
    draw.request = 9;
    draw.pageId = 1;
    draw.stroke = Line();
    // A draw body holds type, request and page id (1 + 8), then the stroke as kind, argb, width,
    // point count, eight bytes per point and a two-byte text length: 44 bytes here with no text.
    all.emplace_back(draw, 1 + 8 + 1 + 4 + 2 + 2 + 3 * 8 + 2);
    WhiteboardPacket stroke = Packet(Type::kStroke);
    stroke.strokeId = 0xFFFFFFFF;
    stroke.pageId = 2;
    stroke.userId = 1001;
    stroke.stroke = Text("h\xC3\xA9llo");
    // A stroke body has three 32-bit ids in place of request and page; the text adds its six UTF-8
    // bytes after the length, 38 bytes in all.
    all.emplace_back(stroke, 1 + 12 + 1 + 4 + 2 + 2 + 8 + 2 + 6);
    WhiteboardPacket clear = Packet(Type::kClearPage);
    clear.request = 4;
    clear.pageId = 2;
    all.emplace_back(clear, 9);
    WhiteboardPacket cleared = Packet(Type::kCleared);
    cleared.pageId = 2;
    cleared.userId = 1003;
    all.emplace_back(cleared, 9);
    WhiteboardPacket refused = Packet(Type::kRefused);
    refused.request = 12;
    refused.status = WhiteboardStatus::kTooManyPages;
    // Refused carries the request and a two-byte status: 1 + 4 + 2.
    all.emplace_back(refused, 7);
    all.emplace_back(Packet(Type::kSynced), 1);
    return all;
}

// Compares every field whatever the type, so a field the encoder skips or the decoder fills from
// the wrong bytes fails here; fields a type does not carry stay default on both sides.
void ExpectSame(const WhiteboardPacket& a, const WhiteboardPacket& b) {
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.roomId, b.roomId);
    EXPECT_EQ(a.userId, b.userId);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.credential, b.credential);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.request, b.request);
    EXPECT_EQ(a.pageId, b.pageId);
    EXPECT_EQ(a.index, b.index);
    EXPECT_EQ(a.strokeId, b.strokeId);
    EXPECT_EQ(a.stroke, b.stroke);
}

TEST(WhiteboardPacketTest, EveryTypeKeepsItsFieldsThroughTheWireAtItsLength) {
    for (const auto& [packet, size] : OneOfEach()) {
        SCOPED_TRACE(WhiteboardPacketTypeName(packet.type));
        const std::vector<uint8_t> body = EncodeWhiteboardPacket(packet);
        EXPECT_EQ(body.size(), size);
        EXPECT_EQ(body[0], static_cast<uint8_t>(packet.type));
        std::string error;
        const auto decoded = DecodeWhiteboardPacket(body, error);
        ASSERT_TRUE(decoded) << error;
        ExpectSame(*decoded, packet);
    }
}

TEST(WhiteboardPacketTest, FieldsAreBigEndianAndCoordinatesSigned) {
    WhiteboardPacket draw = Packet(Type::kDraw);
    draw.request = 0x01020304;
    draw.pageId = 0x0A0B0C0D;
    draw.stroke.kind = kWhiteboardRectangle;
    draw.stroke.argb = 0x80112233;
    draw.stroke.width = 0x0102;
    draw.stroke.points = {{-1, 2}};
    // Type 5 (draw), request and page id high byte first, kind 2, argb, width 0x0102, a count of
    // one point, x = -1 as four 0xFF bytes, y = 2, and a zero text length.
    const std::vector<uint8_t> expected = {5,    1,    2,    3,    4, 0x0A, 0x0B, 0x0C, 0x0D, 2,
                                           0x80, 0x11, 0x22, 0x33, 1, 2,    0,    1,    0xFF, 0xFF,
                                           0xFF, 0xFF, 0,    0,    0, 2,    0,    0};
    EXPECT_EQ(EncodeWhiteboardPacket(draw), expected);
}

// Every body cut short or made longer, and every count that the body does not back, is
// malformed; none is read past its end (the sanitizers watch).
TEST(WhiteboardPacketTest, BodiesThatDoNotMatchTheirFieldsAreRefusedWithAReason) {
    for (const auto& [packet, size] : OneOfEach()) {
        SCOPED_TRACE(WhiteboardPacketTypeName(packet.type));
        const std::vector<uint8_t> body = EncodeWhiteboardPacket(packet);
        // Every prefix, from the empty body up to one byte short, must fail and say why.
        for (std::size_t cut = 0; cut < body.size(); ++cut) {
            std::string error;
            const std::vector<uint8_t> shorter(body.begin(), body.begin() + cut);
            EXPECT_FALSE(DecodeWhiteboardPacket(shorter, error)) << cut;
            EXPECT_FALSE(error.empty());
        }
        // One trailing byte is also refused, so the decoder must use up the whole body.
        std::vector<uint8_t> longer = body;
        longer.push_back(0);
        std::string error;
        EXPECT_FALSE(DecodeWhiteboardPacket(longer, error));
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
    };
    // The two count cases pass every fixed field, so only the claimed count set against the
    // remaining bytes can refuse them.
    const std::vector<Case> cases = {
        {"an unknown type", {11}},
        {"type zero", {0}},
        // A draw claiming 65535 points with the bytes for none.
        {"points the body lacks", {5, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 2, 0xFF, 0xFF}},
        // A text of 1025 bytes claimed with one there.
        {"text the body lacks",
         {5, 0, 0, 0, 1, 0, 0, 0, 1, 4, 0, 0, 0, 0, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 4, 1, 65}},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(DecodeWhiteboardPacket(c.body, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(WhiteboardPacketTest, StrokeBoundsAreCheckedApartFromTheLayout) {
    // Copies a stroke, applies one change and returns the copy, so each case differs from Line()
    // or Text() in a single field.
    auto with = [](WhiteboardStroke s, auto change) {
        change(s);
        return s;
    };
    struct Case {
        const char* what;
        WhiteboardStroke stroke;
        bool good;
    };
    // The limits these cases pin: width 1 to 256, 1 to 4096 points with a line or ellipse needing
    // more than one, coordinates within -32768..32767, and text only on a text stroke, 1 to 1024
    // bytes of UTF-8 without NUL.
    const std::vector<Case> cases = {
        {"a line", Line(), true},
        {"a text", Text("hello"), true},
        {"a rectangle", with(Line(), [](auto& s) { s.kind = kWhiteboardRectangle; }), true},
        {"the widest line", with(Line(), [](auto& s) { s.width = 256; }), true},
        {"the most points", with(Line(), [](auto& s) { s.points.resize(4096); }), true},
        {"the longest text", Text(std::string(1024, 'x')), true},
        {"kind 0", with(Line(), [](auto& s) { s.kind = 0; }), false},
        {"kind 5", with(Line(), [](auto& s) { s.kind = 5; }), false},
        {"width 0", with(Line(), [](auto& s) { s.width = 0; }), false},
        {"width 257", with(Line(), [](auto& s) { s.width = 257; }), false},
        {"a line of one point", with(Line(), [](auto& s) { s.points.resize(1); }), false},
        {"an ellipse of one point",
         with(Line(), [](auto& s) { s.kind = kWhiteboardEllipse, s.points.resize(1); }), false},
        {"no points", with(Text("a"), [](auto& s) { s.points.clear(); }), false},
        {"too many points", with(Line(), [](auto& s) { s.points.resize(4097); }), false},
        {"x beyond the range", with(Line(), [](auto& s) { s.points[1].x = 32768; }), false},
        {"y below the range", with(Line(), [](auto& s) { s.points[1].y = -32769; }), false},
        {"a line with text", with(Line(), [](auto& s) { s.text = "x"; }), false},
        {"an empty text", Text(""), false},
        {"too long a text", Text(std::string(1025, 'x')), false},
        {"text that is not UTF-8", Text("a\xC3"), false},
        {"text with a NUL", Text(std::string("a\0b", 3)), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckWhiteboardStroke(c.stroke), c.good) << c.what;
        // A stroke out of bounds still travels as its fields say; judging it is the check's.
        WhiteboardPacket draw = Packet(Type::kDraw);
        draw.stroke = c.stroke;
        std::string error;
        // Coordinates travel in four bytes and widths, counts and text lengths in two, so each
        // out-of-range value here still fits the layout and must decode unchanged.
        const auto decoded = DecodeWhiteboardPacket(EncodeWhiteboardPacket(draw), error);
        ASSERT_TRUE(decoded) << c.what << ": " << error;
        EXPECT_EQ(decoded->stroke, c.stroke) << c.what;
    }
}

}  // namespace
}  // namespace platform::net
