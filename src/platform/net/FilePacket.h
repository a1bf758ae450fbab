#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/MediaPacket.h"

namespace platform::net {

// The packets of a file session (the file server and its clients). Each is the body of one
// transport packet; its first byte is the type, integers are big-endian and a text is a u16
// byte length followed by that many UTF-8 bytes. The README's "File server" section lists every
// type with its fields and who sends it.
enum class FilePacketType : uint8_t {
    kLogin = 1,          // client: room u32, user u32, credential 16 bytes
    kLoginAnswer = 2,    // server: status, right, save allowed, file limit, quota, bytes used
    kList = 3,           // client: request
    kListAnswer = 4,     // server: request, count u32, entries
    kMkdir = 5,          // client: request, parent id, name
    kRename = 6,         // client: request, id, new name
    kDelete = 7,         // client: request, id
    kMove = 8,           // client: request, id, new parent id
    kResult = 9,         // server: request, status u16, flag u8 (+ entry)
    kUploadBegin = 10,   // client: request, parent id, name, size u64, audience count u16, ids
    kUploadData = 11,    // client: request, bytes (the rest)
    kUploadAck = 12,     // server: request, bytes received so far u64
    kUploadEnd = 13,     // client: request
    kCancel = 14,        // client: request
    kDownload = 15,      // client: request, id, offset u64, length u32
    kDownloadData = 16,  // server: request, offset u64, bytes (the rest)
    kEvent = 17,         // server: kind u8, entry
};

enum class FileStatus : uint16_t {
    kDone = 0,
    kNotInRoom = 1,        // the user is not in the room now, or there is no such room
    kBadCredential = 2,    // not the credential of the user's meeting login
    kAlreadyLoggedIn = 3,  // a second login on one session
    kBadName = 4,          // empty, too long, a control character, a slash, "." or ".."
    kNoSuchEntry = 5,      // or not one the user may see
    kNotAllowed = 6,       // only the owner or the chair
    kTooLarge = 7,         // larger than the per-file limit
    kQuotaExceeded = 8,    // the room's quota (or its most entries)
    kNameTaken = 9,        // in that folder
    kFolderNotEmpty = 10,
    kNotAFolder = 11,        // a parent that is not a folder; a download of a folder
    kSizeMismatch = 12,      // at the upload's end, or more bytes than declared
    kTooManyTransfers = 13,  // per session
    kNoSuchUpload = 14,
    kStorageError = 15,
};

inline constexpr uint8_t kFileEntryFile = 0;
inline constexpr uint8_t kFileEntryFolder = 1;
inline constexpr uint8_t kFileEntryDocument = 4;

enum class FileEventKind : uint8_t { kAdded = 1, kDeleted = 2, kRenamed = 3, kMoved = 4 };

// Bytes of one upload or download chunk at most, and the longest name.
inline constexpr std::size_t kMaxFileChunk = 256 * 1024;
inline constexpr std::size_t kMaxFileNameBytes = 255;
// Entry ids are the server's GUID texts; no text in an entry's id fields is longer.
inline constexpr std::size_t kMaxFileIdBytes = 64;

// One entry of the shared area as the packets carry it.
struct FileEntry {
    std::string id;
    std::string parentId;  // empty: the root folder
    uint8_t type = kFileEntryFile;
    uint32_t ownerId = 0;
    uint64_t size = 0;
    int64_t modifiedMs = 0;
    std::string name;

    bool IsFolder() const { return type == kFileEntryFolder; }
    friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

// One decoded packet. Which fields a type uses is written beside FilePacketType; the others
// stay at their defaults. Decoded data points into the body it was decoded from.
struct FilePacket {
    FilePacketType type = FilePacketType::kList;
    uint32_t request = 0;
    // kLogin
    uint32_t roomId = 0;
    uint32_t userId = 0;
    MediaCredential credential{};
    // kLoginAnswer, kResult
    FileStatus status = FileStatus::kDone;
    uint8_t userRight = 0;  // 1: the chair
    uint8_t saveAllowed = 0;
    uint64_t fileLimit = 0;
    uint64_t roomQuota = 0;
    uint64_t roomUsed = 0;
    // kListAnswer
    std::vector<FileEntry> entries;
    // kResult (when the flag is set), kEvent
    std::optional<FileEntry> entry;
    FileEventKind eventKind = FileEventKind::kAdded;
    // kMkdir (parentId, name), kRename (id, name), kDelete (id), kMove (id, parentId),
    // kUploadBegin (parentId, name, size, audience), kDownload (id, offset, length)
    std::string id;
    std::string parentId;
    std::string name;
    uint64_t size = 0;  // kUploadBegin; kUploadAck: bytes received so far
    std::vector<uint32_t> audience;
    uint64_t offset = 0;
    uint32_t length = 0;
    // kUploadData, kDownloadData
    std::span<const uint8_t> data;
};

inline FilePacket MakeFilePacket(FilePacketType type, uint32_t request = 0) {
    FilePacket packet;
    packet.type = type;
    packet.request = request;
    return packet;
}

// The body of `packet` as its type lays it out (texts longer than 65535 bytes are cut).
std::vector<uint8_t> EncodeFilePacket(const FilePacket& packet);
// The chunk packets without a copy of the chunk in a FilePacket: written into `out`.
void EncodeUploadData(uint32_t request, std::span<const uint8_t> data, std::vector<uint8_t>& out);
void EncodeDownloadData(uint32_t request, uint64_t offset, std::span<const uint8_t> data,
                        std::vector<uint8_t>& out);
// Bytes before the data of a chunk packet, type byte included.
inline constexpr std::size_t kUploadDataHeaderSize = 1 + 4;
inline constexpr std::size_t kDownloadDataHeaderSize = 1 + 4 + 8;

// Reads one body: none for an empty body, an unknown type, a length that does not match the
// fields, a text that is not UTF-8, an id longer than kMaxFileIdBytes, an entry type, event kind
// or flag outside its values, or a chunk or download length outside 1..kMaxFileChunk. `error`
// (when given) gets a one-line reason. Nothing past the body is ever read.
std::optional<FilePacket> DecodeFilePacket(std::span<const uint8_t> body,
                                           std::string* error = nullptr);

// Whether `name` may name an entry: 1 to kMaxFileNameBytes bytes of UTF-8 without control
// characters (below 0x20, and 0x7F), '/' or '\\', and not "." or "..".
bool IsValidFileName(std::string_view name);
bool IsValidUtf8(std::string_view text);

const char* FilePacketTypeName(FilePacketType type);

}  // namespace platform::net
