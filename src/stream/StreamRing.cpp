/*
 * Implements both ends of a stream ring kept in a shared section. StreamRing, in the client,
 * writes fixed-size entries and copies each block's data into a data area; StreamRingReader, in
 * the helper, reads them back in order. Both sides derive three named objects from the media type
 * and key: a mutex over the section, a semaphore posted once per block, and the section itself.
 * The writer keeps its data position to itself and publishes only the next index; the reader keeps
 * its own place and relies on the semaphore to know when entries are new.
 */
#include "stream/StreamRing.h"

#include <cstring>

#include "base/Trace.h"
#include "stream/RingBytes.h"

namespace meetingcore {
namespace {

using Layout = StreamRingLayout;

// E.g. media type 2 and key 17 give "2_17", so each (type, key) pair names its own three objects.
std::string Suffix(uint8_t mediaType, uint32_t key) {
    return std::to_string(mediaType) + "_" + std::to_string(key);
}

}  // namespace

std::string StreamRingLayout::SemaphoreName(uint8_t mediaType, uint32_t key) {
    return "Global\\SemStream" + Suffix(mediaType, key);
}

std::string StreamRingLayout::SectionName(uint8_t mediaType, uint32_t key) {
    return "MemStream" + Suffix(mediaType, key);
}

std::string StreamRingLayout::MutexName(uint8_t mediaType, uint32_t key) {
    return SectionName(mediaType, key) + "Mutex";
}

StreamRing::StreamRing(uint8_t mediaType, uint32_t key, std::unique_ptr<RingMutex> mutex,
                       std::unique_ptr<NamedSemaphore> semaphore,
                       std::unique_ptr<SharedSection> section)
    : mediaType_(mediaType),
      key_(key),
      mutex_(std::move(mutex)),
      semaphore_(std::move(semaphore)),
      section_(std::move(section)) {}

// On any failure the objects already made are freed by their unique_ptrs as null is returned.
std::unique_ptr<StreamRing> StreamRing::Create(uint8_t mediaType, uint32_t key) {
    auto mutex = RingMutex::Create(Layout::MutexName(mediaType, key));
    if (!mutex) {
        return nullptr;
    }
    auto semaphore = NamedSemaphore::Create(Layout::SemaphoreName(mediaType, key));
    if (!semaphore) {
        return nullptr;
    }
    auto section =
        SharedSection::Create(Layout::SectionName(mediaType, key), Layout::SectionSize(mediaType));
    if (!section) {
        return nullptr;
    }
    return std::unique_ptr<StreamRing>(
        new StreamRing(mediaType, key, std::move(mutex), std::move(semaphore), std::move(section)));
}

bool StreamRing::LockForWrite(const char* what) {
    // kRecovered counts as having the lock, and the section is written over whatever state its
    // previous holder left.
    switch (mutex_->Lock(kLockWait)) {
        case RingMutex::LockResult::kLocked:
        case RingMutex::LockResult::kRecovered:
            return true;
        case RingMutex::LockResult::kTimedOut:
            KX_TRACE("StreamRing %u_%u %s dropped: the ring stayed locked for %lld ms.\n",
                     mediaType_, key_, what, static_cast<long long>(kLockWait.count()));
            return false;
        case RingMutex::LockResult::kFailed:
            // kFailed goes on to the shared trace below; any result not listed also drops the
            // block.
            break;
    }
    KX_TRACE("StreamRing %u_%u %s dropped: the ring's lock is unusable.\n", mediaType_, key_, what);
    return false;
}

RingWrite StreamRing::Write(uint8_t mediaType, uint8_t mediaId, uint32_t value, const void* data,
                            uint32_t size, uint32_t secondValue) {
    const uint32_t area = Layout::DataAreaSize(mediaType_);
    // Checked before locking, so a block that can never fit costs no wait; it is refused, not
    // dropped, because a retry would not help.
    if (size > area) {
        KX_TRACE("StreamRing %u_%u refused a block of %u bytes: the data area holds %u.\n",
                 mediaType_, key_, size, area);
        return RingWrite::kRefused;
    }
    if (!LockForWrite("write")) {
        return RingWrite::kDropped;
    }
    uint8_t* base = section_->Data();
    uint32_t index = LoadRingWord(base + Layout::kIndexOffset);
    // Any index outside 0-999, including the 1000 stored after entry 999, starts again at entry 0.
    if (index >= Layout::kEntryCount) {
        index = 0;
    }
    // Written as area minus position so the check cannot overflow. E.g. at position 2000000 in the
    // 2048000-byte audio area, 48000 bytes remain, so a 50000-byte block goes to offset 0, over
    // the oldest data.
    if (size > area - dataPosition_) {
        dataPosition_ = 0;
    }
    uint8_t* entry = base + Layout::EntryOffset(index);
    entry[0] = mediaType;
    entry[1] = mediaId;
    // ReadNext copies entries under the same mutex, so it never sees one half written.
    entry[2] = 0;
    entry[3] = 0;
    StoreRingWord(entry + 4, value);
    StoreRingWord(entry + 8, size);
    StoreRingWord(entry + 12, secondValue);
    StoreRingWord(entry + 16, dataPosition_);
    if (size > 0) {
        std::memcpy(base + Layout::kDataOffset + dataPosition_, data, size);
    }
    dataPosition_ += size;
    // The stored index can reach 1000; the writer wraps it above and the reader with %
    // kEntryCount.
    StoreRingWord(base + Layout::kIndexOffset, index + 1);
    mutex_->Unlock();
    // Posted after unlocking, so a woken reader can take the lock at once; there is one post per
    // entry written.
    semaphore_->Post();
    return RingWrite::kWritten;
}

RingWrite StreamRing::Reset() {
    if (!LockForWrite("reset")) {
        return RingWrite::kDropped;
    }
    dataPosition_ = 0;
    // Only the data area is cleared; draining the semaphore means no block written before the
    // reset is announced to a reader any more.
    section_->Zero(Layout::kDataOffset, Layout::DataAreaSize(mediaType_));
    semaphore_->Drain();
    mutex_->Unlock();
    return RingWrite::kWritten;
}

StreamRingReader::StreamRingReader(uint8_t mediaType, std::unique_ptr<RingMutex> mutex,
                                   std::unique_ptr<NamedSemaphore> semaphore,
                                   std::unique_ptr<SharedSection> section)
    : mediaType_(mediaType),
      mutex_(std::move(mutex)),
      semaphore_(std::move(semaphore)),
      section_(std::move(section)) {
    // A new reader starts at the writer's next index rather than at entry 0.
    SyncToWriter();
}

std::unique_ptr<StreamRingReader> StreamRingReader::Open(uint8_t mediaType, uint32_t key) {
    // The section is made last, so once it is there the mutex and semaphore are ready.
    auto section =
        SharedSection::Open(Layout::SectionName(mediaType, key), Layout::SectionSize(mediaType));
    if (!section) {
        return nullptr;
    }
    auto mutex = RingMutex::Open(Layout::MutexName(mediaType, key));
    auto semaphore = NamedSemaphore::Open(Layout::SemaphoreName(mediaType, key));
    // If either object is missing, the ring counts as not whole; the section opened above is
    // released on return.
    if (!mutex || !semaphore) {
        return nullptr;
    }
    return std::unique_ptr<StreamRingReader>(new StreamRingReader(
        mediaType, std::move(mutex), std::move(semaphore), std::move(section)));
}

uint32_t StreamRingReader::NextIndex() const {
    return LoadRingWord(section_->Data() + Layout::kIndexOffset);
}

void StreamRingReader::SyncToWriter() {
    // The modulo maps a stored 1000 to entry 0.
    place_ = NextIndex() % Layout::kEntryCount;
}

bool StreamRingReader::CatchUp(std::chrono::milliseconds timeout) {
    const RingMutex::LockResult locked = mutex_->Lock(timeout);
    if (locked != RingMutex::LockResult::kLocked && locked != RingMutex::LockResult::kRecovered) {
        return false;
    }
    // Drain and move happen under the lock, so no write can land between them and be skipped or
    // counted twice.
    semaphore_->Drain();
    SyncToWriter();
    mutex_->Unlock();
    return true;
}

StreamEntry StreamRingReader::Entry(uint32_t n) const {
    const uint8_t* entry = section_->Data() + Layout::EntryOffset(n % Layout::kEntryCount);
    return {entry[0],
            entry[1],
            LoadRingWord(entry + 4),
            LoadRingWord(entry + 8),
            LoadRingWord(entry + 12),
            LoadRingWord(entry + 16)};
}

std::span<const uint8_t> StreamRingReader::Data(const StreamEntry& entry) const {
    // Summed in 64 bits so a large offset plus size cannot wrap past the check. E.g. offset
    // 2047000 with size 2000 ends at 2049000, beyond the audio area's 2048000, and gives an empty
    // span.
    const uint64_t end = uint64_t{entry.dataOffset} + entry.size;
    if (end > Layout::DataAreaSize(mediaType_)) {
        return {};
    }
    return {section_->Data() + Layout::kDataOffset + entry.dataOffset, entry.size};
}

std::optional<StreamRingReader::Block> StreamRingReader::ReadNext(
    std::chrono::milliseconds timeout) {
    // The wait on the semaphore comes before the lock, so an idle reader never blocks the writer.
    if (!semaphore_->Wait(timeout)) {
        return std::nullopt;
    }
    const RingMutex::LockResult locked = mutex_->Lock(timeout);
    if (locked != RingMutex::LockResult::kLocked && locked != RingMutex::LockResult::kRecovered) {
        semaphore_->Post();  // the block stays for the next try
        return std::nullopt;
    }
    Block block{Entry(place_), {}};
    const std::span<const uint8_t> data = Data(block.entry);
    // The place moves on even for an entry skipped below, so a bad entry is passed over and not
    // retried.
    place_ = (place_ + 1) % Layout::kEntryCount;
    // A zero-size entry gives an empty span of matching size and is returned as a block with no
    // data.
    if (data.size() != block.entry.size) {
        mutex_->Unlock();
        KX_TRACE(
            "StreamRingReader skipped an entry of %u bytes at offset %u: outside the data "
            "area.\n",
            block.entry.size, block.entry.dataOffset);
        return std::nullopt;
    }
    // Copied before unlocking, because the writer may overwrite this part of the data area once
    // the lock is free.
    block.data.assign(data.begin(), data.end());
    mutex_->Unlock();
    return block;
}

}  // namespace meetingcore
