/*
 * Turns file-session packets into byte bodies and back, and checks texts and entry names.
 * EncodeFilePacket writes the type byte and then WriteFields lays out the type's fields through
 * Writer. DecodeFilePacket checks the type byte, then ReadFields pulls the same fields in the same
 * order through Reader and refuses a body with bytes left over. Reader keeps one failure flag and
 * the first reason for the whole decode, so the field readers can run without checking each read.
 * Text checks rely on IsValidUtf8, which IsValidFileName also uses.
 */
#include "platform/net/FilePacket.h"

#include <algorithm>

#include "platform/net/BigEndian.h"

namespace platform::net {
namespace {

// The largest length a u16 text prefix can hold; Writer::Text cuts longer texts to it and
// Reader::Text uses it as the default limit.
constexpr std::size_t kMaxText = 65535;

// Appends big-endian fields, texts and entries to a body.
class Writer : public BigEndianWriter {
public:
    explicit Writer(std::vector<uint8_t>& out) : BigEndianWriter(out) {}
    void Text(std::string_view text) {
        // A text of 70000 bytes is written as 65535 bytes with prefix 0xFFFF, so the prefix always
        // matches the bytes that follow.
        const std::size_t length = std::min(text.size(), kMaxText);
        U16(static_cast<uint16_t>(length));
        Bytes(std::span(reinterpret_cast<const uint8_t*>(text.data()), length));
    }
    // Field order here must match Reader::Entry: id, parent id, type, owner, size, modified time,
    // name.
    void Entry(const FileEntry& e) {
        Text(e.id);
        Text(e.parentId);
        U8(e.type);
        U32(e.ownerId);
        U64(e.size);
        U64(static_cast<uint64_t>(e.modifiedMs));
        Text(e.name);
    }
};

// Reads big-endian fields; a read past the end fails the reader (and answers zeros), so a
// decoder checks Ok() once after reading every field.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> body) : body_(body) {}

    bool Ok() const { return ok_; }
    // False on a failed reader as well, so a failed decode is never taken as complete.
    bool AtEnd() const { return ok_ && pos_ == body_.size(); }
    std::string& Error() { return error_; }

    uint8_t U8() { return Take(1) ? body_[pos_ - 1] : 0; }
    // The high byte is read in its own statement so the two reads happen in order; inside one
    // expression their order would be unspecified.
    uint16_t U16() {
        const uint16_t high = U8();
        return static_cast<uint16_t>((high << 8) | U8());
    }
    uint32_t U32() {
        const uint32_t high = U16();
        return (high << 16) | U16();
    }
    uint64_t U64() {
        const uint64_t high = U32();
        return (high << 32) | U32();
    }
    // Takes the bytes first and only then checks the limit and UTF-8, so an over-long or bad text
    // still moves past its bytes and leaves the first reason recorded.
    std::string Text(std::size_t maxBytes = kMaxText) {
        const std::size_t length = U16();
        if (!Take(length)) {
            return {};
        }
        std::string text(reinterpret_cast<const char*>(body_.data()) + pos_ - length, length);
        if (length > maxBytes) {
            Fail("an id longer than its limit");
        } else if (!IsValidUtf8(text)) {
            Fail("a text that is not UTF-8");
        }
        return text;
    }
    // Ids are capped at kMaxFileIdBytes (64) instead of the 65535 that other texts may use.
    std::string Id() { return Text(kMaxFileIdBytes); }
    // Consumes the whole remainder, so AtEnd holds afterwards; the span points into the decoded
    // body.
    std::span<const uint8_t> Rest() {
        if (!ok_) {
            return {};
        }
        std::span<const uint8_t> rest = body_.subspan(pos_);
        pos_ = body_.size();
        return rest;
    }
    template <std::size_t N>
    void Bytes(std::array<uint8_t, N>& out) {
        if (Take(N)) {
            std::copy_n(body_.begin() + static_cast<std::ptrdiff_t>(pos_ - N), N, out.begin());
        }
    }
    // Every field is read before the type is checked, so a body cut short records "shorter than
    // its fields" ahead of any type complaint.
    FileEntry Entry() {
        FileEntry e;
        e.id = Id();
        e.parentId = Id();
        e.type = U8();
        e.ownerId = U32();
        e.size = U64();
        e.modifiedMs = static_cast<int64_t>(U64());
        e.name = Text();
        if (e.type != kFileEntryFile && e.type != kFileEntryFolder &&
            e.type != kFileEntryDocument) {
            Fail("an entry type outside 0, 1 and 4");
        }
        return e;
    }
    // Only the first reason is kept; later failures only keep ok_ false.
    void Fail(const char* why) {
        if (ok_) {
            error_ = why;
        }
        ok_ = false;
    }

private:
    bool Take(std::size_t n) {
        // Compares the bytes left with n instead of computing pos_ + n, which cannot wrap because
        // pos_ never passes body_.size().
        if (!ok_ || body_.size() - pos_ < n) {
            Fail("shorter than its fields");
            return false;
        }
        pos_ += n;
        return true;
    }

    std::span<const uint8_t> body_;
    std::size_t pos_ = 0;
    bool ok_ = true;
    std::string error_;
};

// kLogin and kLoginAnswer carry no request, and kEvent skips it; every other type writes the
// request right after the type byte.
void WriteFields(Writer& w, const FilePacket& p) {
    using T = FilePacketType;
    switch (p.type) {
        case T::kLogin:
            w.U32(p.roomId);
            w.U32(p.userId);
            w.Bytes(p.credential);
            return;
        case T::kLoginAnswer:
            w.U16(static_cast<uint16_t>(p.status));
            w.U8(p.userRight);
            w.U8(p.saveAllowed);
            w.U64(p.fileLimit);
            w.U64(p.roomQuota);
            w.U64(p.roomUsed);
            return;
        default:
            break;
    }
    if (p.type != T::kEvent) {
        w.U32(p.request);
    }
    switch (p.type) {
        case T::kListAnswer:
            w.U32(static_cast<uint32_t>(p.entries.size()));
            for (const FileEntry& e : p.entries) {
                w.Entry(e);
            }
            return;
        case T::kMkdir:
            w.Text(p.parentId);
            w.Text(p.name);
            return;
        case T::kRename:
            w.Text(p.id);
            w.Text(p.name);
            return;
        case T::kDelete:
            w.Text(p.id);
            return;
        case T::kMove:
            w.Text(p.id);
            w.Text(p.parentId);
            return;
        case T::kResult:
            w.U16(static_cast<uint16_t>(p.status));
            // The flag byte tells ReadResult whether an entry follows; 1 means present, 0 absent.
            w.U8(p.entry ? 1 : 0);
            if (p.entry) {
                w.Entry(*p.entry);
            }
            return;
        case T::kUploadBegin: {
            w.Text(p.parentId);
            w.Text(p.name);
            w.U64(p.size);
            // Capped so the count fits the u16 prefix; ids past the 65535th are not written.
            const std::size_t count = std::min<std::size_t>(p.audience.size(), 65535);
            w.U16(static_cast<uint16_t>(count));
            for (std::size_t i = 0; i < count; ++i) {
                w.U32(p.audience[i]);
            }
            return;
        }
        case T::kUploadData:
            w.Bytes(p.data);
            return;
        case T::kUploadAck:
            w.U64(p.size);
            return;
        case T::kDownload:
            w.Text(p.id);
            w.U64(p.offset);
            w.U32(p.length);
            return;
        case T::kDownloadData:
            w.U64(p.offset);
            w.Bytes(p.data);
            return;
        case T::kEvent:
            w.U8(static_cast<uint8_t>(p.eventKind));
            // A kEvent without an entry still writes one: a default entry with empty ids, type
            // file and zero numbers.
            w.Entry(p.entry.value_or(FileEntry{}));
            return;
        default:  // kList, kUploadEnd, kCancel: the request only
            return;
    }
}

// Accepts 1 to 262144 bytes; zero is outside.
bool ChunkFits(std::size_t size) {
    return size >= 1 && size <= kMaxFileChunk;
}

void ReadListAnswer(Reader& r, FilePacket& p) {
    const uint32_t count = r.U32();
    // The loop stops at the first failed read, so a count of 4000000000 in a ten-byte body ends
    // after one entry, not after four billion pushes.
    for (uint32_t i = 0; i < count && r.Ok(); ++i) {
        p.entries.push_back(r.Entry());
    }
}

void ReadResult(Reader& r, FilePacket& p) {
    p.status = static_cast<FileStatus>(r.U16());
    const uint8_t flag = r.U8();
    // Any value above 1 is refused; 1 reads an entry and 0 leaves p.entry empty.
    if (flag > 1) {
        r.Fail("a result flag other than 0 or 1");
    } else if (flag == 1) {
        p.entry = r.Entry();
    }
}

void ReadUploadBegin(Reader& r, FilePacket& p) {
    p.parentId = r.Id();
    p.name = r.Text();
    p.size = r.U64();
    const uint16_t count = r.U16();
    // As in ReadListAnswer, a large audience count cannot run on past the end of the body.
    for (uint16_t i = 0; i < count && r.Ok(); ++i) {
        p.audience.push_back(r.U32());
    }
}

void ReadEvent(Reader& r, FilePacket& p) {
    const uint8_t kind = r.U8();
    // The range 1 to 4 is the values of FileEventKind; the kind is still stored and the entry
    // read, and the decode fails later through Ok().
    if (kind < 1 || kind > 4) {
        r.Fail("an event kind outside 1 to 4");
    }
    p.eventKind = static_cast<FileEventKind>(kind);
    p.entry = r.Entry();
}

// Mirrors WriteFields case for case; a change to one layout needs the same change in the other.
void ReadFields(Reader& r, FilePacket& p) {
    using T = FilePacketType;
    switch (p.type) {
        case T::kLogin:
            p.roomId = r.U32();
            p.userId = r.U32();
            r.Bytes(p.credential);
            return;
        case T::kLoginAnswer:
            p.status = static_cast<FileStatus>(r.U16());
            p.userRight = r.U8();
            p.saveAllowed = r.U8();
            p.fileLimit = r.U64();
            p.roomQuota = r.U64();
            p.roomUsed = r.U64();
            return;
        case T::kEvent:
            ReadEvent(r, p);
            return;
        default:
            break;
    }
    p.request = r.U32();
    switch (p.type) {
        case T::kListAnswer:
            ReadListAnswer(r, p);
            return;
        case T::kMkdir:
            p.parentId = r.Id();
            p.name = r.Text();
            return;
        case T::kRename:
            p.id = r.Id();
            p.name = r.Text();
            return;
        case T::kDelete:
            p.id = r.Id();
            return;
        case T::kMove:
            p.id = r.Id();
            p.parentId = r.Id();
            return;
        case T::kResult:
            ReadResult(r, p);
            return;
        case T::kUploadBegin:
            ReadUploadBegin(r, p);
            return;
        case T::kUploadData:
            p.data = r.Rest();
            // The size check runs only on a good reader, since Rest answers an empty span after a
            // failure and would replace the earlier reason.
            if (r.Ok() && !ChunkFits(p.data.size())) {
                r.Fail("a chunk outside 1 to 256 KiB");
            }
            return;
        case T::kUploadAck:
            p.size = r.U64();
            return;
        case T::kDownload:
            p.id = r.Id();
            p.offset = r.U64();
            p.length = r.U32();
            // A download length of 0 or of 262145 or more is refused.
            if (r.Ok() && !ChunkFits(p.length)) {
                r.Fail("a download length outside 1 to 256 KiB");
            }
            return;
        case T::kDownloadData:
            p.offset = r.U64();
            p.data = r.Rest();
            // Only an upper bound is checked here; Rest answers an empty span on a failed reader,
            // so an earlier failure keeps its reason.
            if (p.data.size() > kMaxFileChunk) {
                r.Fail("a chunk longer than 256 KiB");
            }
            return;
        default:  // kList, kUploadEnd, kCancel: the request only
            return;
    }
}

// Bytes the UTF-8 sequence led by `lead` takes, 0 for a byte that cannot lead one.
std::size_t SequenceLength(uint8_t lead) {
    if (lead < 0x80) {
        return 1;
    }
    // 0xC0 and 0xC1 are left out because they would lead only overlong two-byte forms; 0x80 to
    // 0xBF are continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    // Leads 0xF5 to 0xFF would start code points above U+10FFFF.
    return lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
}

}  // namespace

std::vector<uint8_t> EncodeFilePacket(const FilePacket& packet) {
    std::vector<uint8_t> body;
    Writer w(body);
    // The type byte comes first; WriteFields writes only what follows it.
    w.U8(static_cast<uint8_t>(packet.type));
    WriteFields(w, packet);
    return body;
}

// Writes the same layout as WriteFields for kUploadData, so DecodeFilePacket reads it; clearing
// and reusing `out` lets one buffer serve each chunk.
void EncodeUploadData(uint32_t request, std::span<const uint8_t> data, std::vector<uint8_t>& out) {
    out.clear();
    // The header size is 5 (type byte and request), so one reservation covers the whole packet.
    out.reserve(kUploadDataHeaderSize + data.size());
    Writer w(out);
    w.U8(static_cast<uint8_t>(FilePacketType::kUploadData));
    w.U32(request);
    w.Bytes(data);
}

void EncodeDownloadData(uint32_t request, uint64_t offset, std::span<const uint8_t> data,
                        std::vector<uint8_t>& out) {
    out.clear();
    // Header of 13 bytes: type byte, request and offset.
    out.reserve(kDownloadDataHeaderSize + data.size());
    Writer w(out);
    w.U8(static_cast<uint8_t>(FilePacketType::kDownloadData));
    w.U32(request);
    w.U64(offset);
    w.Bytes(data);
}

std::optional<FilePacket> DecodeFilePacket(std::span<const uint8_t> body, std::string* error) {
    auto refuse = [&](const std::string& why) -> std::optional<FilePacket> {
        if (error) {
            *error = why;
        }
        return std::nullopt;
    };
    if (body.empty()) {
        return refuse("an empty packet");
    }
    // Types run from kLogin (1) to kEvent (17); a type byte of 0 or 18 is refused here before any
    // field is read.
    if (body[0] < static_cast<uint8_t>(FilePacketType::kLogin) ||
        body[0] > static_cast<uint8_t>(FilePacketType::kEvent)) {
        return refuse("an unknown packet type " + std::to_string(body[0]));
    }
    FilePacket packet;
    packet.type = static_cast<FilePacketType>(body[0]);
    // The Reader starts after the type byte, which ReadFields has no need to read.
    Reader r(body.subspan(1));
    ReadFields(r, packet);
    // Bytes left after every field make the body refused, just like bytes missing.
    if (r.Ok() && !r.AtEnd()) {
        r.Fail("longer than its fields");
    }
    if (!r.Ok()) {
        // The reason is prefixed with the type name, for example "MKDIR: shorter than its fields".
        return refuse(std::string(FilePacketTypeName(packet.type)) + ": " + r.Error());
    }
    return packet;
}

bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        const std::size_t length = SequenceLength(lead);
        // A lead announcing more bytes than remain, such as 0xE2 as the last byte, is refused
        // before any continuation byte is read.
        if (length == 0 || text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            // Each continuation byte must have the bit pattern 10xxxxxx.
            if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        // Checking the second byte is enough: E0 80 80 is overlong (second below 0xA0), ED A0 80
        // is the surrogate U+D800, and F4 90 80 80 is past U+10FFFF.
        if (length >= 3) {
            const auto second = static_cast<uint8_t>(text[i + 1]);
            // Overlong forms, UTF-16 surrogates and code points past U+10FFFF.
            if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
                (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

bool IsValidFileName(std::string_view name) {
    // The size limit counts bytes, so 255 bytes of UTF-8 may be fewer than 255 characters.
    if (name.empty() || name.size() > kMaxFileNameBytes || name == "." || name == ".." ||
        !IsValidUtf8(name)) {
        return false;
    }
    // Bytes from 0x80 up pass this test; UTF-8 was already checked above.
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<uint8_t>(c);
        return byte < 0x20 || byte == 0x7F || c == '/' || c == '\\';
    });
}

const char* FilePacketTypeName(FilePacketType type) {
    static constexpr const char* kNames[] = {
        "LOGIN",      "LOGIN_ANSWER", "LIST",     "LIST_ANSWER",   "MKDIR",       "RENAME",
        "DELETE",     "MOVE",         "RESULT",   "UPLOAD_BEGIN",  "UPLOAD_DATA", "UPLOAD_ACK",
        "UPLOAD_END", "CANCEL",       "DOWNLOAD", "DOWNLOAD_DATA", "EVENT"};
    const auto index = static_cast<std::size_t>(type);
    // Enum values start at 1, so value v names kNames[v - 1]; 0 or anything past the 17 names
    // answers "unknown packet".
    return index >= 1 && index <= std::size(kNames) ? kNames[index - 1] : "unknown packet";
}

}  // namespace platform::net
