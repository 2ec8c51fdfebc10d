#include "sfnt/checksum.h"

#include <gtest/gtest.h>

#include <vector>

namespace sfnt {
namespace {

// The textbook definition, word by word.
std::uint32_t textbookSum(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> padded = data;
  padded.resize((data.size() + 3) / 4 * 4, 0);
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < padded.size(); i += 4) {
    sum += (std::uint32_t{padded[i]} << 24) | (std::uint32_t{padded[i + 1]} << 16) |
           (std::uint32_t{padded[i + 2]} << 8) | padded[i + 3];
  }
  return sum;
}

TEST(Checksum, EqualsTheWordSumWithZeroPaddingForEveryTailLength) {
  std::vector<std::uint8_t> data;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 70000; ++i) {
    seed = seed * 1103515245u + 12345u;
    data.push_back(static_cast<std::uint8_t>(0x80 | (seed >> 24)));
  }
  for (std::size_t cut = 0; cut < 8; ++cut) {
    std::vector<std::uint8_t> part(data.begin(), data.end() - static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(checksum(part), textbookSum(part)) << "cut " << cut;
  }
  const std::vector<std::uint8_t> allOnes(9000, 0xFF);  // the largest byte in every counter
  EXPECT_EQ(checksum(allOnes), textbookSum(allOnes));
  EXPECT_EQ(checksum(Bytes{}), 0u);
  const std::vector<std::uint8_t> oneByte = {0xAB};
  EXPECT_EQ(checksum(oneByte), 0xAB000000u);
}

// Data near 0xFF fills the fast path's byte counters quickest, so a counter
// that is not folded in time shows up as a carry lost from one lane. Every
// length up to 8 KiB covers every remainder after the 16-byte and 8-byte
// steps, before and after whole blocks; every start within 16 bytes covers
// every alignment of the loads. The word sum is kept per length as the bytes
// come in, so the reference costs nothing beside the code it checks. The
// plain word sum the self-check uses is held to the same reference.
TEST(Checksum, EqualsTheWordSumForEveryLengthUpTo8KiBAtEveryAlignment) {
  constexpr std::size_t kMaxLength = 8192;
  constexpr std::size_t kAlignments = 16;
  std::vector<std::uint8_t> data(kMaxLength + kAlignments);
  std::uint32_t seed = 2463534242u;
  for (std::uint8_t& byte : data) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    // Half the bytes 0xFF, a quarter 0xE0..0xFF, a quarter anything.
    const std::uint8_t low = static_cast<std::uint8_t>(seed >> 8);
    switch (seed & 3) {
      case 0:
        byte = low;
        break;
      case 1:
        byte = static_cast<std::uint8_t>(0xE0 | low);
        break;
      default:
        byte = 0xFF;
    }
  }
  int mismatches = 0;
  for (std::size_t start = 0; start < kAlignments; ++start) {
    std::uint32_t expected = 0;
    for (std::size_t length = 0; length <= kMaxLength; ++length) {
      const Bytes part(data.data() + start, length);
      for (const std::uint32_t got : {checksum(part), wordSum(part)}) {
        if (got != expected && ++mismatches <= 10) {
          ADD_FAILURE() << "start " << start << " length " << length << ": " << std::hex << got
                        << " instead of " << expected;
        }
      }
      if (length < kMaxLength) {
        expected += std::uint32_t{data[start + length]} << (8 * (3 - length % 4));
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace sfnt
