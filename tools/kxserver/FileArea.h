#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/net/FilePacket.h"

namespace kxserver {

// The most entries one room's area holds: its whole list must fit in one packet (an entry takes
// at most 358 bytes on the wire, and a packet 1 MiB).
inline constexpr std::size_t kMaxAreaEntries = 2048;

// One entry of a room's area and who may see it.
struct AreaEntry {
    platform::net::FileEntry entry;
    std::vector<uint32_t> audience;  // empty: the whole room

    bool VisibleTo(uint32_t userId) const;
};

// The shared files of one room on disk: the folder "room-<id>" with the files named by their
// ids, the index ("index.json", replaced atomically after each change) and the partial files of
// uploads under way ("<id>.part"). Names are labels in the index only; no name becomes a path.
class FileArea {
public:
    FileArea(std::string folder, uint32_t roomId);

    // Creates the folder, reads the index and removes partial files of an earlier run. An
    // index that cannot be read leaves an empty area (traced); entries whose file is gone are
    // dropped.
    bool Open(std::string& error);

    const AreaEntry* Find(const std::string& id) const;
    AreaEntry* Find(const std::string& id);
    // The root (empty id) and folders are folders; an entry that is a file is not.
    bool IsFolder(const std::string& id) const;
    bool NameTaken(const std::string& parentId, const std::string& name,
                   const std::string& except = {}) const;
    bool HasChildren(const std::string& id) const;
    // Whether `id` is `ancestor` or lies below it.
    bool Within(const std::string& id, const std::string& ancestor) const;
    std::size_t Count() const { return entries_.size(); }
    uint64_t BytesUsed() const { return bytesUsed_; }
    // Every entry `userId` may see, parents before children.
    std::vector<platform::net::FileEntry> ListFor(uint32_t userId) const;

    // Changes, each saved in the index; false (storage error, traced) when the index could not
    // be written.
    bool Add(AreaEntry entry);
    bool Remove(const std::string& id);
    bool Save() const;

    // Paths of an entry's file and of an upload's partial file (ids are the server's own).
    std::string FilePath(const std::string& id) const { return folder_ + "/" + id; }
    std::string PartialPath(const std::string& id) const { return folder_ + "/" + id + ".part"; }

    // A fresh entry id, GUID text.
    static std::string NewId();

private:
    void Load();

    std::string folder_;
    uint32_t roomId_;
    std::map<std::string, AreaEntry> entries_;  // by id
    uint64_t bytesUsed_ = 0;
};

// Removes every partial file under `root` ("room-*/…part"), left by a run that ended with
// uploads under way.
void RemovePartialFiles(const std::string& root);

}  // namespace kxserver
