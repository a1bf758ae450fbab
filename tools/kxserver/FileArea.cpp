/*
 * Keeps one room's shared file area: an in-memory map of entries by id, mirrored to index.json in
 * the area folder, with each file's bytes stored under its id. Open creates the folder, clears
 * leftover partial files and loads the index, checking each entry's fields and that its file is
 * still there with the recorded size. Later changes go through Add or Remove, or a caller edits an
 * entry reached through Find and then calls Save. Save rewrites the whole index through a
 * temporary file and a rename. bytesUsed_ sums the sizes of file entries and is kept in step by
 * Load, Add and Remove.
 */
#include "FileArea.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "base/Guid.h"
#include "base/Trace.h"
#include "platform/FullIo.h"

namespace kxserver {
namespace {

using platform::net::FileEntry;

constexpr const char* kIndexName = "index.json";
constexpr const char* kPartialSuffix = ".part";
// An index larger than this is not one this server wrote.
constexpr std::size_t kMaxIndexBytes = 16 * 1024 * 1024;

// Compares the tail only when the text is at least as long as the suffix, so "a" checked against
// ".part" answers false instead of reading before the start.
bool EndsWith(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Reads the whole file into out in 64 KiB reads and retries on EINTR. It answers false if the file
// cannot be opened, a read fails or the total would pass kMaxIndexBytes, so an oversized index is
// refused rather than loaded; Load treats any false as no index.
bool ReadFile(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The size test runs only when n >= 0 because of the short-circuit. For example, once 16
        // MiB have been read, any further non-empty read fails the whole load.
        if (n < 0 ||
            out.size() + static_cast<std::size_t>(std::max<ssize_t>(n, 0)) > kMaxIndexBytes) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

// Calls visit with each name in folder except "." and "..". A folder that cannot be opened is
// treated as empty, and no error is reported.
template <class Visit>
void ForEachName(const std::string& folder, Visit visit) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        return;
    }
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") {
            visit(name);
        }
    }
    ::closedir(dir);
}

// True only for an existing regular file (stat follows symbolic links); size, when asked for,
// receives its length in bytes.
bool IsRegularFile(const std::string& path, uint64_t* size = nullptr) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    if (size) {
        *size = static_cast<uint64_t>(st.st_size);
    }
    return true;
}

// One entry of the index, or none when a field is missing or out of range.
std::optional<AreaEntry> ReadEntry(const rapidjson::Value& v) {
    // Every field is required with its exact JSON type; an entry that fails any test is dropped,
    // not repaired.
    if (!v.IsObject() || !v.HasMember("id") || !v["id"].IsString() || !v.HasMember("parent") ||
        !v["parent"].IsString() || !v.HasMember("name") || !v["name"].IsString() ||
        !v.HasMember("type") || !v["type"].IsUint() || !v.HasMember("owner") ||
        !v["owner"].IsUint() || !v.HasMember("size") || !v["size"].IsUint64() ||
        !v.HasMember("modified") || !v["modified"].IsInt64()) {
        return std::nullopt;
    }
    AreaEntry e;
    e.entry.id = v["id"].GetString();
    e.entry.parentId = v["parent"].GetString();
    e.entry.name = v["name"].GetString();
    const unsigned type = v["type"].GetUint();
    e.entry.ownerId = v["owner"].GetUint();
    e.entry.size = v["size"].GetUint64();
    e.entry.modifiedMs = v["modified"].GetInt64();
    // Beyond the JSON types, the type must be one of the three known kinds, the id must parse as a
    // GUID and the name must pass the wire name check. FilePath joins the id onto the folder, so
    // this check decides which ids ever reach a path.
    if ((type != platform::net::kFileEntryFile && type != platform::net::kFileEntryFolder &&
         type != platform::net::kFileEntryDocument) ||
        !WBASELIB::Guid::Parse(e.entry.id) || !platform::net::IsValidFileName(e.entry.name)) {
        return std::nullopt;
    }
    e.entry.type = static_cast<uint8_t>(type);
    // audience is optional, and members that are not unsigned integers are skipped one by one. If
    // none survive, the audience is empty and the entry becomes visible to the whole room.
    if (v.HasMember("audience") && v["audience"].IsArray()) {
        for (const auto& user : v["audience"].GetArray()) {
            if (user.IsUint()) {
                e.audience.push_back(user.GetUint());
            }
        }
    }
    return e;
}

}  // namespace

// An empty audience means everyone; otherwise only the owner and the listed users may see the
// entry. For example, with owner 7 and audience {3}, users 7 and 3 see it and user 5 does not.
bool AreaEntry::VisibleTo(uint32_t userId) const {
    return audience.empty() || entry.ownerId == userId ||
           std::find(audience.begin(), audience.end(), userId) != audience.end();
}

FileArea::FileArea(std::string folder, uint32_t roomId)
    : folder_(std::move(folder)), roomId_(roomId) {}

std::string FileArea::NewId() {
    return WBASELIB::Guid::Create().ToString();
}

// Fails only when the folder cannot be made: an existing folder (EEXIST) is reused, and a missing
// or unreadable index is not an error. mkdir makes one level only, so the parent folder must
// already exist.
bool FileArea::Open(std::string& error) {
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot make " + folder_ + ": " + std::strerror(errno);
        return false;
    }
    // Partial files belong to uploads from an earlier run, which can no longer finish.
    ForEachName(folder_, [&](const std::string& name) {
        if (EndsWith(name, kPartialSuffix)) {
            ::unlink((folder_ + "/" + name).c_str());
        }
    });
    Load();
    return true;
}

void FileArea::Load() {
    std::string text;
    const std::string path = folder_ + "/" + kIndexName;
    if (!ReadFile(path, text)) {
        return;  // a new area
    }
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("entries") ||
        !doc["entries"].IsArray()) {
        KX_TRACE("kxserver files: the index of room %u is unreadable; the area starts empty.\n",
                 roomId_);
        return;
    }
    for (const auto& value : doc["entries"].GetArray()) {
        std::optional<AreaEntry> e = ReadEntry(value);
        // The cap keeps a loaded area within kMaxAreaEntries, so entries past it, in array order,
        // are dropped along with malformed ones.
        if (!e || entries_.size() >= kMaxAreaEntries) {
            KX_TRACE("kxserver files: room %u: an index entry left out.\n", roomId_);
            continue;
        }
        uint64_t size = 0;
        // A file entry is kept only if its stored file exists and its size matches the index;
        // folders have no file on disk. For example, an index that says 500 bytes over a 300-byte
        // file drops the entry.
        if (!e->entry.IsFolder() &&
            (!IsRegularFile(FilePath(e->entry.id), &size) || size != e->entry.size)) {
            KX_TRACE("kxserver files: room %u: the file of entry %s is gone; entry dropped.\n",
                     roomId_, e->entry.id.c_str());
            continue;
        }
        bytesUsed_ += e->entry.IsFolder() ? 0 : e->entry.size;
        // emplace keeps the first entry for an id that appears more than once.
        entries_.emplace(e->entry.id, std::move(*e));
    }
    // Entries whose folder is gone would never be listed: move them to the root.
    for (auto& [id, e] : entries_) {
        // This pass runs after every entry is in, so a parent listed later in the array still
        // counts. The change stays in memory, and the index on disk is rewritten only at the next
        // Save.
        if (!IsFolder(e.entry.parentId)) {
            e.entry.parentId.clear();
        }
    }
}

const AreaEntry* FileArea::Find(const std::string& id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

AreaEntry* FileArea::Find(const std::string& id) {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

// An unknown id answers false, so a parent that no longer exists does not count as a folder.
bool FileArea::IsFolder(const std::string& id) const {
    if (id.empty()) {
        return true;
    }
    const AreaEntry* e = Find(id);
    return e && e->entry.IsFolder();
}

// Scans every entry and compares names byte for byte. except lets a rename or move skip the entry
// itself, so renaming a file to its own name is not a clash.
bool FileArea::NameTaken(const std::string& parentId, const std::string& name,
                         const std::string& except) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const auto& item) {
        return item.first != except && item.second.entry.parentId == parentId &&
               item.second.entry.name == name;
    });
}

// Any entry whose parent is id counts, visible to the caller or not.
bool FileArea::HasChildren(const std::string& id) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const auto& item) { return item.second.entry.parentId == id; });
}

// Walks up the parent chain from id. With A/B/C, Within(C, A) steps C, B, A and answers true,
// while Within(A, C) reaches the root and answers false. The root id "" never matches, because the
// walk stops there.
bool FileArea::Within(const std::string& id, const std::string& ancestor) const {
    std::string at = id;
    // The walk is bounded by the number of entries, whatever the index says.
    for (std::size_t steps = 0; steps <= entries_.size() && !at.empty(); ++steps) {
        if (at == ancestor) {
            return true;
        }
        const AreaEntry* e = Find(at);
        if (!e) {
            return false;
        }
        at = e->entry.parentId;
    }
    return false;
}

// Groups entries by parent, then walks breadth first from the root, so each entry comes after its
// folder. A folder the user cannot see is never entered, which hides its whole subtree even from
// users in the children's audiences. Entries that cannot be reached from the root are never
// listed.
std::vector<FileEntry> FileArea::ListFor(uint32_t userId) const {
    std::multimap<std::string, const AreaEntry*> children;  // by parent id
    for (const auto& [id, e] : entries_) {
        children.emplace(e.entry.parentId, &e);
    }
    std::vector<FileEntry> list;
    std::deque<std::string> folders{""};
    while (!folders.empty()) {
        const std::string parent = folders.front();
        folders.pop_front();
        auto [begin, end] = children.equal_range(parent);
        for (auto it = begin; it != end; ++it) {
            const AreaEntry& e = *it->second;
            if (!e.VisibleTo(userId)) {
                continue;
            }
            list.push_back(e.entry);
            if (e.entry.IsFolder()) {
                folders.push_back(e.entry.id);
            }
        }
    }
    return list;
}

// Inserts or overwrites by id, then saves. If the save fails the entry stays in memory, and the
// caller must Remove it to bring memory back in line with disk.
bool FileArea::Add(AreaEntry entry) {
    if (!entry.entry.IsFolder()) {
        bytesUsed_ += entry.entry.size;
    }
    std::string id = entry.entry.id;
    entries_[id] = std::move(entry);
    return Save();
}

// An unknown id is not an error and writes nothing. A file's bytes are unlinked before the index
// is saved, so even when the save fails the file is already gone from disk and from memory.
bool FileArea::Remove(const std::string& id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) {
        return true;
    }
    if (!it->second.entry.IsFolder()) {
        bytesUsed_ -= it->second.entry.size;
        ::unlink(FilePath(id).c_str());
    }
    entries_.erase(it);
    return Save();
}

// Serialises every entry and always writes an audience array, empty for the whole room, so Load
// reads back the same fields it expects.
bool FileArea::Save() const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("entries");
    w.StartArray();
    for (const auto& [id, e] : entries_) {
        w.StartObject();
        w.Key("id");
        w.String(e.entry.id.c_str(), static_cast<rapidjson::SizeType>(e.entry.id.size()));
        w.Key("parent");
        w.String(e.entry.parentId.c_str(),
                 static_cast<rapidjson::SizeType>(e.entry.parentId.size()));
        w.Key("name");
        w.String(e.entry.name.c_str(), static_cast<rapidjson::SizeType>(e.entry.name.size()));
        w.Key("type");
        w.Uint(e.entry.type);
        w.Key("owner");
        w.Uint(e.entry.ownerId);
        w.Key("size");
        w.Uint64(e.entry.size);
        w.Key("modified");
        w.Int64(e.entry.modifiedMs);
        w.Key("audience");
        w.StartArray();
        for (uint32_t user : e.audience) {
            w.Uint(user);
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();

    // Written beside the index and renamed over it: a reader sees the old or the new one whole.
    const std::string path = folder_ + "/" + kIndexName;
    const std::string temp = path + ".tmp";
    // O_TRUNC overwrites any .tmp left by an interrupted save. The fsync makes the new content
    // durable before the rename lets it replace the old index.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok =
        fd >= 0 &&
        platform::WriteFully(fd, std::span(reinterpret_cast<const uint8_t*>(buffer.GetString()),
                                           buffer.GetSize())) &&
        ::fsync(fd) == 0;
    if (fd >= 0) {
        // close can also report a write error, so its result is folded into ok.
        ok = ::close(fd) == 0 && ok;
    }
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    // On any failure the old index stays in place and the temporary file is removed.
    if (!ok) {
        KX_TRACE("kxserver files: room %u: the index could not be written: %s.\n", roomId_,
                 std::strerror(errno));
        ::unlink(temp.c_str());
    }
    return ok;
}

// Scans only the direct subfolders whose names start with "room-". It removes upload partials and
// leftover index temporary files (index.json.tmp ends in .json.tmp) and leaves every other file
// alone.
void RemovePartialFiles(const std::string& root) {
    ForEachName(root, [&](const std::string& room) {
        if (room.rfind("room-", 0) != 0) {
            return;
        }
        const std::string folder = root + "/" + room;
        ForEachName(folder, [&](const std::string& name) {
            if (EndsWith(name, kPartialSuffix) || EndsWith(name, ".json.tmp")) {
                ::unlink((folder + "/" + name).c_str());
            }
        });
    });
}

}  // namespace kxserver
