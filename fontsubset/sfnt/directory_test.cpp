/*
 * Tests Directory::parse on hand-built font images. image() writes a 12-byte header (version,
 * table count and six zero bytes) followed by one 16-byte record per table (tag, a zero checksum,
 * offset and length), into a zeroed buffer of the given size. The tests check which images parse
 * is expected to accept, what find and table return, and a list of directories it must refuse.
 */
#include "sfnt/directory.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sfnt/writer.h"

namespace sfnt {
namespace {

struct Table {
  Tag tag;
  std::uint32_t offset;
  std::uint32_t length;
};

// A font image of `size` bytes whose directory lists `tables` as given.
std::vector<std::uint8_t> image(std::uint32_t version, const std::vector<Table>& tables,
                                std::size_t size) {
  std::vector<std::uint8_t> out(size, 0);
  Writer writer(out);
  writer.u32(version);
  writer.u16(static_cast<std::uint16_t>(tables.size()));
  // The last three header fields stay zero; the accepting tests show parse does not need them.
  writer.skip(6);
  for (const Table& t : tables) {
    writer.u32(t.tag);
    // The checksum is left zero; parse still accepts, so it does not verify checksums.
    writer.u32(0);
    writer.u32(t.offset);
    writer.u32(t.length);
  }
  // The writer reports failure when the records run past `size`.
  if (!writer.ok()) ADD_FAILURE() << "a directory of " << tables.size() << " does not fit " << size;
  return out;
}

constexpr Tag kA = makeTag("aaaa");
constexpr Tag kB = makeTag("bbbb");

TEST(Directory, AcceptsAWellFormedDirectoryAndFindsTheFirstOfATag) {
  // 12 + 3 × 16 = 60 bytes of directory.
  auto font = image(kVersionTrueType, {{kA, 60, 5}, {kB, 68, 4}, {kA, 72, 4}}, 76);
  // A marker at the first kA table's start proves table() returns the bytes at that record's
  // offset.
  font[60] = 0x42;
  auto directory = Directory::parse(font);
  ASSERT_TRUE(directory.has_value());
  ASSERT_NE(directory->find(kA), nullptr);
  // Two records carry kA; find returns the first (offset 60), not the one at 72.
  EXPECT_EQ(directory->find(kA)->offset, 60u);
  auto a = directory->table(kA);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->size(), 5u);
  EXPECT_EQ((*a)[0], 0x42);
  EXPECT_EQ(directory->find(makeTag("none")), nullptr);
  EXPECT_FALSE(directory->table(makeTag("none")).has_value());
}

TEST(Directory, RefusesDirectoriesThatDoNotDescribeTheImage) {
  struct Case {
    const char* what;
    std::function<std::vector<std::uint8_t>()> make;
  };
  const Case cases[] = {
      {"empty", [] { return std::vector<std::uint8_t>{}; }},
      {"header cut",
       [] {
         auto f = image(kVersionTrueType, {{kA, 28, 4}}, 32);
         // 11 bytes is one short of the 12-byte header.
         f.resize(11);
         return f;
       }},
      {"records reach the end",
       [] {
         // Header plus one record fills all 28 bytes; an empty table at offset 28, exactly the
         // end, is refused.
         return image(kVersionTrueType, {{kA, 28, 0}}, 28);
       }},
      {"more records than bytes",
       [] {
         auto f = image(kVersionTrueType, {{kA, 28, 4}}, 32);
         // Raises the table count to 2, which needs 44 bytes of directory in a 32-byte image.
         f[5] = 2;
         return f;
       }},
      {"no tables", [] { return image(kVersionTrueType, {}, 32); }},
      {"collection header",
       [] {
         return image(makeTag("ttcf"), {{kA, 28, 4}}, 32);
       }},
      {"compact outlines",
       [] {
         return image(makeTag("OTTO"), {{kA, 28, 4}}, 32);
       }},
      {"table past the end",
       [] {
         return image(kVersionTrueType, {{kA, 28, 5}}, 32);
       }},
      {"offset past the end",
       [] {
         return image(kVersionTrueType, {{kA, 36, 0}}, 32);
       }},
      {"length wraps around",
       [] {
         // 28 + 0xFFFFFFFC wraps to 24 in 32 bits, so the end check must not use a wrapped sum.
         return image(kVersionTrueType, {{kA, 28, 0xFFFFFFFCu}}, 32);
       }},
      {"table inside the directory",
       [] {
         // Offset 24 lies inside the 28-byte directory.
         return image(kVersionTrueType, {{kA, 24, 4}}, 32);
       }},
      {"misaligned table",
       [] {
         // 30 is not a multiple of 4.
         return image(kVersionTrueType, {{kA, 30, 2}}, 32);
       }},
      {"overlapping tables",
       [] {
         // Bytes 48..51 belong to both tables.
         return image(kVersionTrueType, {{kA, 44, 8}, {kB, 48, 4}}, 52);
       }},
      {"same bytes twice",
       [] {
         return image(kVersionTrueType, {{kA, 44, 4}, {kB, 44, 4}}, 52);
       }},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Directory::parse(c.make()).has_value()) << c.what;
  }
}

TEST(Directory, AcceptsEmptyTablesAnywhereInsideAndTheAppleVersion) {
  // A zero-length table starting where kA starts does not count as an overlap.
  auto font = image(kVersionApple, {{kA, 44, 4}, {kB, 44, 0}}, 48);
  EXPECT_TRUE(Directory::parse(font).has_value());
}

}  // namespace
}  // namespace sfnt
