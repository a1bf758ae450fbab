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
    SafeText& AppendHex(uint64_t value, int digits) {
        char reversed[16];
        int count = 0;
        do {
            reversed[count++] = "0123456789ABCDEF"[value & 0xF];
            value >>= 4;
        } while (value && count < 16);
        for (int pad = count; pad < digits; ++pad) {
            AppendChar('0');
        }
        while (count > 0) {
            AppendChar(reversed[--count]);
        }
        return *this;
    }

    // Decimal, zero-padded to at least `digits` digits.
    SafeText& AppendDec(int64_t value, int digits = 1) {
        uint64_t magnitude =
            value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        if (value < 0) {
            AppendChar('-');
        }
        char reversed[20];
        int count = 0;
        do {
            reversed[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude && count < 20);
        for (int pad = count; pad < digits; ++pad) {
            AppendChar('0');
        }
        while (count > 0) {
            AppendChar(reversed[--count]);
        }
        return *this;
    }

    const char* CStr() const { return text_; }
    std::size_t Length() const { return length_; }

private:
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
