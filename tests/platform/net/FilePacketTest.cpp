/*
 * Checks that file packets encode and decode losslessly and that the decoder refuses malformed
 * bodies. OneOfEach builds one packet of every type with each carried field set to a value that
 * shows a wrong width or byte order. The round-trip test, the truncation test and the
 * malformed-body table all start from these encodings, and the last table edits single bytes of
 * them. Name rules are checked on their own through IsValidFileName.
 */
#include "platform/net/FilePacket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::net {
namespace {

// Each byte of the default request differs from the others and none is zero, so a request read at
// the wrong place or width fails the round trip.
FilePacket Packet(FilePacketType type, uint32_t request = 0xC0FFEE01) {
    FilePacket p;
    p.type = type;
    p.request = request;
    return p;
}

FileEntry Entry(uint8_t type = kFileEntryFile) {
    // The literals are split after each \x escape so that the following letter, such as the 'b' of
    // "ber", is not read as one more hex digit. The name has multibyte UTF-8 characters and the
    // parent is empty.
    return {"{6F9619FF-8B86-D011-B42D-00C04FC964FF}",
            "",
            type,
            0xA1B2C3D4,
            0x0102030405060708,
            -5,
            "Bericht \xC3\xBC"
            "ber den M\xC3\xA4rz.pdf"};
}

// The bytes sit at the edges of the signed and unsigned byte ranges, so a sign slip in copying the
// data shows.
const std::vector<uint8_t> kChunk = {0x00, 0xFF, 0x7F, 0x80, 0x01};

// One packet of each type with every field it carries set.
std::vector<FilePacket> OneOfEach() {
    // Every 64-bit field gets a value above 32 bits, so a field cut to 32 bits on either side
    // fails the round trip.
    std::vector<FilePacket> packets;
    FilePacket login = Packet(FilePacketType::kLogin);
    login.request = 0;
    login.roomId = 0x01020304;
    login.userId = 0xFFFFFFFE;
    // Distinct credential bytes catch a reversed or shifted copy.
    for (std::size_t i = 0; i < login.credential.size(); ++i) {
        login.credential[i] = static_cast<uint8_t>(0xF0 + i);
    }
    packets.push_back(login);
    FilePacket answer = Packet(FilePacketType::kLoginAnswer, 0);
    answer.status = FileStatus::kBadCredential;
    answer.userRight = 1;
    answer.saveAllowed = 1;
    answer.fileLimit = uint64_t{1} << 40;
    answer.roomQuota = 0xFFFFFFFFFFFFFFFF;
    answer.roomUsed = 12345;
    packets.push_back(answer);
    packets.push_back(Packet(FilePacketType::kList));
    FilePacket list = Packet(FilePacketType::kListAnswer);
    list.entries = {Entry(kFileEntryFolder), Entry(kFileEntryDocument), Entry()};
    // Makes the middle entry a child of the folder, so one entry carries a non-empty parent and
    // the others carry an empty one.
    list.entries[1].parentId = list.entries[0].id;
    packets.push_back(list);
    FilePacket mkdir = Packet(FilePacketType::kMkdir);
    mkdir.parentId = Entry().id;
    mkdir.name = "Folien";
    packets.push_back(mkdir);
    FilePacket rename = Packet(FilePacketType::kRename);
    rename.id = Entry().id;
    rename.name = "neu.txt";
    packets.push_back(rename);
    FilePacket del = Packet(FilePacketType::kDelete);
    del.id = Entry().id;
    packets.push_back(del);
    FilePacket move = Packet(FilePacketType::kMove);
    move.id = Entry().id;
    move.parentId = "{00000000-0000-0000-0000-000000000001}";
    packets.push_back(move);
    FilePacket result = Packet(FilePacketType::kResult);
    result.status = FileStatus::kNameTaken;
    packets.push_back(result);
    FilePacket made = Packet(FilePacketType::kResult);
    made.entry = Entry();
    packets.push_back(made);
    FilePacket begin = Packet(FilePacketType::kUploadBegin);
    begin.parentId = Entry().id;
    begin.name = "a b.bin";
    begin.size = 0x0000010000000001;
    begin.audience = {7, 0xFFFFFFFF};
    packets.push_back(begin);
    FilePacket data = Packet(FilePacketType::kUploadData);
    data.data = kChunk;
    packets.push_back(data);
    FilePacket ack = Packet(FilePacketType::kUploadAck);
    ack.size = 0x123456789A;
    packets.push_back(ack);
    packets.push_back(Packet(FilePacketType::kUploadEnd));
    packets.push_back(Packet(FilePacketType::kCancel));
    FilePacket download = Packet(FilePacketType::kDownload);
    download.id = Entry().id;
    download.offset = 0x100000000;
    // The largest length a download may ask for; one byte more is in the malformed table.
    download.length = static_cast<uint32_t>(kMaxFileChunk);
    packets.push_back(download);
    FilePacket chunk = Packet(FilePacketType::kDownloadData);
    chunk.offset = 77;
    chunk.data = kChunk;
    packets.push_back(chunk);
    FilePacket event = Packet(FilePacketType::kEvent, 0);
    event.eventKind = FileEventKind::kMoved;
    event.entry = Entry();
    packets.push_back(event);
    return packets;
}

TEST(FilePacketTest, EveryTypeDecodesToWhatWasEncoded) {
    const std::vector<FilePacket> packets = OneOfEach();
    // Seventeen types and eighteen packets: the result appears twice, once with only a status and
    // once with an entry.
    ASSERT_EQ(packets.size(), 18u);
    for (const FilePacket& sent : packets) {
        SCOPED_TRACE(FilePacketTypeName(sent.type));
        const std::vector<uint8_t> body = EncodeFilePacket(sent);
        std::string error;
        const std::optional<FilePacket> got = DecodeFilePacket(body, &error);
        ASSERT_TRUE(got) << error;
        EXPECT_EQ(got->type, sent.type);
        EXPECT_EQ(got->request, sent.request);
        EXPECT_EQ(got->roomId, sent.roomId);
        EXPECT_EQ(got->userId, sent.userId);
        EXPECT_EQ(got->credential, sent.credential);
        EXPECT_EQ(got->status, sent.status);
        EXPECT_EQ(got->userRight, sent.userRight);
        EXPECT_EQ(got->saveAllowed, sent.saveAllowed);
        EXPECT_EQ(got->fileLimit, sent.fileLimit);
        EXPECT_EQ(got->roomQuota, sent.roomQuota);
        EXPECT_EQ(got->roomUsed, sent.roomUsed);
        EXPECT_EQ(got->entries, sent.entries);
        EXPECT_EQ(got->entry, sent.entry);
        EXPECT_EQ(got->eventKind, sent.eventKind);
        EXPECT_EQ(got->id, sent.id);
        EXPECT_EQ(got->parentId, sent.parentId);
        EXPECT_EQ(got->name, sent.name);
        EXPECT_EQ(got->size, sent.size);
        EXPECT_EQ(got->audience, sent.audience);
        EXPECT_EQ(got->offset, sent.offset);
        EXPECT_EQ(got->length, sent.length);
        // The data is copied into vectors so the comparison works whatever range type the field
        // is.
        EXPECT_EQ(std::vector<uint8_t>(got->data.begin(), got->data.end()),
                  std::vector<uint8_t>(sent.data.begin(), sent.data.end()));
    }
}

TEST(FilePacketTest, TheChunkEncodersWriteWhatTheDecoderReads) {
    std::vector<uint8_t> body;
    // Writes into a caller's buffer; the size check after the second call shows that
    // EncodeDownloadData replaces the buffer's contents rather than appending to them.
    EncodeUploadData(9, kChunk, body);
    ASSERT_EQ(body.size(), kUploadDataHeaderSize + kChunk.size());
    std::optional<FilePacket> upload = DecodeFilePacket(body);
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->type, FilePacketType::kUploadData);
    EXPECT_EQ(upload->request, 9u);
    EXPECT_TRUE(std::equal(upload->data.begin(), upload->data.end(), kChunk.begin(), kChunk.end()));

    // An offset of 2^33 needs more than 32 bits on the wire.
    EncodeDownloadData(10, 1ull << 33, kChunk, body);
    ASSERT_EQ(body.size(), kDownloadDataHeaderSize + kChunk.size());
    std::optional<FilePacket> download = DecodeFilePacket(body);
    ASSERT_TRUE(download);
    EXPECT_EQ(download->offset, 1ull << 33);
    EXPECT_EQ(download->data.size(), kChunk.size());
}

TEST(FilePacketTest, EveryCutAndEveryExtraByteIsRefused) {
    for (const FilePacket& sent : OneOfEach()) {
        SCOPED_TRACE(FilePacketTypeName(sent.type));
        const std::vector<uint8_t> body = EncodeFilePacket(sent);
        // For the two chunk types the data runs to the end of the body, so their length is not
        // checked against a count.
        const bool endsInData =
            sent.type == FilePacketType::kUploadData || sent.type == FilePacketType::kDownloadData;
        // Every prefix, from the empty body up to one byte short, is decoded.
        for (std::size_t length = 0; length < body.size(); ++length) {
            const std::span<const uint8_t> cut(body.data(), length);
            // A chunk packet cut inside its data is a shorter chunk; cut before it, it is not.
            const bool stillWhole = endsInData && sent.type == FilePacketType::kUploadData
                                        ? length > kUploadDataHeaderSize
                                        : endsInData && length >= kDownloadDataHeaderSize;
            // The ternary binds after &&, so the upload test applies only to upload chunks. An
            // upload decodes once at least one data byte follows its header, while a download
            // decodes at its bare header. For example, a download cut at kDownloadDataHeaderSize +
            // 2 is a two-byte chunk. Every other type is refused at every cut, including length 0.
            EXPECT_EQ(DecodeFilePacket(cut).has_value(), stillWhole) << "length " << length;
        }
        // An extra byte on a chunk packet would only be one more data byte, so only the other
        // types are checked for trailing bytes.
        if (!endsInData) {
            std::vector<uint8_t> longer = body;
            longer.push_back(0);
            EXPECT_FALSE(DecodeFilePacket(longer));
        }
    }
}

struct BadBody {
    const char* name;
    std::vector<uint8_t> body;
};

// Encodes a packet on purpose with fields the decoder must refuse, so each case checks the decoder
// and not the encoder.
std::vector<uint8_t> Body(const FilePacket& p) {
    return EncodeFilePacket(p);
}

std::vector<BadBody> BadBodies() {
    std::vector<BadBody> bad;
    // The first byte is the type, followed by four more bytes.
    bad.push_back({"unknown type 0", {0, 0, 0, 0, 1}});
    bad.push_back({"unknown type 18", {18, 0, 0, 0, 1}});
    FilePacket mkdir = Packet(FilePacketType::kMkdir);
    mkdir.name = std::string("a\xC0\xAF", 3);  // an overlong '/'
    bad.push_back({"overlong UTF-8", Body(mkdir)});
    mkdir.name = std::string("\xED\xA0\x80", 3);  // a UTF-16 surrogate
    bad.push_back({"surrogate", Body(mkdir)});
    mkdir.name = "x";
    // One byte longer than the longest id allowed.
    mkdir.parentId = std::string(kMaxFileIdBytes + 1, 'a');
    bad.push_back({"id too long", Body(mkdir)});
    FilePacket download = Packet(FilePacketType::kDownload);
    download.length = 0;
    bad.push_back({"download of nothing", Body(download)});
    download.length = static_cast<uint32_t>(kMaxFileChunk + 1);
    bad.push_back({"download past a chunk", Body(download)});
    std::vector<uint8_t> big;
    // The encoder writes a chunk one byte over kMaxFileChunk; only the decoder refuses it.
    EncodeUploadData(1, std::vector<uint8_t>(kMaxFileChunk + 1, 1), big);
    bad.push_back({"upload chunk too big", big});
    FilePacket event = Packet(FilePacketType::kEvent);
    event.entry = Entry();
    std::vector<uint8_t> body = Body(event);
    // The byte after the type is the event kind, which 5 does not name.
    body[1] = 5;
    bad.push_back({"event kind 5", body});
    body = Body(event);
    // Index 44 is reached as the type and kind bytes (2), the id's two-byte length and its 38
    // characters, then the two-byte length of the empty parent.
    body[2 + 2 + 38 + 2] = 2;  // the entry's type, after the kind and two texts
    bad.push_back({"entry type 2", body});
    FilePacket result = Packet(FilePacketType::kResult);
    body = Body(result);
    // A result without an entry ends in its flag byte; only 0 and 1 are accepted.
    body.back() = 2;
    bad.push_back({"result flag 2", body});
    FilePacket list = Packet(FilePacketType::kListAnswer);
    list.entries = {Entry()};
    body = Body(list);
    // The encoded count says one entry, and this raises it past what the body holds.
    body[8] = 2;  // two entries announced, one there
    bad.push_back({"list count past the body", body});
    return bad;
}

TEST(FilePacketTest, MalformedFieldsAreRefusedWithAReason) {
    for (const BadBody& bad : BadBodies()) {
        std::string error;
        EXPECT_FALSE(DecodeFilePacket(bad.body, &error)) << bad.name;
        // A refusal must also fill the error text.
        EXPECT_FALSE(error.empty()) << bad.name;
    }
}

TEST(FilePacketTest, NamesAreCheckedAsLabelsNeverPaths) {
    // The name is checked as a single label. Exactly kMaxFileNameBytes passes and one more fails.
    // "." and ".." are refused but "..." is not. Separators, control bytes, DEL, an embedded NUL
    // and invalid UTF-8 all fail. "a\x01" and "b" are split so that 'b' is not taken into the
    // escape.
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"report.pdf", true},
        {"M\xC3\xA4rz \xF0\x9F\x93\x88", true},
        {std::string(kMaxFileNameBytes, 'n'), true},
        {std::string(kMaxFileNameBytes + 1, 'n'), false},
        {"", false},
        {".", false},
        {"..", false},
        {"...", true},
        {"../x", false},
        {"/etc/passwd", false},
        {"a\\b", false},
        {"a\x01"
         "b",
         false},
        {"tab\there", false},
        {"del\x7F", false},
        {std::string("nul\0x", 5), false},
        {"bad\xFF", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidFileName(c.name), c.valid) << c.name;
    }
}

}  // namespace
}  // namespace platform::net
