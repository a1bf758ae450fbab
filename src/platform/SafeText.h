#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Text built in a fixed buffer without allocating, for code that runs inside a signal handler.
// Appends that do not fit are cut at the capacity; the text always stays zero-terminated.
template <std::size_t Capacity>
class SafeText {
public:
    SafeText() { text_[0] = '\0'; }

    void Clear() {
        length_ = 0;
        text_[0] = '\0';
    }

    SafeText& Append(const char* text) {
        if (!text) {
            return *this;
        }
        while (*text && length_ + 1 < Capacity) {
            text_[length_++] = *text++;
        }
        text_[length_] = '\0';
        return *this;
    }

    SafeText& AppendChar(char c) {
        if (length_ + 1 < Capacity) {
            text_[length_++] = c;
            text_[length_] = '\0';
        }
        return *this;
    }

    // Upper-case hexadecimal, zero-padded to at least `digits` digits.
    SafeText& AppendHex(uint64_t value, int digits) { return AppendDigits(value, 16, digits); }

    // Decimal, zero-padded to at least `digits` digits.
    SafeText& AppendDec(int64_t value, int digits = 1) {
        if (value < 0) {
            AppendChar('-');
        }
        return AppendDigits(
            value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value), 10,
            digits);
    }

    const char* CStr() const { return text_; }
    std::size_t Length() const { return length_; }

private:
    SafeText& AppendDigits(uint64_t value, unsigned base, int digits) {
        char reversed[20];
        int count = 0;
        do {
            reversed[count++] = "0123456789ABCDEF"[value % base];
            value /= base;
        } while (value && count < 20);
        for (int pad = count; pad < digits; ++pad) {
            AppendChar('0');
        }
        while (count > 0) {
            AppendChar(reversed[--count]);
        }
        return *this;
    }

    char text_[Capacity];
    std::size_t length_ = 0;
};

// Length of a zero-terminated text, without the C library.
inline std::size_t SafeLength(const char* text) {
    std::size_t n = 0;
    while (text && text[n]) {
        ++n;
    }
    return n;
}

// Copies at most `capacity - 1` bytes and terminates; answers the bytes copied.
inline std::size_t SafeCopy(char* destination, std::size_t capacity, const char* source) {
    std::size_t n = 0;
    if (capacity == 0) {
        return 0;
    }
    while (source && source[n] && n + 1 < capacity) {
        destination[n] = source[n];
        ++n;
    }
    destination[n] = '\0';
    return n;
}

}  // namespace platform
