#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "stream/SharedObjects.h"

namespace meetingcore {

// What became of a block handed to a ring.
enum class RingWrite {
    kWritten,
    kDropped,  // the ring's lock could not be had in time; the media thread went on
    kRefused,  // the block can never fit the ring
};

// The layout of a stream ring, shared by the client's writer and the helper's reader:
//   offset 0      4 bytes, reserved (never written)
//   offset 4      index of the next entry (0-999; a stored 1000 means 0)
//   offset 8+20n  entry n: media type (1 byte), media id (1), zero (2), value (4), data size
//                 (4), second value (4), data offset in the data area (4), in the machine's
//                 byte order
//   offset 20008  the data area: 2048000 bytes for audio (media type 1), 67108864 otherwise
struct StreamRingLayout {
    static constexpr uint32_t kIndexOffset = 4;
    static constexpr uint32_t kEntriesOffset = 8;
    static constexpr uint32_t kEntrySize = 20;
    static constexpr uint32_t kEntryCount = 1000;
    static constexpr uint32_t kDataOffset = kEntriesOffset + kEntrySize * kEntryCount;
    static constexpr uint32_t kAudioDataSize = 2048000;
    static constexpr uint32_t kOtherDataSize = 67108864;

    static uint32_t DataAreaSize(uint8_t mediaType) {
        return mediaType == 1 ? kAudioDataSize : kOtherDataSize;
    }
    static uint32_t SectionSize(uint8_t mediaType) { return kDataOffset + DataAreaSize(mediaType); }
    static uint32_t EntryOffset(uint32_t n) { return kEntriesOffset + kEntrySize * n; }

    // "Global\SemStream<t>_<k>", "MemStream<t>_<k>" and "MemStream<t>_<k>Mutex".
    static std::string SemaphoreName(uint8_t mediaType, uint32_t key);
    static std::string SectionName(uint8_t mediaType, uint32_t key);
    static std::string MutexName(uint8_t mediaType, uint32_t key);
};

struct StreamEntry {
    uint8_t mediaType = 0;
    uint8_t mediaId = 0;
    uint32_t value = 0;
    uint32_t size = 0;
    uint32_t secondValue = 0;
    uint32_t dataOffset = 0;
};

// The client's side of one input stream of the helper (media type t, key k). Written by media
// threads; the ring's lock is waited for at most kLockWait so that a helper that stalls or dies
// holding it can never hold up the media thread.
class StreamRing {
public:
    static constexpr std::chrono::milliseconds kLockWait{50};

    // Creates the mutex, the semaphore and then the section (a reader that finds the section
    // finds the other two ready). Null, with a trace, when one of them cannot be made.
    static std::unique_ptr<StreamRing> Create(uint8_t mediaType, uint32_t key);

    // One block: its entry at the next index, its data behind the previous block's, or at the
    // start of the data area when it does not fit there any more; then the next index is stored
    // and the semaphore released once.
    RingWrite Write(uint8_t mediaType, uint8_t mediaId, uint32_t value, const void* data,
                    uint32_t size, uint32_t secondValue);
    // Before a live push: the data position goes back to 0, the data area is zeroed and the
    // semaphore drained. The entries and the next index stay, so a reader's place stays valid.
    RingWrite Reset();

    uint8_t MediaType() const { return mediaType_; }
    uint32_t Key() const { return key_; }
    uint32_t DataPosition() const { return dataPosition_; }

private:
    StreamRing(uint8_t mediaType, uint32_t key, std::unique_ptr<RingMutex> mutex,
               std::unique_ptr<NamedSemaphore> semaphore, std::unique_ptr<SharedSection> section);
    bool LockForWrite(const char* what);

    uint8_t mediaType_;
    uint32_t key_;
    std::unique_ptr<RingMutex> mutex_;
    std::unique_ptr<NamedSemaphore> semaphore_;
    std::unique_ptr<SharedSection> section_;
    uint32_t dataPosition_ = 0;
};

// The helper's side of a stream ring: it opens what the client created and takes the blocks in
// the order they were written.
class StreamRingReader {
public:
    struct Block {
        StreamEntry entry;
        std::vector<uint8_t> data;
    };

    // Null when the client has not created the ring (or it is not whole).
    static std::unique_ptr<StreamRingReader> Open(uint8_t mediaType, uint32_t key);

    // Waits at most `timeout` for a released block, then copies the entry at the reader's place
    // out under the lock and moves on. Nothing on timeout, when the lock cannot be had, or when
    // the entry points outside the data area (traced; the block is skipped).
    std::optional<Block> ReadNext(std::chrono::milliseconds timeout);
    // Moves the reader's place to the writer's next index (after a reset drained the semaphore).
    void SyncToWriter();
    // Skips whatever was written before: under the ring's lock the semaphore is drained and the
    // place moved to the writer's next index, so the next block read is the next one written. A
    // helper that comes to a ring the client has been writing for a while starts here. False
    // when the lock cannot be had within `timeout`.
    bool CatchUp(std::chrono::milliseconds timeout);

    // The raw view, for whoever checks the layout.
    uint32_t NextIndex() const;
    StreamEntry Entry(uint32_t n) const;
    // The entry's data, empty when it does not lie inside the data area.
    std::span<const uint8_t> Data(const StreamEntry& entry) const;
    std::span<const uint8_t> Section() const { return {section_->Data(), section_->Size()}; }
    int SemaphoreCount() const { return semaphore_->Count(); }
    RingMutex& Mutex() { return *mutex_; }

private:
    StreamRingReader(uint8_t mediaType, std::unique_ptr<RingMutex> mutex,
                     std::unique_ptr<NamedSemaphore> semaphore,
                     std::unique_ptr<SharedSection> section);

    uint8_t mediaType_;
    std::unique_ptr<RingMutex> mutex_;
    std::unique_ptr<NamedSemaphore> semaphore_;
    std::unique_ptr<SharedSection> section_;
    uint32_t place_ = 0;
};

}  // namespace meetingcore
