#pragma once

#include <array>
#include <cstdint>

namespace kx {

// Last-error values of the local store.
inline constexpr int kStoreOk = 0;
inline constexpr int kStoreNotFound = 1;
inline constexpr int kStoreBufferTooSmall = 2;
inline constexpr int kStoreDatabaseError = 3;
inline constexpr int kStoreNotStarted = 4;
inline constexpr int kStoreBadArgument = 5;
inline constexpr int kStoreNotANumber = 6;

// The display-style record: nine 32-bit values kept as one entry.
using StyleRecord = std::array<int32_t, 9>;

// The local key-value store of user settings: key -> text or integer, kept across runs. Keys
// and texts are UTF-16 and zero-terminated. Every operation sets the last error.
class ILocalStore {
public:
    // Saves a text value (the recent-room entries use this one).
    virtual bool Save(const char16_t* key, const char16_t* value) = 0;
    // Removes a key; true when it existed.
    virtual bool Remove(const char16_t* key) = 0;
    virtual bool WriteStyleRecord(const StyleRecord& record) = 0;
    virtual bool ReadStyleRecord(StyleRecord* record) = 0;
    // Reads a value as text into `buffer` of *length characters (the terminating zero
    // included). True: *length is the text's length without the zero. False: the key is
    // missing (*length 0, kStoreNotFound) or the buffer is too small (*length is the size
    // needed with the zero, kStoreBufferTooSmall; the buffer is left empty).
    virtual bool GetString(const char16_t* key, char16_t* buffer, int* length) = 0;
    // Reads an integer value (stored as an integer, or as a text that is a whole decimal
    // number). False when the key is missing or not a number.
    virtual bool GetInt(const char16_t* key, int64_t* value) = 0;
    virtual bool SetString(const char16_t* key, const char16_t* value) = 0;
    virtual bool SetInt(const char16_t* key, int64_t value) = 0;
    virtual int GetLastError() const = 0;

protected:
    ~ILocalStore() = default;
};

}  // namespace kx
