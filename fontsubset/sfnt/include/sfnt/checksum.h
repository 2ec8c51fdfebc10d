// TrueType checksums: the sum of a table's big-endian 32-bit words, the last
// word padded with zero bytes, modulo 2^32.
#pragma once

#include <cstdint>

#include "sfnt/reader.h"

namespace sfnt {

// head.checkSumAdjustment makes the sum of the whole font equal to this.
inline constexpr std::uint32_t kWholeFontSum = 0xB1B0AFBAu;

// Sums many bytes per step; for building fonts.
[[nodiscard]] std::uint32_t checksum(Bytes data);

// The same sum taken one big-endian word at a time, as the format defines it.
// It shares no code with checksum(), so a check of a built font made with it
// catches a fault in the fast one instead of repeating it.
[[nodiscard]] std::uint32_t wordSum(Bytes data);

}  // namespace sfnt
