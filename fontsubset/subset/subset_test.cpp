/*
 * Exercises subsetFont end to end on fonts built in memory and on installed system fonts. The
 * tests cover glyph closure through nested and cyclic composites, the segments and Macintosh map
 * of the rebuilt cmap, the name and post tables, the path without rebuilt tables, and the
 * composite nesting limit. Each successful case also runs through expectSoundSubset. A final test
 * calls the table writers directly with slots one byte short and one byte long to show they refuse
 * rather than truncate or overrun.
 */
#include "subset/subset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "plan.h"
#include "sfnt/checksum.h"
#include "subset_checks.h"
#include "tables.h"
#include "testing_font.h"

namespace subset {
namespace {

using testing::ByteVector;
using testing::Segment;

// Glyphs 0..299 with distinct outlines; 280..283 nest composites two deep,
// 290 names itself and 291/292 name each other.
testing::FontSpec fixtureSpec() {
  // Each simple glyph's marker is its index plus 7, so no two outlines share bytes and a misplaced
  // glyph shows up in the byte comparison.
  testing::FontSpec spec;
  for (int i = 0; i < 300; ++i)
    spec.glyphs.push_back(testing::simpleGlyph(static_cast<std::int16_t>(i + 7)));
  // Glyph 292 also names 5, so the cycle must pull in a plain glyph, and closure must stop on ids
  // it has already seen.
  spec.glyphs[280] = testing::compositeGlyph({281, 282});
  spec.glyphs[281] = testing::compositeGlyph({283});
  spec.glyphs[290] = testing::compositeGlyph({290});
  spec.glyphs[291] = testing::compositeGlyph({292});
  spec.glyphs[292] = testing::compositeGlyph({291, 5});
  // 0x50 -> 255, 0xFF -> 100 and 0x100 -> 101 sit at the edges of the Macintosh map, and 0xFFFE
  // and 0xFFFF reach the top code.
  spec.cmap = {{0x41, 36},    {0x42, 37},    {0x43, 38},   {0x44, 40},   {0x50, 255},
               {0xE9, 280},   {0xFE, 254},   {0xFF, 100},  {0x100, 101}, {0x2000, 290},
               {0x2001, 291}, {0xFFFE, 149}, {0xFFFF, 150}};
  spec.names = {{1, 0, 0, 1, "Fixture"},
                {1, 0, 0, 4, "Fixture Regular"},
                {3, 1, 0x409, 1, testing::utf16be("Fixture")},
                {3, 1, 0x409, 4, testing::utf16be("Fixture Regular")}};
  return spec;
}

const ByteVector& fixtureFont() {
  // Built once and shared by every test in this file.
  static const ByteVector font = testing::buildFont(fixtureSpec());
  return font;
}

Result run(const ByteVector& font, std::vector<std::uint16_t> codes, const Options& options = {}) {
  return subsetFont(font, std::span<const std::uint16_t>(codes), options);
}

// The glyph a rebuilt format 4 subtable gives `code` (the subtable has no
// glyphIdArray, so every segment maps by delta).
std::uint16_t lookUp(const std::vector<Segment>& segments, std::uint16_t code) {
  // Segments rise by end code, so the first segment with end >= code is the only candidate. For
  // example, 0x42 in {0x41, 0x43, 36 - 0x41} gives 0x42 + delta = 37 modulo 2^16, and a code below
  // that segment's start maps to 0.
  for (const Segment& s : segments) {
    if (s.end >= code) return code < s.start ? 0 : static_cast<std::uint16_t>(code + s.delta);
  }
  return 0;
}

TEST(Subset, RunsGlyphClosureAndCharacterMapOfTheFixture) {
  struct Case {
    const char* what;
    std::vector<std::uint16_t> codes;
    std::vector<Segment> segments;
    std::vector<std::uint16_t> glyphs;
  };
  // The delta that carries code to glyph, wrapped to 16 bits: d(36, 0x41) is 36 - 65 = -29, stored
  // as 65507.
  const auto d = [](int glyph, int code) { return static_cast<std::uint16_t>(glyph - code); };
  // The closing segment format 4 requires: code 0xFFFF with delta 1 wraps to glyph 0.
  const Segment closing{0xFFFF, 0xFFFF, 1, 0};
  // When a run already ends at 0xFFFF, as in the two 0xFFFF cases, it serves as the closing
  // segment and no extra one is added. Unmapped codes add no segment and no glyph besides 0.
  const Case cases[] = {
      {"nothing used", {}, {closing}, {0}},
      {"one run", {0x41, 0x42, 0x43}, {{0x41, 0x43, d(36, 0x41), 0}, closing}, {0, 36, 37, 38}},
      {"two runs",
       {0x41, 0x43},
       {{0x41, 0x41, d(36, 0x41), 0}, {0x43, 0x43, d(38, 0x43), 0}, closing},
       {0, 36, 38}},
      {"unordered, twice",
       {0x43, 0x41, 0x42, 0x41},
       {{0x41, 0x43, d(36, 0x41), 0}, closing},
       {0, 36, 37, 38}},
      {"codes rise, glyphs jump",
       {0x43, 0x44},
       {{0x43, 0x43, d(38, 0x43), 0}, {0x44, 0x44, d(40, 0x44), 0}, closing},
       {0, 38, 40}},
      {"unmapped only", {0x1234, 0x20}, {closing}, {0}},
      {"run reaching 0xFFFF",
       {0xFFFE, 0xFFFF},
       {{0xFFFE, 0xFFFF, d(149, 0xFFFE), 0}},
       {0, 149, 150}},
      {"0xFFFF alone", {0xFFFF}, {{0xFFFF, 0xFFFF, d(150, 0xFFFF), 0}}, {0, 150}},
      {"nested composite",
       {0xE9},
       {{0xE9, 0xE9, d(280, 0xE9), 0}, closing},
       {0, 280, 281, 282, 283}},
      {"composites naming themselves and each other",
       {0x2000, 0x2001},
       {{0x2000, 0x2001, d(290, 0x2000), 0}, closing},
       {0, 5, 290, 291, 292}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result result = run(fixtureFont(), c.codes);
    ASSERT_TRUE(result) << refusalText(result.refusal);
    const Subset& subset = *result.subset;
    testing::expectSoundSubset(fixtureFont(), subset, true);
    EXPECT_EQ(testing::rebuiltSegments(subset.font), c.segments);
    EXPECT_EQ(subset.glyphs, c.glyphs);
    // The 4-byte header, two 8-byte encoding records and the 262-byte format 0 subtable end at
    // 282. Format 4's 16 fixed bytes bring the total to 298, and each segment then adds four
    // 2-byte fields.
    EXPECT_EQ(testing::tableBytes(subset.font, "cmap").size(), 298 + 8 * c.segments.size());
    // Every character the subset reports must come out of the rebuilt segments as the same glyph.
    for (const CharGlyph& ch : subset.characters) {
      EXPECT_EQ(lookUp(c.segments, ch.code), ch.glyph);
    }
  }
}

TEST(Subset, MacintoshMapHoldsOnlyCodesAndGlyphsBelow255) {
  // 0x50 maps to glyph 255 and 0xFF is code 255, so each fails one side of the Macintosh limit,
  // while 0xFE -> 254 passes both.
  Result result = run(fixtureFont(), {0x41, 0x50, 0xFE, 0xFF, 0x100});
  ASSERT_TRUE(result);
  const ByteVector format0 = testing::rebuiltFormat0(result.subset->font);
  ByteVector expected(256, 0);
  expected[0x41] = 36;
  expected[0xFE] = 254;  // 0x50 -> 255 and 0xFF -> 100 stay out
  EXPECT_EQ(format0, expected);
  const auto segments = testing::rebuiltSegments(result.subset->font);
  const std::pair<std::uint16_t, std::uint16_t> expectations[] = {
      {0x41, 36}, {0x50, 255}, {0xFE, 254}, {0xFF, 100}, {0x100, 101}};
  // The Windows subtable still maps all five codes, including the two the Macintosh map drops.
  for (const auto& [code, glyph] : expectations) EXPECT_EQ(lookUp(segments, code), glyph) << code;
  const std::vector<CharGlyph> characters = {
      {0x41, 36}, {0x50, 255}, {0xFE, 254}, {0xFF, 100}, {0x100, 101}};
  EXPECT_EQ(result.subset->characters, characters);
  const ByteVector cmap = testing::tableBytes(result.subset->font, "cmap");
  // Encoding records: Macintosh Roman at 20, then Windows with the input's encoding at 282.
  EXPECT_EQ(ByteVector(cmap.begin(), cmap.begin() + 20),
            (ByteVector{0, 0, 0, 2, 0, 1, 0, 0, 0, 0, 0, 20, 0, 3, 0, 1, 0, 0, 1, 26}));
}

TEST(Subset, EmptyGlyphZeroKeepsTheFirstGlyphWithAnOutline) {
  testing::FontSpec spec;
  // Glyphs 0 to 2 are empty and 3 is a composite of 4; only 0x20 is mapped, to glyph 1. The
  // expected set also holds 3 and its component 4, which no code reaches, while empty glyph 2 is
  // left out.
  spec.glyphs = {{}, {}, {}, testing::compositeGlyph({4}), testing::simpleGlyph(9)};
  spec.cmap = {{0x20, 1}};
  const ByteVector font = testing::buildFont(spec);
  Result result = run(font, {0x20, 0x41});
  ASSERT_TRUE(result) << refusalText(result.refusal);
  EXPECT_EQ(result.subset->glyphs, (std::vector<std::uint16_t>{0, 1, 3, 4}));
  testing::expectSoundSubset(font, *result.subset, true);

  // A font with no outline at all gives an empty glyf table, which must still pass the checks.
  spec.glyphs = {{}, {}};
  const ByteVector blank = testing::buildFont(spec);
  result = run(blank, {0x20});
  ASSERT_TRUE(result) << refusalText(result.refusal);
  EXPECT_EQ(testing::tableBytes(result.subset->font, "glyf").size(), 0u);
  testing::expectSoundSubset(blank, *result.subset, true);
}

TEST(Subset, CompositeNestingDeeperThanTheLimitIsRefused) {
  // Glyph 1 heads a chain of `depth` composites, each naming the next and ending at a simple
  // glyph; 16 levels are accepted and 17 are refused as BadGlyph.
  for (const int depth : {16, 17}) {
    testing::FontSpec spec;
    spec.glyphs.push_back(testing::simpleGlyph(1));
    for (int i = 1; i <= depth; ++i) {
      spec.glyphs.push_back(testing::compositeGlyph({static_cast<std::uint16_t>(i + 1)}));
    }
    spec.glyphs.push_back(testing::simpleGlyph(2));
    spec.cmap = {{0x41, 1}};
    Result result = run(testing::buildFont(spec), {0x41});
    EXPECT_EQ(result.refusal, depth <= 16 ? Refusal::None : Refusal::BadGlyph) << depth;
  }
}

TEST(Subset, NameTableKeepsIdsZeroToSevenOfTwoPlatformsWithThePrefix) {
  using testing::utf16be;
  testing::FontSpec spec = fixtureSpec();
  // Long loca offsets here run that format through expectSoundSubset as well.
  spec.longLoca = true;
  // Several records are absent from every expected output: the Unicode-platform one, the Macintosh
  // record with language 5, the German Windows one, and Macintosh name id 8. The list also has an
  // empty Windows id 2 ahead of a non-empty one, and two US English id 1 records, of which the
  // first is kept.
  spec.names = {
      {0, 3, 0, 1, utf16be("Unicode")},
      {3, 1, 0x409, 2, ""},
      {1, 0, 0, 0, "(c) Maker"},
      {1, 0, 0, 1, "Fam"},
      {1, 0, 0, 2, "Regular"},
      {1, 0, 0, 3, "Maker:Fam:2001"},
      {1, 0, 0, 4, "Fam Regular"},
      {1, 0, 0, 5, "Version 1.0"},
      {1, 0, 0, 6, "Fam-Regular"},
      {1, 0, 0, 7, "Trademark"},
      {1, 0, 0, 8, "Maker"},
      {1, 0, 5, 1, "Autre"},
      {3, 1, 0x407, 1, utf16be("Deutsch")},
      {3, 1, 0x409, 1, utf16be("Fam")},
      {3, 1, 0x409, 2, utf16be("Regular")},
      {3, 1, 0x409, 1, utf16be("Second")},
      {3, 1, 0x409, 3, utf16be("Unique")},
      {3, 1, 0x409, 5, utf16be("Version 1.0")},
      {3, 1, 0x409, 6, utf16be("Fam-Regular")},
  };
  const ByteVector font = testing::buildFont(spec);
  struct Case {
    std::string prefix;
    std::vector<testing::NameEntry> expected;
  };
  // In both cases id 3 takes the full name's text and id 5 disappears. The Windows side has no
  // full name, so its id 3 is dropped too. The prefix goes only before ids 1, 3, 4 and 6.
  const Case cases[] = {
      {"",
       {{1, 0, 0, 0, "(c) Maker"},
        {1, 0, 0, 1, "Fam"},
        {1, 0, 0, 2, "Regular"},
        {1, 0, 0, 3, "Fam Regular"},
        {1, 0, 0, 4, "Fam Regular"},
        {1, 0, 0, 6, "Fam-Regular"},
        {1, 0, 0, 7, "Trademark"},
        {3, 1, 0x409, 1, utf16be("Fam")},
        {3, 1, 0x409, 2, utf16be("Regular")},
        {3, 1, 0x409, 6, utf16be("Fam-Regular")}}},
      {"ABCDEF+",
       {{1, 0, 0, 0, "(c) Maker"},
        {1, 0, 0, 1, "ABCDEF+Fam"},
        {1, 0, 0, 2, "Regular"},
        {1, 0, 0, 3, "ABCDEF+Fam Regular"},
        {1, 0, 0, 4, "ABCDEF+Fam Regular"},
        {1, 0, 0, 6, "ABCDEF+Fam-Regular"},
        {1, 0, 0, 7, "Trademark"},
        {3, 1, 0x409, 1, utf16be("ABCDEF+Fam")},
        {3, 1, 0x409, 2, utf16be("Regular")},
        {3, 1, 0x409, 6, utf16be("ABCDEF+Fam-Regular")}}},
  };
  for (const Case& c : cases) {
    Options options;
    options.namePrefix = c.prefix;
    Result result = run(font, {0x41}, options);
    ASSERT_TRUE(result) << refusalText(result.refusal);
    EXPECT_EQ(testing::nameEntries(result.subset->font), c.expected) << c.prefix;
    const ByteVector name = testing::tableBytes(result.subset->font, "name");
    EXPECT_EQ(testing::be16(name, 0), 0);
    // Format 0 name table: string storage starts after the 6-byte header and 12 bytes per record.
    EXPECT_EQ(testing::be16(name, 4), 6 + 12 * c.expected.size());
    testing::expectSoundSubset(font, *result.subset, true);
  }
}

TEST(Subset, PostIsVersionThreeWithTheInputsLineAndSlantValues) {
  testing::FontSpec spec = fixtureSpec();
  for (const bool withPost : {true, false}) {
    spec.withPost = withPost;
    Result result = run(testing::buildFont(spec), {0x41});
    ASSERT_TRUE(result);
    // Thirty-two bytes of version 3.0 (0x00030000). Bytes 4 to 15 carry italicAngle, underline
    // position and thickness, and isFixedPitch from the input, or stay zero when the input has no
    // post.
    ByteVector expected(32, 0);
    expected[1] = 3;
    if (withPost) {
      const ByteVector copied = {0xFF, 0xF4, 0, 0, 0xFF, 0xB5, 0, 50, 0, 0, 0, 1};
      std::copy(copied.begin(), copied.end(), expected.begin() + 4);
    }
    EXPECT_EQ(testing::tableBytes(result.subset->font, "post"), expected) << withPost;
  }
}

TEST(Subset, WithoutRebuildTheCallersGlyphsAreKeptAndCmapAndPostDropped) {
  // A duplicate pair and a composite that no code maps. The kept set comes back sorted and without
  // duplicates, includes glyph 0, and closes 280 over 281 to 283.
  const std::vector<CharGlyph> characters = {{0x41, 40}, {0x41, 40}, {0x99, 280}};
  Options options;
  options.rebuildTables = false;
  Result result = subsetFont(fixtureFont(), characters, options);
  ASSERT_TRUE(result) << refusalText(result.refusal);
  EXPECT_EQ(result.subset->glyphs, (std::vector<std::uint16_t>{0, 40, 280, 281, 282, 283}));
  testing::expectSoundSubset(fixtureFont(), *result.subset, false);

  // The fixture has glyphs 0 to 299, so id 300 is past the end.
  const std::vector<CharGlyph> pastTheEnd = {{0x41, 300}};
  EXPECT_EQ(subsetFont(fixtureFont(), pastTheEnd, options).refusal, Refusal::BadArgument);
}

// Real fonts from the system's font packages.
TEST(Subset, RealFontsShrinkAndStaySound) {
  struct Case {
    std::string font;
    std::u16string text;
  };
  const std::u16string ascii =
      u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,;:!?";
  const std::u16string accents = u"Crème brûlée, façade, naïve, Ærøskøbing, Ångström, żółć, ÿ";
  const Case cases[] = {
      {testing::kDejaVuSans, u""},
      {testing::kDejaVuSans, ascii},
      {testing::kDejaVuSans, accents + u"\u01C4\u01C5\u0149"},  // composites of composites
      {testing::kLiberationSans, ascii},
      {testing::kLiberationSans, accents + u"\u0400"},
      {testing::kLiberationSerifBold, accents},
      {testing::kLiberationSerifBold, u"\uE000\uF8FF\uFFFF"},  // nothing mapped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font + " with " + std::to_string(c.text.size()) + " units");
    const ByteVector font = testing::readFile(c.font);
    ASSERT_FALSE(font.empty());
    std::vector<std::uint16_t> codes(c.text.begin(), c.text.end());
    Result result = run(font, codes);
    ASSERT_TRUE(result) << refusalText(result.refusal);
    // Every case, even the full ASCII set, must come out under half the input's size.
    EXPECT_LT(result.subset->font.size(), font.size() / 2);
    testing::expectSoundSubset(font, *result.subset, true);
    std::set<std::uint16_t> distinct(codes.begin(), codes.end());
    // Unmapped and repeated codes add no character, so the reported list can be shorter than the
    // distinct codes.
    EXPECT_LE(result.subset->characters.size(), distinct.size());
  }
}

TEST(Subset, AccentedLettersKeepTheirUnmappedComponents) {
  // In both fonts é is a composite of "e" (72) and "acute", which no
  // character maps.
  const std::pair<std::string, std::uint16_t> fonts[] = {{testing::kLiberationSans, 116},
                                                         {testing::kDejaVuSans, 118}};
  for (const auto& [path, acute] : fonts) {
    Result result = run(testing::readFile(path), {0xE9});
    ASSERT_TRUE(result) << path;
    const auto& glyphs = result.subset->glyphs;
    EXPECT_TRUE(std::binary_search(glyphs.begin(), glyphs.end(), std::uint16_t{72})) << path;
    EXPECT_TRUE(std::binary_search(glyphs.begin(), glyphs.end(), acute)) << path;
    // Glyph 0, é, e and acute.
    EXPECT_EQ(glyphs.size(), 4u) << path;
  }
}

// Each rebuilt table is written into a slot sized from its plan; a slot of
// any other size must be answered with false (the build then refuses), never
// with a table cut short or written past its end.
TEST(Subset, TablesRefuseASlotOfAnotherSizeThanPlanned) {
  std::optional<InputFont> font;
  ASSERT_EQ(openFont(fixtureFont(), true, font), Refusal::None);
  Plan plan;
  const std::vector<CharGlyph> used = {{0x41, 0}, {0x42, 0}, {0xE9, 0}};
  ASSERT_EQ(mapCharacters(*font, used, true, plan.characters), Refusal::None);
  ASSERT_EQ(closeGlyphs(*font, plan), Refusal::None);
  CmapTable cmap;
  ASSERT_EQ(cmap.plan(plan.characters, 1), Refusal::None);
  NameTable name;
  ASSERT_EQ(name.plan(font->name, "AB+"), Refusal::None);
  // The fixture uses short offsets: two bytes for each glyph plus one.
  const std::size_t locaLength = 2 * (font->offsets.glyphCount() + 1);

  struct Table {
    const char* what;
    std::size_t planned;
    std::function<bool(std::span<std::uint8_t>)> write;
  };
  const Table tables[] = {
      {"cmap", cmap.length(), [&](std::span<std::uint8_t> out) { return cmap.write(out); }},
      {"name", name.length(), [&](std::span<std::uint8_t> out) { return name.write(out); }},
      {"post", kPostLength, [&](std::span<std::uint8_t> out) { return writePost(font->post, out); }},
      {"glyf", plan.glyfLength,
       [&](std::span<std::uint8_t> out) {
         // The other slot is sized exactly, so only the slot under test can cause a refusal.
         std::vector<std::uint8_t> loca(locaLength);
         return writeGlyfLoca(*font, plan.glyphs, out, loca);
       }},
      {"loca", locaLength,
       [&](std::span<std::uint8_t> out) {
         std::vector<std::uint8_t> glyf(plan.glyfLength);
         return writeGlyfLoca(*font, plan.glyphs, glyf, out);
       }},
  };
  for (const Table& t : tables) {
    // One byte short, exact, and one byte long; only the exact size may succeed.
    for (const std::size_t size : {t.planned - 1, t.planned, t.planned + 1}) {
      // Eight 0xAA bytes after the slot reveal any write past its end, whether or not the call
      // succeeded.
      std::vector<std::uint8_t> slot(size + 8, 0xAA);  // guard bytes past the slot
      EXPECT_EQ(t.write(std::span<std::uint8_t>(slot).first(size)), size == t.planned)
          << t.what << " in " << size << " bytes";
      EXPECT_TRUE(std::all_of(slot.begin() + static_cast<std::ptrdiff_t>(size), slot.end(),
                              [](std::uint8_t b) { return b == 0xAA; }))
          << t.what << " wrote past its slot of " << size;
    }
  }
}

}  // namespace
}  // namespace subset
