#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <pthread.h>
#include <semaphore.h>

namespace meetingcore {

// The rings that feed the recording helper are named the way the helper knows them
// ("Global\SemStream1_9088", "MemStream1_9088", "MemStream1_9088Mutex"). POSIX names are made
// from them by one rule: a leading "Global\" or "Local\" is dropped, every character outside
// [A-Za-z0-9._-] becomes '_', and "/orvanta." goes in front ("Global\SemStream1_9088" is
// "/orvanta.SemStream1_9088"). Sections are shm_open objects, semaphores sem_open objects.
std::string PosixName(std::string_view systemName);

// A named shared-memory section mapped read-write. The creator unlinks the name when it is
// destroyed; one that only opened it leaves the name alone.
class SharedSection {
public:
    // A new zero-filled section of `size` bytes. A leftover of the same name (from a client that
    // died) is unlinked first, so whoever still maps it keeps its old pages. Null on failure.
    static std::unique_ptr<SharedSection> Create(std::string_view systemName, std::size_t size);
    // An existing section that must be at least `size` bytes. Null when it is missing or short.
    static std::unique_ptr<SharedSection> Open(std::string_view systemName, std::size_t size);

    ~SharedSection();
    SharedSection(const SharedSection&) = delete;
    SharedSection& operator=(const SharedSection&) = delete;

    uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    const std::string& Name() const { return posixName_; }
    // Zeroes [offset, offset + length): whole pages are handed back to the system (they read as
    // zero afterwards without being touched), the partial pages at both ends are cleared.
    void Zero(std::size_t offset, std::size_t length);

private:
    SharedSection(std::string posixName, uint8_t* data, std::size_t size, bool owner);

    std::string posixName_;
    uint8_t* data_;
    std::size_t size_;
    bool owner_;
};

// A named counting semaphore (initial count 0) whose count never passes kMaxCount: a post that
// finds kMaxCount already does nothing.
class NamedSemaphore {
public:
    static constexpr int kMaxCount = 100000;

    static std::unique_ptr<NamedSemaphore> Create(std::string_view systemName);
    static std::unique_ptr<NamedSemaphore> Open(std::string_view systemName);

    ~NamedSemaphore();
    NamedSemaphore(const NamedSemaphore&) = delete;
    NamedSemaphore& operator=(const NamedSemaphore&) = delete;

    // Releases the semaphore once unless the count is at its maximum; false then.
    bool Post();
    // Takes one count, waiting at most `timeout`; false when none came.
    bool Wait(std::chrono::milliseconds timeout);
    // Takes every count there is.
    void Drain();
    int Count() const;

private:
    NamedSemaphore(std::string posixName, sem_t* semaphore, bool owner);

    std::string posixName_;
    sem_t* semaphore_;
    bool owner_;
};

// A process-shared, robust mutex in a small section of its own, so that neither the client nor
// the helper can hang the other: a lock waits a bounded time, and a holder that died leaves a
// lock that the next taker makes consistent and uses.
class RingMutex {
public:
    enum class LockResult { kLocked, kRecovered, kTimedOut, kFailed };

    // Creates the section and initialises the mutex in it.
    static std::unique_ptr<RingMutex> Create(std::string_view systemName);
    // Opens a mutex that its creator initialised already.
    static std::unique_ptr<RingMutex> Open(std::string_view systemName);

    // kLocked or kRecovered (its holder died; the mutex is consistent again) hold the lock.
    LockResult Lock(std::chrono::milliseconds timeout);
    void Unlock();

private:
    explicit RingMutex(std::unique_ptr<SharedSection> section);
    pthread_mutex_t* Mutex() const;

    std::unique_ptr<SharedSection> section_;
};

}  // namespace meetingcore
