#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "stream/SharedObjects.h"
#include "stream/StreamRing.h"

namespace meetingcore {

// The layout of the recording ring, the audio of a recording made by the helper:
//   offset 4             index of the next slot (0-1999; 2000 or more means 0)
//   offset 4 + 2052k     slot k: 4 bytes that carry nothing (slot 0's are the index), the
//                        32-bit data size at slot offset 4, the data at slot offset 8 (at most
//                        2048 bytes, reaching into the next slot's first four)
// 4104008 bytes in all, zero-filled when created.
struct RecordRingLayout {
    static constexpr uint32_t kIndexOffset = 4;
    static constexpr uint32_t kSlotCount = 2000;
    static constexpr uint32_t kSlotStride = 2052;
    static constexpr uint32_t kMaxBlock = 2048;
    static constexpr uint32_t kSectionSize = 4104008;

    static constexpr uint32_t SlotOffset(uint32_t k) { return 4 + kSlotStride * k; }

    // "Global\SemScreenRecord<n>" and "MemScreenRecord<n>", n the instance number.
    static std::string SemaphoreName(uint32_t instance);
    static std::string SectionName(uint32_t instance);
};

static_assert(RecordRingLayout::SlotOffset(RecordRingLayout::kSlotCount - 1) + 8 +
                  RecordRingLayout::kMaxBlock ==
              RecordRingLayout::kSectionSize);

// The client's side of the recording ring. Only the media thread that mixes the audio writes it,
// so it has no lock: the semaphore alone tells the helper a slot is filled.
class RecordRing {
public:
    static std::unique_ptr<RecordRing> Create(uint32_t instance);

    // Fills the slot at the next index, stores index + 1 and releases the semaphore once. A block
    // of more than 2048 bytes is refused and nothing is written.
    RingWrite Write(const void* data, uint32_t size);

    uint32_t Instance() const { return instance_; }

private:
    RecordRing(uint32_t instance, std::unique_ptr<NamedSemaphore> semaphore,
               std::unique_ptr<SharedSection> section);

    uint32_t instance_;
    std::unique_ptr<NamedSemaphore> semaphore_;
    std::unique_ptr<SharedSection> section_;
};

// The helper's side of the recording ring.
class RecordRingReader {
public:
    static std::unique_ptr<RecordRingReader> Open(uint32_t instance);

    // Waits at most `timeout` for a filled slot and copies its data out; nothing on timeout or
    // when the slot's size passes 2048 (traced; the slot is skipped).
    std::optional<std::vector<uint8_t>> ReadNext(std::chrono::milliseconds timeout);

    // Skips whatever was written before: the place moves to the writer's next index, then the
    // semaphore is drained. A block written in between leaves the reader one slot behind the
    // writer, never ahead of it (a reader ahead would take slots not yet filled).
    void CatchUp();

    uint32_t NextIndex() const;
    // Slot k's data, empty when its size passes 2048.
    std::span<const uint8_t> Slot(uint32_t k) const;
    std::span<const uint8_t> Section() const { return {section_->Data(), section_->Size()}; }
    int SemaphoreCount() const { return semaphore_->Count(); }

private:
    RecordRingReader(std::unique_ptr<NamedSemaphore> semaphore,
                     std::unique_ptr<SharedSection> section);

    std::unique_ptr<NamedSemaphore> semaphore_;
    std::unique_ptr<SharedSection> section_;
    uint32_t place_ = 0;
};

}  // namespace meetingcore
