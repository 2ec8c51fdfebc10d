// Fonts broken on purpose, made from real ones at test time: each gives no
// subset, for the right reason, without reading outside the image (the
// sanitizer build proves the last part).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sfnt/checksum.h"
#include "subset/subset.h"
#include "testing_font.h"

namespace subset {
namespace {

using testing::be16;
using testing::be32;
using testing::ByteVector;

// Writes big-endian; font.at throws instead of writing past the end, and only the low 16 bits
// count, e.g. 0x12345 writes 0x23 0x45.
void set16(ByteVector& font, std::size_t at, std::uint32_t value) {
  font.at(at) = static_cast<std::uint8_t>(value >> 8);
  font.at(at + 1) = static_cast<std::uint8_t>(value);
}

// The high half goes first: 0x00010002 becomes 00 01 00 02.
void set32(ByteVector& font, std::size_t at, std::uint32_t value) {
  set16(font, at, value >> 16);
  set16(font, at + 2, value & 0xFFFF);
}

// Where the directory record of `tag` starts.
std::size_t recordOf(const ByteVector& font, const std::string& tag) {
  // numTables sits at byte 4. Records start at byte 12, 16 bytes each: tag, checksum, offset,
  // length.
  const std::uint16_t count = be16(font, 4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 12 + 16 * i;
    if (std::string(font.begin() + static_cast<std::ptrdiff_t>(at),
                    font.begin() + static_cast<std::ptrdiff_t>(at + 4)) == tag) {
      return at;
    }
  }
  // Returning 0 after the failure aims later edits at the header, so the test goes on and reports
  // every case.
  ADD_FAILURE() << "no " << tag;
  return 0;
}

std::size_t offsetOf(const ByteVector& font, const std::string& tag) {
  return be32(font, recordOf(font, tag) + 8);
}

std::size_t lengthOf(const ByteVector& font, const std::string& tag) {
  return be32(font, recordOf(font, tag) + 12);
}

// The Windows subtable of Liberation Sans (its first platform-3 record is the
// third) and the segment that holds `code`.
std::size_t windowsSubtable(const ByteVector& font) {
  const std::size_t cmap = offsetOf(font, "cmap");
  // After the 4-byte cmap header come 8-byte encoding records. The third is at +4+16, and its
  // offset field, counted from the cmap start, is 4 bytes in.
  return cmap + be32(font, cmap + 4 + 8 * 2 + 4);
}

std::size_t segmentOf(const ByteVector& font, std::uint16_t code) {
  const std::size_t sub = windowsSubtable(font);
  // segCountX2 at +6 is halved; endCode starts at +14. Segments ascend, so the first endCode not
  // below the code holds it, and count means none does.
  const std::size_t count = be16(font, sub + 6) / 2;
  for (std::size_t i = 0; i < count; ++i) {
    if (be16(font, sub + 14 + 2 * i) >= code) return i;
  }
  return count;
}

// Liberation Sans: short offsets; é (0xE9) is glyph 169, a composite.
std::size_t glyphAt(const ByteVector& font, std::uint16_t glyph) {
  // Short loca stores half the offset, hence the doubling; this holds only for a short-format
  // font.
  return offsetOf(font, "glyf") + 2u * be16(font, offsetOf(font, "loca") + 2u * glyph);
}

void renameTable(ByteVector& font, const std::string& tag) {
  // Flipping bit 0x20 changes the case of the tag's last letter, e.g. "cmap" to "cmaP", so an
  // exact lookup misses while the directory stays intact.
  font[recordOf(font, tag) + 3] ^= 0x20;
}

struct Mutation {
  const char* what;
  std::function<void(ByteVector&)> apply;
  Refusal expected;
};

TEST(Malformed, BrokenRealFontsAreRefusedForTheRightReason) {
  const ByteVector original = testing::readFile(testing::kLiberationSans);
  ASSERT_FALSE(original.empty());
  const Mutation mutations[] = {
      {"cut inside the header", [](ByteVector& f) { f.resize(11); }, Refusal::BadDirectory},
      {"cut inside the directory", [](ByteVector& f) { f.resize(12 + 16 * be16(f, 4) - 1); },
       Refusal::BadDirectory},
      {"cut in half", [](ByteVector& f) { f.resize(f.size() / 2); }, Refusal::BadDirectory},
      {"last table cut short", [](ByteVector& f) { f.resize(f.size() - 8); },
       Refusal::BadDirectory},
      {"too many tables", [](ByteVector& f) { set16(f, 4, 0xFFFF); }, Refusal::BadDirectory},
      {"glyf past the end",
       [](ByteVector& f) {
         // The glyf record's offset field is set to the file size, so the table would start at the
         // end of the image.
         set32(f, recordOf(f, "glyf") + 8, static_cast<std::uint32_t>(f.size()));
       },
       Refusal::BadDirectory},
      {"loca longer than its room",
       [](ByteVector& f) {
         set32(f, recordOf(f, "loca") + 12, static_cast<std::uint32_t>(lengthOf(f, "loca") + 8));
       },
       Refusal::BadDirectory},
      {"glyf misaligned",
       [](ByteVector& f) {
         // Moving the start 2 bytes on and shortening by 2 keeps glyf inside the image but breaks
         // its 4-byte alignment.
         set32(f, recordOf(f, "glyf") + 8, static_cast<std::uint32_t>(offsetOf(f, "glyf") + 2));
         set32(f, recordOf(f, "glyf") + 12, static_cast<std::uint32_t>(lengthOf(f, "glyf") - 2));
       },
       Refusal::BadDirectory},
      {"no cmap", [](ByteVector& f) { renameTable(f, "cmap"); }, Refusal::MissingTable},
      {"no glyf", [](ByteVector& f) { renameTable(f, "glyf"); }, Refusal::MissingTable},
      {"no head", [](ByteVector& f) { renameTable(f, "head"); }, Refusal::MissingTable},
      {"no loca", [](ByteVector& f) { renameTable(f, "loca"); }, Refusal::MissingTable},
      {"no name", [](ByteVector& f) { renameTable(f, "name"); }, Refusal::MissingTable},
      {"no Windows cmap", [](ByteVector& f) { set16(f, offsetOf(f, "cmap") + 4 + 16, 2); },
       Refusal::NoWindowsCmap},
      {"Windows cmap in format 6", [](ByteVector& f) { set16(f, windowsSubtable(f), 6); },
       Refusal::UnsupportedCmap},
      {"Windows cmap past the table",
       [](ByteVector& f) {
         // The Windows record's subtable offset is set to the cmap length, so the subtable begins
         // where the table ends.
         set32(f, offsetOf(f, "cmap") + 4 + 16 + 4,
               static_cast<std::uint32_t>(lengthOf(f, "cmap")));
       },
       Refusal::BadCmap},
      {"subtable longer than cmap", [](ByteVector& f) { set16(f, windowsSubtable(f) + 2, 0xFFFF); },
       Refusal::BadCmap},
      {"segments beyond the subtable",
       [](ByteVector& f) { set16(f, windowsSubtable(f) + 6, 0xFFFE); }, Refusal::BadCmap},
      {"character mapped past the last glyph",
       [](ByteVector& f) {
         const std::size_t sub = windowsSubtable(f);
         const std::size_t count = be16(f, sub + 6) / 2;
         const std::size_t i = segmentOf(f, 0x41);
         // idDelta is at +16+4·count and idRangeOffset at +16+6·count. With a zero range offset
         // the glyph is code plus delta: 0x41 + (60000 − 0x41) = 60000, beyond Liberation Sans's
         // glyphs.
         set16(f, sub + 16 + 4 * count + 2 * i, 60000 - 0x41);
         set16(f, sub + 16 + 6 * count + 2 * i, 0);
       },
       Refusal::BadCmap},
      {"head too short", [](ByteVector& f) { set32(f, recordOf(f, "head") + 12, 50); },
       Refusal::BadHead},
      {"long offsets claimed", [](ByteVector& f) { set16(f, offsetOf(f, "head") + 50, 1); },
       Refusal::BadLoca},
      {"offsets fall back",
       [](ByteVector& f) {
         // Entry 40 is set above entry 42, so the offsets run backwards.
         set16(f, offsetOf(f, "loca") + 2 * 40, be16(f, offsetOf(f, "loca") + 2 * 42) + 1);
       },
       Refusal::BadLoca},
      {"last offset past glyf",
       [](ByteVector& f) { set16(f, offsetOf(f, "loca") + lengthOf(f, "loca") - 2, 0xFFFF); },
       Refusal::BadLoca},
      {"one offset only", [](ByteVector& f) { set32(f, recordOf(f, "loca") + 12, 2); },
       Refusal::BadLoca},
      {"component past the last glyph",
       [](ByteVector& f) { set16(f, glyphAt(f, 169) + 12, 0xFFF0); }, Refusal::BadGlyph},
      {"composite that never ends",
       [](ByteVector& f) {
         // Every component claims another follows, so the walk runs into the
         // next glyph unless it stops at this one's end.
         const std::size_t at = glyphAt(f, 169);
         const std::size_t end = glyphAt(f, 170);
         // From the first component's flags onward, every word becomes 0x0020, the more-components
         // flag, including the words that would be glyph ids and arguments.
         for (std::size_t p = at + 10; p + 1 < end; p += 2) set16(f, p, 0x0020);
       },
       Refusal::BadGlyph},
      {"name records past the table",
       [](ByteVector& f) { set16(f, offsetOf(f, "name") + 2, 0x7FFF); }, Refusal::BadName},
      {"name string past the table",
       [](ByteVector& f) { set16(f, offsetOf(f, "name") + 6 + 10, 0xFFF0); }, Refusal::BadName},
  };
  // Each mutation gets a fresh copy. The codes include é, so the composite glyph 169 is reached by
  // the glyph cases.
  for (const Mutation& m : mutations) {
    ByteVector font = original;
    m.apply(font);
    const std::vector<std::uint16_t> codes = {0x41, 0x42, 0xE9, 0x20};
    Result result = subsetFont(font, codes);
    EXPECT_EQ(result.refusal, m.expected) << m.what;
    EXPECT_FALSE(result.subset.has_value()) << m.what;
  }
}

TEST(Malformed, BrokenGlyphsOfAMadeFontAreRefused) {
  struct Case {
    const char* what;
    testing::ByteVector glyph;
  };
  // Glyph 2 is the broken one and is reached through 0x41. The cases cut the header below 10
  // bytes, drop the last 2 bytes, or end inside the first component record.
  testing::ByteVector composite = testing::compositeGlyph({1, 1});
  const Case cases[] = {
      {"header cut", testing::ByteVector(4, 0)},
      {"last component cut", testing::ByteVector(composite.begin(), composite.end() - 2)},
      {"component record cut", testing::ByteVector(composite.begin(), composite.begin() + 12)},
      {"scale past the end",
       [&] {
         testing::ByteVector g = testing::compositeGlyph({1});
         // Byte 11 is the low byte of the first component's flags, which start just after the
         // 10-byte glyph header.
         g[11] |= 0x80;  // a two-by-two matrix follows, but the glyph ends
         return g;
       }()},
  };
  for (const Case& c : cases) {
    testing::FontSpec spec;
    spec.glyphs = {testing::simpleGlyph(1), testing::simpleGlyph(2), c.glyph};
    // Padded to even length, since short loca can only hold even offsets.
    if (spec.glyphs[2].size() % 2 != 0) spec.glyphs[2].push_back(0);
    spec.cmap = {{0x41, 2}};
    const std::vector<std::uint16_t> codes = {0x41};
    EXPECT_EQ(subsetFont(testing::buildFont(spec), codes).refusal, Refusal::BadGlyph) << c.what;
  }
}

TEST(Malformed, CorruptedBytesNeverGiveAnUncheckedSubset) {
  // Random damage to the parts of two fonts that the subsetter reads. Whatever
  // comes back must be refused or pass as a whole font.
  for (const std::string& path : {testing::kLiberationSans, testing::kDejaVuSans}) {
    const ByteVector original = testing::readFile(path);
    ASSERT_FALSE(original.empty());
    struct Range {
      std::size_t start;
      std::size_t length;
    };
    // The directory, head, loca and name are damaged whole, but cmap and glyf only in their first
    // 4096 and 60000 bytes.
    const std::vector<Range> ranges = {
        {0, 12 + 16 * std::size_t{be16(original, 4)}},
        {offsetOf(original, "cmap"), std::min<std::size_t>(lengthOf(original, "cmap"), 4096)},
        {offsetOf(original, "head"), lengthOf(original, "head")},
        {offsetOf(original, "loca"), lengthOf(original, "loca")},
        {offsetOf(original, "name"), lengthOf(original, "name")},
        {offsetOf(original, "glyf"), std::min<std::size_t>(lengthOf(original, "glyf"), 60000)},
    };
    const std::vector<std::uint16_t> codes = {0x20, 0x41, 0x61, 0xE9, 0xC5, 0x1C4, 0x2019};
    std::uint32_t seed = 2024;
    // A linear congruential step. The top 24 bits are returned because the low bits cycle fast,
    // and the fixed seed makes each round repeatable from its number.
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    int refused = 0;
    for (int round = 0; round < 1500; ++round) {
      ByteVector font = original;
      const Range& range = ranges[next() % ranges.size()];
      for (int hits = 1 + static_cast<int>(next() % 3); hits > 0; --hits) {
        font[range.start + next() % range.length] = static_cast<std::uint8_t>(next());
      }
      // One round in eight also cuts the image to a random length below its size.
      if (next() % 8 == 0) font.resize(next() % font.size());
      Result result = subsetFont(font, codes);
      if (!result) {
        ++refused;
        continue;
      }
      // A subset that is returned must have a word sum over the whole image equal to the
      // whole-font constant.
      EXPECT_EQ(sfnt::wordSum(result.subset->font), sfnt::kWholeFontSum) << path << " " << round;
    }
    // At least one refusal shows that the damage reached the checks.
    EXPECT_GT(refused, 0) << path;
  }
}

}  // namespace
}  // namespace subset
