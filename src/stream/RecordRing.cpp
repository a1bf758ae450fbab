/*
 * Implements both ends of the recording ring over one shared section and one named semaphore. The
 * writer fills the slot at the stored index, advances the index and posts once per block. The
 * reader waits on the semaphore and takes slots in order from its own place, which starts at the
 * writer's index and is reset to it by CatchUp.
 */
#include "stream/RecordRing.h"

#include <cstring>

#include "base/Trace.h"
#include "stream/RingBytes.h"

namespace meetingcore {
namespace {

using Layout = RecordRingLayout;

}  // namespace

std::string RecordRingLayout::SemaphoreName(uint32_t instance) {
    return "Global\\SemScreenRecord" + std::to_string(instance);
}

std::string RecordRingLayout::SectionName(uint32_t instance) {
    return "MemScreenRecord" + std::to_string(instance);
}

RecordRing::RecordRing(uint32_t instance, std::unique_ptr<NamedSemaphore> semaphore,
                       std::unique_ptr<SharedSection> section)
    : instance_(instance), semaphore_(std::move(semaphore)), section_(std::move(section)) {}

// Null when either object cannot be made. A semaphore already created is then dropped with its
// owner pointer, and its destructor unlinks the name.
std::unique_ptr<RecordRing> RecordRing::Create(uint32_t instance) {
    // The section is made last: a reader that finds it finds the semaphore ready.
    auto semaphore = NamedSemaphore::Create(Layout::SemaphoreName(instance));
    if (!semaphore) {
        return nullptr;
    }
    auto section = SharedSection::Create(Layout::SectionName(instance), Layout::kSectionSize);
    if (!section) {
        return nullptr;
    }
    return std::unique_ptr<RecordRing>(
        new RecordRing(instance, std::move(semaphore), std::move(section)));
}

RingWrite RecordRing::Write(const void* data, uint32_t size) {
    if (size > Layout::kMaxBlock) {
        KX_TRACE("RecordRing %u refused a block of %u bytes: a slot holds %u.\n", instance_, size,
                 Layout::kMaxBlock);
        return RingWrite::kRefused;
    }
    uint8_t* base = section_->Data();
    uint32_t index = LoadRingWord(base + Layout::kIndexOffset);
    // An index of 2000 or more starts over at slot 0, and 2000 is stored right after the last slot
    // is written. For example, after slot 1999 is filled, 2000 is stored, and the next write fills
    // slot 0 and stores 1.
    if (index >= Layout::kSlotCount) {
        index = 0;
    }
    uint8_t* slot = base + Layout::SlotOffset(index);
    StoreRingWord(slot + 4, size);
    // An empty block writes only its size, so `data` is never read.
    if (size > 0) {
        std::memcpy(slot + 8, data, size);
    }
    // The index is stored only after the size and data are in place, and the post comes last. A
    // reader woken by the post therefore finds the slot filled.
    StoreRingWord(base + Layout::kIndexOffset, index + 1);
    semaphore_->Post();
    return RingWrite::kWritten;
}

RecordRingReader::RecordRingReader(std::unique_ptr<NamedSemaphore> semaphore,
                                   std::unique_ptr<SharedSection> section)
    : semaphore_(std::move(semaphore)), section_(std::move(section)) {
    // Starts at the writer's next index, so blocks written before opening are not read. The modulo
    // maps a stored 2000 to slot 0.
    place_ = NextIndex() % Layout::kSlotCount;
}

std::unique_ptr<RecordRingReader> RecordRingReader::Open(uint32_t instance) {
    auto section = SharedSection::Open(Layout::SectionName(instance), Layout::kSectionSize);
    auto semaphore = NamedSemaphore::Open(Layout::SemaphoreName(instance));
    if (!section || !semaphore) {
        return nullptr;
    }
    return std::unique_ptr<RecordRingReader>(
        new RecordRingReader(std::move(semaphore), std::move(section)));
}

void RecordRingReader::CatchUp() {
    place_ = NextIndex() % Layout::kSlotCount;
    semaphore_->Drain();
}

uint32_t RecordRingReader::NextIndex() const {
    return LoadRingWord(section_->Data() + Layout::kIndexOffset);
}

std::span<const uint8_t> RecordRingReader::Slot(uint32_t k) const {
    const uint8_t* slot = section_->Data() + Layout::SlotOffset(k % Layout::kSlotCount);
    const uint32_t size = LoadRingWord(slot + 4);
    if (size > Layout::kMaxBlock) {
        return {};
    }
    return {slot + 8, size};
}

std::optional<std::vector<uint8_t>> RecordRingReader::ReadNext(std::chrono::milliseconds timeout) {
    if (!semaphore_->Wait(timeout)) {
        return std::nullopt;
    }
    const uint32_t k = place_;
    // The place advances even when the slot is then skipped, so the reader moves one slot for each
    // count it takes.
    place_ = (place_ + 1) % Layout::kSlotCount;
    const uint32_t size = LoadRingWord(section_->Data() + Layout::SlotOffset(k) + 4);
    if (size > Layout::kMaxBlock) {
        KX_TRACE("RecordRingReader skipped slot %u: its size %u passes %u bytes.\n", k, size,
                 Layout::kMaxBlock);
        return std::nullopt;
    }
    const std::span<const uint8_t> data = Slot(k);
    return std::vector<uint8_t>(data.begin(), data.end());
}

}  // namespace meetingcore
