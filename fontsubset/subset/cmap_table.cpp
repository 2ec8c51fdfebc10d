/*
 * Writes a cmap table holding a Macintosh Roman format 0 byte map and a platform 3 format 4
 * segment map, built from character–glyph pairs in the order given. plan must run first: it keeps
 * the span and merges pairs into runs, and both length and write derive from those runs. Because
 * only the span is kept, the caller's array must outlive write.
 */
#include "sfnt/writer.h"
#include "subset/limits.h"
#include "tables.h"

namespace subset {

Refusal CmapTable::plan(std::span<const CharGlyph> characters, std::uint16_t encodingId) {
  characters_ = characters;
  encodingId_ = encodingId;
  runs_.clear();
  for (const CharGlyph& c : characters) {
    if (!runs_.empty()) {
      CmapRun& run = runs_.back();
      // A run grows only while code and glyph both step by one. For example, (65→3), (66→4),
      // (67→9) gives the runs {65,3,2} and {67,9,1}.
      if (c.code == run.firstCode + run.length && c.glyph == run.firstGlyph + run.length) {
        ++run.length;
        continue;
      }
    }
    runs_.push_back({c.code, c.glyph, 1});
  }
  return segmentCount() > kMaxCmapSegments ? Refusal::TooLarge : Refusal::None;
}

std::uint32_t CmapTable::segmentCount() const {
  // Format 4 ends with a segment for 0xFFFF; a last run reaching it is that segment.
  const bool endsAtFFFF = !characters_.empty() && characters_.back().code == 0xFFFF;
  // Two runs that do not reach 0xFFFF give 3 segments; if the last code is 0xFFFF they give 2.
  return static_cast<std::uint32_t>(runs_.size()) + (endsAtFFFF ? 0 : 1);
}

// Each segment adds four 16-bit entries: end, start, delta and range offset.
std::uint32_t CmapTable::length() const { return kCmapFixedSize + 8 * segmentCount(); }

bool CmapTable::write(std::span<std::uint8_t> out) const {
  if (out.size() != length()) return false;
  const std::uint32_t segments = segmentCount();
  sfnt::Writer w(out);
  w.u16(0);  // version
  w.u16(2);
  w.u16(1);  // Macintosh, Roman
  w.u16(0);
  w.u32(kCmapFormat0Offset);
  w.u16(3);
  w.u16(encodingId_);
  w.u32(kCmapFormat4Offset);

  w.u16(0);  // format
  w.u16(static_cast<std::uint16_t>(kCmapFormat0Length));
  w.u16(0);  // language
  const std::size_t glyphIdArray = w.position();
  for (const CharGlyph& c : characters_) {
    // Format 0 stops at the first code at or above the limit. Glyphs too large for a byte stay 0
    // in the map.
    if (c.code >= kFormat0Limit) break;
    if (c.glyph < kFormat0Limit) out[glyphIdArray + c.code] = static_cast<std::uint8_t>(c.glyph);
  }

  w.seek(kCmapFormat4Offset);
  const sfnt::SearchFields search = sfnt::searchFields(segments, 2);
  w.u16(4);
  // The subtable length is 16 header bytes plus 8 per segment.
  w.u16(static_cast<std::uint16_t>(16 + 8 * segments));
  w.u16(0);  // language
  w.u16(static_cast<std::uint16_t>(2 * segments));
  w.u16(search.searchRange);
  w.u16(search.entrySelector);
  w.u16(search.rangeShift);
  const bool closing = segments > runs_.size();
  for (const CmapRun& run : runs_)
    w.u16(static_cast<std::uint16_t>(run.firstCode + run.length - 1));
  if (closing) w.u16(0xFFFF);
  w.u16(0);  // reservedPad
  for (const CmapRun& run : runs_) w.u16(run.firstCode);
  if (closing) w.u16(0xFFFF);
  // The delta wraps modulo 65536. Code 65 mapped to glyph 3 stores 0xFFC2, and 65 + 0xFFC2 wraps
  // back to 3.
  for (const CmapRun& run : runs_)
    w.u16(static_cast<std::uint16_t>(run.firstGlyph - run.firstCode));
  if (closing) w.u16(1);  // maps 0xFFFF to glyph 0
  // idRangeOffset: all zero, already so in the zero-filled output, but the
  // slot must reach past them.
  w.skip(2 * segments);
  return w.ok() && w.position() == out.size();
}

}  // namespace subset
