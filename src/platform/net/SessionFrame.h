#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

// The session-layer frame carried by each data packet: one flag byte, then the XML text
// (flag 0) or the text compressed with zlib's one-shot compression at the default level
// (flag 1).
inline constexpr uint8_t kFramePlain = 0;
inline constexpr uint8_t kFrameCompressed = 1;
// Texts longer than this are compressed when compression is wanted.
inline constexpr std::size_t kFrameCompressAbove = 256;
// Largest XML text a frame carries, and largest compressed body.
inline constexpr std::size_t kFrameMaxText = 65535;

// Encodes one text. None when the text is longer than kFrameMaxText. A text that does not
// compress into kFrameMaxText bytes goes out plain.
std::optional<std::vector<uint8_t>> EncodeFrame(std::string_view text, bool compress = true);

// Decodes one frame. None for a frame of one byte or less, an unknown flag, a body that does
// not decompress, or more than kFrameMaxText bytes of text.
std::optional<std::string> DecodeFrame(std::span<const uint8_t> frame);

// The same two operations into a caller's fixed buffers, for codecs that keep their buffers.
// EncodeFrameInto answers the frame's length, 0 when the text is too long or `out` cannot take
// the plain frame. DecodeFrameInto answers the text's length (at most the smaller of
// kFrameMaxText and out.size()), none when the frame is refused or the text does not fit.
std::size_t EncodeFrameInto(std::string_view text, bool compress, std::span<uint8_t> out);
std::optional<std::size_t> DecodeFrameInto(std::span<const uint8_t> frame, std::span<char> out);

}  // namespace platform::net
