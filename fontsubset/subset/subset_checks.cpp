/*
 * Checks a finished subset against its input using the tests' own directory and loca reader. The
 * directory must list the expected tables in tag order, and each table must start where the padded
 * one before it ends. Every table sum and the whole-font sum must hold. Glyph by glyph, kept
 * outlines must match the input byte for byte, and every other glyph must have length zero.
 */
#include "subset_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "sfnt/checksum.h"

namespace subset::testing {

void expectSoundSubset(const ByteVector& input, const Subset& subset, bool rebuilt) {
  const ByteVector& out = subset.font;
  std::vector<std::string> expectedTags;
  std::set<std::string> inputTags;
  for (const auto& e : tableEntries(input)) inputTags.insert(e.tag);
  for (const char* tag : {"OS/2", "cmap", "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca",
                          "maxp", "name", "post", "prep"}) {
    const std::string t = tag;
    // glyf, loca and name are always written. cmap and post appear exactly when the tables are
    // rebuilt, whatever the input holds. Every other table appears only when the input has it.
    const bool always = t == "glyf" || t == "loca" || t == "name";
    const bool rebuiltOnly = t == "cmap" || t == "post";
    if (rebuiltOnly ? rebuilt : (always || inputTags.count(t) != 0)) expectedTags.push_back(t);
  }
  std::vector<std::string> tags;
  std::uint32_t expectedOffset = 12 + 16 * static_cast<std::uint32_t>(expectedTags.size());
  for (const auto& e : tableEntries(out)) {
    tags.push_back(e.tag);
    EXPECT_EQ(e.offset, expectedOffset) << e.tag;
    expectedOffset += (e.length + 3) / 4 * 4;
    ByteVector table(out.begin() + e.offset, out.begin() + e.offset + (e.length + 3) / 4 * 4);
    // Bytes 8 to 11 are head's checkSumAdjustment, which head's table sum is taken without.
    if (e.tag == "head") std::fill(table.begin() + 8, table.begin() + 12, 0);
    EXPECT_EQ(sfnt::wordSum(table), e.checksum) << e.tag;
  }
  EXPECT_EQ(tags, expectedTags);
  EXPECT_EQ(out.size(), expectedOffset);
  EXPECT_EQ(sfnt::wordSum(out), sfnt::kWholeFontSum);
  EXPECT_EQ(be16(out, 4), expectedTags.size());

  const auto inLengths = glyphLengths(input);
  const auto outLengths = glyphLengths(out);
  ASSERT_EQ(inLengths.size(), outLengths.size());
  EXPECT_EQ(subset.glyphCount, inLengths.size());
  const ByteVector inGlyf = tableBytes(input, "glyf");
  const ByteVector outGlyf = tableBytes(out, "glyf");
  const std::set<std::uint16_t> kept(subset.glyphs.begin(), subset.glyphs.end());
  EXPECT_TRUE(std::is_sorted(subset.glyphs.begin(), subset.glyphs.end()));
  EXPECT_EQ(kept.count(0), 1u);
  std::uint32_t inAt = 0;
  std::uint32_t outAt = 0;
  // Input and output glyph data are walked in step, each advancing by its own glyph lengths, so a
  // kept glyph is compared at its own place in each file.
  for (std::size_t g = 0; g < inLengths.size(); ++g) {
    if (kept.count(static_cast<std::uint16_t>(g))) {
      ASSERT_EQ(outLengths[g], inLengths[g]) << "glyph " << g;
      EXPECT_TRUE(std::equal(inGlyf.begin() + inAt, inGlyf.begin() + inAt + inLengths[g],
                             outGlyf.begin() + outAt))
          << "glyph " << g;
    } else {
      EXPECT_EQ(outLengths[g], 0u) << "glyph " << g;
    }
    inAt += inLengths[g];
    outAt += outLengths[g];
  }
  EXPECT_EQ(outAt, outGlyf.size());
}

}  // namespace subset::testing
