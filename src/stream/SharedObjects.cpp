/*
 * Wraps POSIX shared memory, named semaphores and a robust process-shared mutex behind the
 * Windows-style names the helper uses; every factory first turns the name into a POSIX one with
 * PosixName. Create calls own the name, replace any leftover of the same name, and unlink it on
 * destruction. Open calls attach to what a creator made and never unlink. Timed waits use an
 * absolute deadline on the monotonic clock. RingMutex keeps its pthread mutex at the start of a
 * SharedSection of its own, so its Create must initialise the mutex before any Open uses it.
 */
#include "stream/SharedObjects.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "base/Trace.h"

namespace meetingcore {
namespace {

constexpr std::string_view kPrefixes[] = {"Global\\", "Local\\"};

bool KeepsCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// The waits are measured on the monotonic clock, so that setting the wall clock can neither
// stretch a lock's bound nor cut it short.
constexpr clockid_t kWaitClock = CLOCK_MONOTONIC;

// The absolute time on kWaitClock `timeout` from now, as the timed waits want it.
timespec Deadline(std::chrono::milliseconds timeout) {
    timespec now{};
    clock_gettime(kWaitClock, &now);
    // Whole seconds are carried out of the nanoseconds. For example, 900,000,000 ns now plus a 250
    // ms timeout gives 1,150,000,000, so one second is added and 150,000,000 ns are kept.
    const long long nanos = now.tv_nsec + static_cast<long long>(timeout.count()) * 1000000LL;
    now.tv_sec += static_cast<time_t>(nanos / 1000000000LL);
    now.tv_nsec = static_cast<long>(nanos % 1000000000LL);
    return now;
}

uint8_t* Map(int fd, std::size_t size) {
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Returns null in place of MAP_FAILED, so callers test one value.
    return data == MAP_FAILED ? nullptr : static_cast<uint8_t*>(data);
}

}  // namespace

// Only the first prefix that matches is dropped, and the rest is copied one character at a time;
// for example, "Local\Rec 1" becomes "/orvanta.Rec_1".
std::string PosixName(std::string_view systemName) {
    for (std::string_view prefix : kPrefixes) {
        if (systemName.starts_with(prefix)) {
            systemName.remove_prefix(prefix.size());
            break;
        }
    }
    std::string name = "/orvanta.";
    for (char c : systemName) {
        name += KeepsCharacter(c) ? c : '_';
    }
    return name;
}

SharedSection::SharedSection(std::string posixName, uint8_t* data, std::size_t size, bool owner)
    : posixName_(std::move(posixName)), data_(data), size_(size), owner_(owner) {}

SharedSection::~SharedSection() {
    munmap(data_, size_);
    if (owner_) {
        shm_unlink(posixName_.c_str());
    }
}

std::unique_ptr<SharedSection> SharedSection::Create(std::string_view systemName,
                                                     std::size_t size) {
    std::string name = PosixName(systemName);
    // O_EXCL makes the create fail on a leftover name. That name is unlinked and the create is
    // tried once more. Mode 0600 keeps the object to this user.
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) {
        shm_unlink(name.c_str());
        fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    }
    if (fd < 0) {
        KX_TRACE("Create shared section %s failed, errno = %d.\n", name.c_str(), errno);
        return nullptr;
    }
    // A new object extended by ftruncate reads as zero: the section is zero-filled without
    // touching its pages.
    uint8_t* data = ftruncate(fd, static_cast<off_t>(size)) == 0 ? Map(fd, size) : nullptr;
    // errno is saved before close, which may overwrite it.
    const int error = errno;
    close(fd);
    if (!data) {
        // A failed resize or map leaves an object that nothing owns, so its name is removed here.
        shm_unlink(name.c_str());
        KX_TRACE("Map shared section %s of %zu bytes failed, errno = %d.\n", name.c_str(), size,
                 error);
        return nullptr;
    }
    return std::unique_ptr<SharedSection>(new SharedSection(std::move(name), data, size, true));
}

std::unique_ptr<SharedSection> SharedSection::Open(std::string_view systemName, std::size_t size) {
    std::string name = PosixName(systemName);
    const int fd = shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    uint8_t* data = nullptr;
    // Only `size` bytes are mapped, even from a larger object. A failed fstat is traced as a short
    // section.
    if (fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) >= size) {
        data = Map(fd, size);
    } else {
        KX_TRACE("Shared section %s is shorter than %zu bytes.\n", name.c_str(), size);
    }
    // The mapping outlives the descriptor, so the descriptor is closed either way.
    close(fd);
    if (!data) {
        return nullptr;
    }
    return std::unique_ptr<SharedSection>(new SharedSection(std::move(name), data, size, false));
}

void SharedSection::Zero(std::size_t offset, std::size_t length) {
    if (offset >= size_) {
        return;
    }
    // The length is clipped to the end of the section, and an offset at or past the end does
    // nothing.
    length = std::min(length, size_ - offset);
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t end = offset + length;
    // Example with 4096-byte pages: offset 100 and length 10000 give end 10100, firstPage 4096 and
    // lastPage 8192. So [4096, 8192) is removed and [100, 4096) and [8192, 10100) are cleared with
    // memset. With length 5000, both bounds are 4096, and the whole range is cleared with memset,
    // as it also is when madvise fails.
    const std::size_t firstPage = (offset + page - 1) / page * page;
    const std::size_t lastPage = end / page * page;
    if (firstPage >= lastPage ||
        madvise(data_ + firstPage, lastPage - firstPage, MADV_REMOVE) != 0) {
        std::memset(data_ + offset, 0, length);
        return;
    }
    std::memset(data_ + offset, 0, firstPage - offset);
    std::memset(data_ + lastPage, 0, end - lastPage);
}

NamedSemaphore::NamedSemaphore(std::string posixName, sem_t* semaphore, bool owner)
    : posixName_(std::move(posixName)), semaphore_(semaphore), owner_(owner) {}

NamedSemaphore::~NamedSemaphore() {
    sem_close(semaphore_);
    if (owner_) {
        sem_unlink(posixName_.c_str());
    }
}

std::unique_ptr<NamedSemaphore> NamedSemaphore::Create(std::string_view systemName) {
    std::string name = PosixName(systemName);
    sem_t* semaphore = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (semaphore == SEM_FAILED && errno == EEXIST) {
        sem_unlink(name.c_str());
        semaphore = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 0);
    }
    if (semaphore == SEM_FAILED) {
        KX_TRACE("Create semaphore %s failed, errno = %d.\n", name.c_str(), errno);
        return nullptr;
    }
    return std::unique_ptr<NamedSemaphore>(new NamedSemaphore(std::move(name), semaphore, true));
}

std::unique_ptr<NamedSemaphore> NamedSemaphore::Open(std::string_view systemName) {
    std::string name = PosixName(systemName);
    sem_t* semaphore = sem_open(name.c_str(), 0);
    if (semaphore == SEM_FAILED) {
        return nullptr;
    }
    return std::unique_ptr<NamedSemaphore>(new NamedSemaphore(std::move(name), semaphore, false));
}

bool NamedSemaphore::Post() {
    if (Count() >= kMaxCount) {
        return false;
    }
    return sem_post(semaphore_) == 0;
}

bool NamedSemaphore::Wait(std::chrono::milliseconds timeout) {
    const timespec deadline = Deadline(timeout);
    int result;
    do {
        result = sem_clockwait(semaphore_, kWaitClock, &deadline);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

void NamedSemaphore::Drain() {
    // Loops while a count is taken or the try was interrupted. It stops at the first other
    // failure, which is EAGAIN once the count is zero.
    while (sem_trywait(semaphore_) == 0 || errno == EINTR) {
    }
}

int NamedSemaphore::Count() const {
    int value = 0;
    // The value stays 0 if sem_getvalue fails.
    sem_getvalue(semaphore_, &value);
    return value;
}

RingMutex::RingMutex(std::unique_ptr<SharedSection> section) : section_(std::move(section)) {}

pthread_mutex_t* RingMutex::Mutex() const {
    return reinterpret_cast<pthread_mutex_t*>(section_->Data());
}

std::unique_ptr<RingMutex> RingMutex::Create(std::string_view systemName) {
    auto section = SharedSection::Create(systemName, sizeof(pthread_mutex_t));
    if (!section) {
        return nullptr;
    }
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    // The mutex is constructed in place at the start of the fresh section and initialised as
    // process-shared and robust. Open does none of this and relies on it having been done.
    const int error = pthread_mutex_init(new (section->Data()) pthread_mutex_t, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (error != 0) {
        KX_TRACE("Init mutex %s failed, error = %d.\n", section->Name().c_str(), error);
        return nullptr;
    }
    return std::unique_ptr<RingMutex>(new RingMutex(std::move(section)));
}

std::unique_ptr<RingMutex> RingMutex::Open(std::string_view systemName) {
    auto section = SharedSection::Open(systemName, sizeof(pthread_mutex_t));
    if (!section) {
        return nullptr;
    }
    return std::unique_ptr<RingMutex>(new RingMutex(std::move(section)));
}

RingMutex::LockResult RingMutex::Lock(std::chrono::milliseconds timeout) {
    // A free lock is taken without reading the clock: most writes of a media thread find it so.
    int error = pthread_mutex_trylock(Mutex());
    if (error == EBUSY) {
        const timespec deadline = Deadline(timeout);
        // Only a busy mutex reads the clock. Trylock's other results, EOWNERDEAD among them, fall
        // through to the checks below.
        error = pthread_mutex_clocklock(Mutex(), kWaitClock, &deadline);
    }
    if (error == 0) {
        return LockResult::kLocked;
    }
    if (error == ETIMEDOUT) {
        return LockResult::kTimedOut;
    }
    if (error == EOWNERDEAD) {
        KX_TRACE("Mutex %s was held by a process that died; made consistent.\n",
                 section_->Name().c_str());
        // With EOWNERDEAD this thread already holds the mutex. Marking it consistent keeps it
        // usable for later lockers, and the caller must still call Unlock.
        pthread_mutex_consistent(Mutex());
        return LockResult::kRecovered;
    }
    KX_TRACE("Lock mutex %s failed, error = %d.\n", section_->Name().c_str(), error);
    return LockResult::kFailed;
}

void RingMutex::Unlock() {
    pthread_mutex_unlock(Mutex());
}

}  // namespace meetingcore
