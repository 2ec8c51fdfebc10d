/*
 * Builds a subset font from a font image and a list of characters. It opens the input, maps the
 * characters to glyphs, closes the glyph set over composite components, and plans the rebuilt cmap
 * and name tables. It then sizes every output table, lays the tables end to end after the
 * directory, writes them, and fills in each table checksum and head's checkSumAdjustment. All
 * sizes are fixed before the single allocation, so each writer gets a slot of exactly its planned
 * length and any mismatch becomes WriteFailed. The finished bytes are read back by verifySubset
 * before they are returned, and subsetFont turns a failed allocation into OutOfMemory.
 */
#include "subset/subset.h"

#include <cstring>
#include <new>

#include "font.h"
#include "plan.h"
#include "sfnt/checksum.h"
#include "sfnt/writer.h"
#include "subset/limits.h"
#include "tables.h"
#include "verify.h"

namespace subset {
namespace {

// Which producer supplies a table's bytes: copied unchanged from the input, copied and then
// patched (Head), or generated from the plan.
enum class Source { Copy, Head, Glyf, Loca, Cmap, Post, Name };

// One output table's placement; length is the unpadded size the directory records, while the
// table's slot in the file takes padded(length) bytes.
struct OutputTable {
  sfnt::Tag tag;
  Source source;
  sfnt::Bytes input;  // for copied tables
  std::uint32_t length = 0;
  std::uint32_t offset = 0;
  std::uint32_t checksum = 0;
};

// Rounds up to a multiple of four so every table starts on a four-byte boundary, e.g. 5 -> 8, 8 ->
// 8, 0 -> 0.
std::uint32_t padded(std::uint32_t length) { return (length + 3u) & ~3u; }

Result refuse(Refusal refusal) { return Result{refusal, std::nullopt}; }

Result build(sfnt::Bytes image, std::span<const CharGlyph> characters, const Options& options) {
  const bool rebuild = options.rebuildTables;
  std::optional<InputFont> font;
  if (Refusal refusal = openFont(image, rebuild, font); refusal != Refusal::None) {
    return refuse(refusal);
  }

  Plan plan;
  if (Refusal r = mapCharacters(*font, characters, rebuild, plan.characters); r != Refusal::None) {
    return refuse(r);
  }
  if (Refusal r = closeGlyphs(*font, plan); r != Refusal::None) return refuse(r);

  CmapTable cmap;
  if (rebuild) {
    // The rebuilt Windows subtable keeps the encoding id of the input's Windows character map,
    // which then appears in its encoding record.
    if (Refusal r = cmap.plan(plan.characters, font->windowsCmap->encodingId); r != Refusal::None) {
      return refuse(r);
    }
  }
  NameTable name;
  if (Refusal r = name.plan(font->name, options.namePrefix); r != Refusal::None) return refuse(r);

  // The tables in ascending tag order, as the directory lists them.
  const struct {
    sfnt::Tag tag;
    Source source;
    bool rebuiltOnly;
  } kTables[] = {
      {tags::kOs2, Source::Copy, false},  {tags::kCmap, Source::Cmap, true},
      {tags::kCvt, Source::Copy, false},  {tags::kFpgm, Source::Copy, false},
      {tags::kGlyf, Source::Glyf, false}, {tags::kHead, Source::Head, false},
      {tags::kHhea, Source::Copy, false}, {tags::kHmtx, Source::Copy, false},
      {tags::kLoca, Source::Loca, false}, {tags::kMaxp, Source::Copy, false},
      {tags::kName, Source::Name, false}, {tags::kPost, Source::Post, true},
      {tags::kPrep, Source::Copy, false},
  };
  OutputTable tables[std::size(kTables)];
  std::size_t count = 0;
  // loca holds one offset per glyph plus the end of the last glyph, so 300 glyphs give 301
  // entries.
  const std::uint32_t locaEntries = font->offsets.glyphCount() + 1;
  for (const auto& entry : kTables) {
    if (entry.rebuiltOnly && !rebuild) continue;
    OutputTable& table = tables[count];
    // Reassigning also resets length, offset and checksum, because a slot left behind by an entry
    // skipped below is reused by the next entry.
    table = {entry.tag, entry.source, {}};
    switch (entry.source) {
      case Source::Copy:
      case Source::Head: {
        auto input = font->directory.table(entry.tag);
        if (!input) continue;
        table.input = *input;
        table.length = static_cast<std::uint32_t>(input->size());
        break;
      }
      case Source::Glyf:
        table.length = plan.glyfLength;
        break;
      case Source::Loca:
        // Keeps the loca length under the size limit and clear of 32-bit overflow. With short
        // offsets, 301 entries take 602 bytes; with long offsets they take 1204.
        if (locaEntries > (kMaxFontSize / 4)) return refuse(Refusal::TooLarge);
        table.length = locaEntries * (font->offsets.longFormat() ? 4u : 2u);
        break;
      case Source::Cmap:
        table.length = cmap.length();
        break;
      case Source::Post:
        table.length = kPostLength;
        break;
      case Source::Name:
        table.length = name.length();
        break;
    }
    ++count;
  }

  // Tables start right after the directory; with the 12-byte header and 16-byte records the checks
  // expect, eleven tables put the first one at 188. Sixty-four bits let the running sum pass
  // kMaxFontSize without wrapping.
  std::uint64_t size = sfnt::kOffsetTableSize + sfnt::kTableRecordSize * count;
  for (std::size_t i = 0; i < count; ++i) {
    tables[i].offset = static_cast<std::uint32_t>(size);
    size += padded(tables[i].length);
    // Checked after every table, so each offset stored above is within the limit before it is
    // narrowed to 32 bits.
    if (size > kMaxFontSize) return refuse(Refusal::TooLarge);
  }

  Subset result;
  result.font.resize(static_cast<std::size_t>(size));  // zero-filled, so padding is zero
  std::span<std::uint8_t> out(result.font);
  const OutputTable* glyfTable = nullptr;
  const OutputTable* locaTable = nullptr;
  // Each table was sized before it was written; one that does not fit its
  // slot would leave part of itself out, so the build stops there.
  bool written = true;
  for (std::size_t i = 0; i < count; ++i) {
    OutputTable& table = tables[i];
    std::span<std::uint8_t> slot = out.subspan(table.offset, table.length);
    switch (table.source) {
      case Source::Copy:
      case Source::Head:
        if (!slot.empty()) std::memcpy(slot.data(), table.input.data(), slot.size());
        if (table.source == Source::Head) {
          // head's checkSumAdjustment is zeroed now so that head's own checksum below is taken
          // with the field at zero; the real value goes in once the whole font is summed. A head
          // too short to hold the field makes the writer fail.
          sfnt::Writer head(slot, kHeadCheckSumAdjustmentOffset);
          head.u32(0);
          written = written && head.ok();
        }
        break;
      case Source::Glyf:
        // glyf and loca are filled together after the loop, because writeGlyfLoca needs both slots
        // at once.
        glyfTable = &table;
        break;
      case Source::Loca:
        locaTable = &table;
        break;
      case Source::Cmap:
        written = written && cmap.write(slot);
        break;
      case Source::Post:
        written = written && writePost(font->post, slot);
        break;
      case Source::Name:
        written = written && name.write(slot);
        break;
    }
  }
  if (!written || glyfTable == nullptr || locaTable == nullptr ||
      !writeGlyfLoca(*font, plan.glyphs, out.subspan(glyfTable->offset, glyfTable->length),
                     out.subspan(locaTable->offset, locaTable->length))) {
    return refuse(Refusal::WriteFailed);
  }

  // Every checksum is taken from what was written, so a font whose own table
  // sums were wrong still gives a subset whose sums are right.
  std::uint32_t wholeSum = 0;
  // Summing the padded length works because padding is zero and every table is four-byte aligned,
  // so the table sums plus the directory's sum equal the sum of the whole file.
  for (std::size_t i = 0; i < count; ++i) {
    tables[i].checksum = sfnt::checksum(out.subspan(tables[i].offset, padded(tables[i].length)));
    wholeSum += tables[i].checksum;
  }
  // The directory is written last, over the zeroed bytes at the start of the output, since it
  // carries the table checksums.
  sfnt::Writer directory(out);
  const sfnt::SearchFields search =
      sfnt::searchFields(static_cast<std::uint32_t>(count), sfnt::kTableRecordSize);
  directory.u32(sfnt::kVersionTrueType);
  directory.u16(static_cast<std::uint16_t>(count));
  directory.u16(search.searchRange);
  directory.u16(search.entrySelector);
  directory.u16(search.rangeShift);
  for (std::size_t i = 0; i < count; ++i) {
    directory.u32(tables[i].tag);
    directory.u32(tables[i].checksum);
    directory.u32(tables[i].offset);
    directory.u32(tables[i].length);
  }
  if (!directory.ok()) return refuse(Refusal::WriteFailed);
  // Adds the header and records just written, which completes the whole-font sum while
  // checkSumAdjustment is still zero.
  wholeSum += sfnt::checksum(out.first(directory.position()));
  for (std::size_t i = 0; i < count; ++i) {
    if (tables[i].source == Source::Head) {
      sfnt::Writer adjustment(out, tables[i].offset + kHeadCheckSumAdjustmentOffset);
      // Adding this value brings the whole file's 32-bit word sum to kWholeFontSum. head's
      // directory checksum stays valid because it was taken with the field at zero.
      adjustment.u32(sfnt::kWholeFontSum - wholeSum);
      if (!adjustment.ok()) return refuse(Refusal::WriteFailed);
    }
  }

  // Reads the finished bytes back against the plan; a mismatch is refused rather than returned.
  if (!verifySubset(*font, result.font, plan.characters, plan.glyphs, rebuild)) {
    return refuse(Refusal::SelfCheckFailed);
  }
  result.characters = std::move(plan.characters);
  result.glyphs = std::move(plan.glyphs);
  // Glyph ids are unchanged, so the subset reports the input's glyph count.
  result.glyphCount = font->offsets.glyphCount();
  return Result{Refusal::None, std::move(result)};
}

}  // namespace

Result subsetFont(std::span<const std::uint8_t> font, std::span<const CharGlyph> characters,
                  const Options& options) {
  try {
    return build(font, characters, options);
  } catch (const std::bad_alloc&) {
    return refuse(Refusal::OutOfMemory);
  }
}

// Each code is paired with glyph 0 and passed on to build; a failed allocation while building the
// list is also reported as OutOfMemory.
Result subsetFont(std::span<const std::uint8_t> font, std::span<const std::uint16_t> codes,
                  const Options& options) {
  try {
    std::vector<CharGlyph> characters;
    characters.reserve(codes.size());
    for (std::uint16_t code : codes) characters.push_back({code, 0});
    return build(font, characters, options);
  } catch (const std::bad_alloc&) {
    return refuse(Refusal::OutOfMemory);
  }
}

// Gives a fixed message for each refusal; a value outside the enumerators falls through to
// "unknown".
const char* refusalText(Refusal refusal) {
  switch (refusal) {
    case Refusal::None:
      return "subset made";
    case Refusal::BadDirectory:
      return "the table directory does not fit the font";
    case Refusal::MissingTable:
      return "a required table is missing";
    case Refusal::NoWindowsCmap:
      return "no Windows character map";
    case Refusal::UnsupportedCmap:
      return "the Windows character map is not format 4";
    case Refusal::BadCmap:
      return "the character map is malformed";
    case Refusal::BadHead:
      return "the head table is too short";
    case Refusal::BadLoca:
      return "the glyph offsets are malformed";
    case Refusal::BadGlyph:
      return "a glyph is malformed";
    case Refusal::BadName:
      return "the name table is malformed";
    case Refusal::BadArgument:
      return "a glyph id is past the last glyph";
    case Refusal::TooLarge:
      return "the subset would not fit its fields";
    case Refusal::OutOfMemory:
      return "out of memory";
    case Refusal::WriteFailed:
      return "a table did not fit its planned size";
    case Refusal::SelfCheckFailed:
      return "the subset failed its own check";
  }
  return "unknown";
}

}  // namespace subset
