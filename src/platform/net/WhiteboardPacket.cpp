/*
 * Encodes and decodes whiteboard packet bodies: a type byte, then the type's fields in big-endian
 * order, with strokes written by PutStroke and read back by GetStroke. Decoding checks the type
 * byte and reads fields through a Cursor that stays failed after any short read. A body whose
 * fields do not use up every byte is refused. CheckWhiteboardStroke checks a stroke's values
 * (kind, width, point count and range, text) and is separate from decoding, which checks only
 * lengths. WhiteboardPacketTypeName supplies the names used in decode errors.
 */
#include "platform/net/WhiteboardPacket.h"

#include <algorithm>

#include "base/TextConv.h"
#include "platform/net/Handshake.h"

namespace platform::net {
namespace {

using Type = WhiteboardPacketType;

// Appends big-endian fields.
void Put8(std::vector<uint8_t>& out, uint8_t v) {
    out.push_back(v);
}
// Grows the vector first, then writes the value in place at the old end; Put32 does the same with
// four bytes.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    const std::size_t at = out.size();
    out.resize(at + 2);
    PutU16(&out[at], v);
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    const std::size_t at = out.size();
    out.resize(at + 4);
    PutU32(&out[at], v);
}

// Reads fields front to back; every read checks that the body still holds it, and a failed
// read leaves the cursor failed for good.
class Cursor {
public:
    explicit Cursor(std::span<const uint8_t> body) : body_(body) {}

    bool Ok() const { return ok_; }
    bool AtEnd() const { return ok_ && pos_ == body_.size(); }
    // Answers 0 once the cursor has failed. GetStroke's count check always needs at least 2 bytes,
    // so a stroke whose header reads failed is refused there.
    std::size_t Left() const { return ok_ ? body_.size() - pos_ : 0; }

    // A read past the end answers 0, or an empty span, instead of touching memory. Callers read
    // all fields first and test Ok or AtEnd afterwards.
    uint8_t Get8() { return Take(1) ? body_[pos_ - 1] : 0; }
    uint16_t Get16() { return Take(2) ? GetU16(&body_[pos_ - 2]) : 0; }
    uint32_t Get32() { return Take(4) ? GetU32(&body_[pos_ - 4]) : 0; }
    std::span<const uint8_t> GetBytes(std::size_t n) {
        return Take(n) ? body_.subspan(pos_ - n, n) : std::span<const uint8_t>{};
    }

private:
    bool Take(std::size_t n) {
        // Compares against the bytes left rather than pos_ + n, so a huge n cannot overflow the
        // sum. pos_ never passes body_.size(), so the subtraction cannot wrap.
        if (!ok_ || body_.size() - pos_ < n) {
            ok_ = false;
            return false;
        }
        pos_ += n;
        return true;
    }

    std::span<const uint8_t> body_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

void PutStroke(std::vector<uint8_t>& out, const WhiteboardStroke& s) {
    // The counts are written as u16, so points and text past 65535 are not written: 70000 points
    // encode as 65535.
    const std::size_t points = std::min(s.points.size(), std::size_t{0xFFFF});
    const std::size_t text = std::min(s.text.size(), std::size_t{0xFFFF});
    // Size of one stroke: kind 1, colour 4, width 2, count 2, 8 per point, text length 2, then the
    // text. For example, 3 points and no text take 27 bytes.
    out.reserve(out.size() + 1 + 4 + 2 + 2 + points * 8 + 2 + text);
    Put8(out, s.kind);
    Put32(out, s.argb);
    Put16(out, s.width);
    Put16(out, static_cast<uint16_t>(points));
    for (std::size_t i = 0; i < points; ++i) {
        // Coordinates go out as their unsigned bit pattern, and GetStroke casts them back, so
        // negative values survive the round trip.
        Put32(out, static_cast<uint32_t>(s.points[i].x));
        Put32(out, static_cast<uint32_t>(s.points[i].y));
    }
    Put16(out, static_cast<uint16_t>(text));
    out.insert(out.end(), s.text.begin(), s.text.begin() + static_cast<std::ptrdiff_t>(text));
}

bool GetStroke(Cursor& in, WhiteboardStroke& s, std::string& error) {
    s.kind = in.Get8();
    s.argb = in.Get32();
    s.width = in.Get16();
    // The count is at most 65535, so count * 8 + 2 tops out at 524282 and cannot overflow.
    const std::size_t count = in.Get16();
    // The count must be backed by the body before anything is made for it.
    if (in.Left() < count * 8 + 2) {
        error = "stroke shorter than its " + std::to_string(count) + " points";
        return false;
    }
    s.points.resize(count);
    for (WhiteboardPoint& p : s.points) {
        p.x = static_cast<int32_t>(in.Get32());
        p.y = static_cast<int32_t>(in.Get32());
    }
    const std::size_t textLength = in.Get16();
    const std::span<const uint8_t> text = in.GetBytes(textLength);
    // Covers both a failed read of the text length and a text longer than what is left.
    if (!in.Ok()) {
        error = "stroke shorter than its " + std::to_string(textLength) + " bytes of text";
        return false;
    }
    s.text.assign(text.begin(), text.end());
    return true;
}

bool KnownType(uint8_t type) {
    // Any byte from kLogin through kSynced is accepted as a type, so the decoder's switch must
    // handle every value in this range.
    return type >= static_cast<uint8_t>(Type::kLogin) &&
           type <= static_cast<uint8_t>(Type::kSynced);
}

bool InCanvasRange(const WhiteboardPoint& p) {
    // Both bounds are inclusive, and each axis is checked on its own.
    const auto in = [](int32_t v) {
        return v >= kWhiteboardMinCoordinate && v <= kWhiteboardMaxCoordinate;
    };
    return in(p.x) && in(p.y);
}

bool ValidText(const std::string& text) {
    // Refuses a NUL byte, and any text that comes back different after converting from UTF-8 and
    // back again.
    return text.find('\0') == std::string::npos &&
           WBASELIB::ToUtf8(WBASELIB::FromUtf8(text)) == text;
}

}  // namespace

const char* WhiteboardPacketTypeName(WhiteboardPacketType type) {
    switch (type) {
        case Type::kLogin:
            return "login";
        case Type::kLoginAnswer:
            return "login answer";
        case Type::kAddPage:
            return "add page";
        case Type::kPage:
            return "page";
        case Type::kDraw:
            return "draw";
        case Type::kStroke:
            return "stroke";
        case Type::kClearPage:
            return "clear page";
        case Type::kCleared:
            return "cleared";
        case Type::kRefused:
            return "refusal";
        case Type::kSynced:
            return "synced";
    }
    // Reached only for a value that matches no enumerator, since the switch has no default.
    return "unknown packet";
}

// Only the fields listed for the type are written; the others in the packet are ignored. A synced
// packet is the type byte alone.
std::vector<uint8_t> EncodeWhiteboardPacket(const WhiteboardPacket& p) {
    std::vector<uint8_t> out;
    Put8(out, static_cast<uint8_t>(p.type));
    switch (p.type) {
        case Type::kLogin:
            Put32(out, p.roomId);
            Put32(out, p.userId);
            Put8(out, p.kind);
            // The credential goes out raw, with no length field, so both sides depend on its fixed
            // size.
            out.insert(out.end(), p.credential.begin(), p.credential.end());
            break;
        case Type::kLoginAnswer:
            Put16(out, static_cast<uint16_t>(p.status));
            break;
        case Type::kAddPage:
            Put32(out, p.request);
            break;
        case Type::kPage:
            Put32(out, p.pageId);
            Put32(out, p.index);
            Put32(out, p.userId);
            break;
        case Type::kDraw:
            Put32(out, p.request);
            Put32(out, p.pageId);
            PutStroke(out, p.stroke);
            break;
        case Type::kStroke:
            Put32(out, p.strokeId);
            Put32(out, p.pageId);
            Put32(out, p.userId);
            PutStroke(out, p.stroke);
            break;
        case Type::kClearPage:
            Put32(out, p.request);
            Put32(out, p.pageId);
            break;
        case Type::kCleared:
            Put32(out, p.pageId);
            Put32(out, p.userId);
            break;
        case Type::kRefused:
            Put32(out, p.request);
            Put16(out, static_cast<uint16_t>(p.status));
            break;
        case Type::kSynced:
            break;
    }
    return out;
}

std::optional<WhiteboardPacket> DecodeWhiteboardPacket(std::span<const uint8_t> body,
                                                       std::string& error) {
    if (body.empty()) {
        error = "empty whiteboard packet";
        return std::nullopt;
    }
    if (!KnownType(body[0])) {
        error = "unknown whiteboard packet type " + std::to_string(body[0]);
        return std::nullopt;
    }
    WhiteboardPacket p;
    p.type = static_cast<Type>(body[0]);
    Cursor in(body.subspan(1));
    switch (p.type) {
        case Type::kLogin: {
            p.roomId = in.Get32();
            p.userId = in.Get32();
            p.kind = in.Get8();
            // A short credential makes the cursor fail. The copy is then skipped, and the AtEnd
            // test below refuses the packet.
            const std::span<const uint8_t> credential = in.GetBytes(p.credential.size());
            if (credential.size() == p.credential.size()) {
                std::copy(credential.begin(), credential.end(), p.credential.begin());
            }
            break;
        }
        case Type::kLoginAnswer:
            // Any 16-bit status is taken as it is: the value is cast without a range check.
            p.status = static_cast<WhiteboardStatus>(in.Get16());
            break;
        case Type::kAddPage:
            p.request = in.Get32();
            break;
        case Type::kPage:
            p.pageId = in.Get32();
            p.index = in.Get32();
            p.userId = in.Get32();
            break;
        case Type::kDraw:
            p.request = in.Get32();
            p.pageId = in.Get32();
            // GetStroke has already written its own reason into error.
            if (!GetStroke(in, p.stroke, error)) {
                return std::nullopt;
            }
            break;
        case Type::kStroke:
            p.strokeId = in.Get32();
            p.pageId = in.Get32();
            p.userId = in.Get32();
            if (!GetStroke(in, p.stroke, error)) {
                return std::nullopt;
            }
            break;
        case Type::kClearPage:
            p.request = in.Get32();
            p.pageId = in.Get32();
            break;
        case Type::kCleared:
            p.pageId = in.Get32();
            p.userId = in.Get32();
            break;
        case Type::kRefused:
            p.request = in.Get32();
            p.status = static_cast<WhiteboardStatus>(in.Get16());
            break;
        case Type::kSynced:
            break;
    }
    // Catches both a failed read (a short body) and leftover bytes. A login, for example, must be
    // exactly 10 bytes plus the credential.
    if (!in.AtEnd()) {
        error = std::string(WhiteboardPacketTypeName(p.type)) + " of " +
                std::to_string(body.size()) + " bytes does not match its fields";
        return std::nullopt;
    }
    return p;
}

bool CheckWhiteboardStroke(const WhiteboardStroke& s) {
    if (s.kind < kWhiteboardLine || s.kind > kWhiteboardText) {
        return false;
    }
    if (s.width < kWhiteboardMinWidth || s.width > kWhiteboardMaxWidth) {
        return false;
    }
    // A text stroke needs one anchor point; a line or shape needs at least two.
    const std::size_t fewest = s.kind == kWhiteboardText ? 1 : 2;
    if (s.points.size() < fewest || s.points.size() > kWhiteboardMaxPoints ||
        !std::all_of(s.points.begin(), s.points.end(), InCanvasRange)) {
        return false;
    }
    if (s.kind != kWhiteboardText) {
        // Strokes other than text must carry no text at all.
        return s.text.empty();
    }
    return !s.text.empty() && s.text.size() <= kWhiteboardMaxTextBytes && ValidText(s.text);
}

}  // namespace platform::net
