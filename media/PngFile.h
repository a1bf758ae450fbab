#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "media/TestPattern.h"

namespace media {

// Largest PNG file read, and the largest picture side written or read.
inline constexpr std::uintmax_t kMaxPngFileBytes = 64u * 1024 * 1024;
inline constexpr int kMaxPngSide = 8192;

// Writes an I420 picture as an RGB PNG file. False with the reason in *error.
bool WritePng(const std::filesystem::path& file, const I420Picture& picture, std::string* error);

// Writes 32-bit ARGB pixels (native-endian words, `stride` bytes a row; alpha not kept) as an
// RGB PNG file. False with the reason in *error.
bool WriteArgbPng(const std::filesystem::path& file, int width, int height, int stride,
                  const uint8_t* argb, std::string* error);

// Reads a PNG file into an I420 picture, its sizes rounded down to even numbers. On failure
// answers nothing and says why in *error.
std::optional<I420Picture> ReadPng(const std::filesystem::path& file, std::string* error);

}  // namespace media
