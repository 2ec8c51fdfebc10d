/*
 * Reads, writes and patches the fixed header in front of the record stream. parseHeaderStart
 * checks the magic and reads the three fields every header has. parseHeader builds on it: it
 * refuses version 0, and it reads the long header's fields only when the version is 2 or more and
 * all 56 bytes are there. encodeHeader writes the same layout into a zeroed array.
 * refreshStatistics relies on parseHeader to decide that the bytes hold a long header before it
 * rewrites anything.
 */
#include "spool/header.h"

#include <algorithm>

namespace spool {

namespace {

// Field offsets; the magic fills bytes 0..23.
constexpr std::size_t kVersionAt = 24;
constexpr std::size_t kCompressedAt = 28;
constexpr std::size_t kRecordSetParameterAt = 32;
constexpr std::size_t kRecordSetAt = 36;
constexpr std::size_t kPageCountPlusOneAt = 40;
constexpr std::size_t kSizeRatioAt = 44;
constexpr std::size_t kBlobRatioAt = 45;
constexpr std::size_t kTextObjectRatioAt = 46;
constexpr std::size_t kPointListRatioAt = 47;

// Writes the page count to bytes 40..43 and one ratio to each byte 44..47; bytes 48..55 are never
// written here, so a refresh keeps them.
void putStatistics(MutableBytes b, const HeaderStatistics& s) {
  writeU32(b, kPageCountPlusOneAt, s.pageCountPlusOne);
  b[kSizeRatioAt] = s.sizeRatio;
  b[kBlobRatioAt] = s.blobRatio;
  b[kTextObjectRatioAt] = s.textObjectRatio;
  b[kPointListRatioAt] = s.pointListRatio;
}

}  // namespace

void MetaFileHeader::setStatistics(const HeaderStatistics& s) {
  pageCountPlusOne = s.pageCountPlusOne;
  sizeRatio = s.sizeRatio;
  blobRatio = s.blobRatio;
  textObjectRatio = s.textObjectRatio;
  pointListRatio = s.pointListRatio;
}

bool hasMagic(Bytes bytes) {
  // The size test comes first, so std::equal never reads past a buffer shorter than the magic.
  return bytes.size() >= kMagic.size() &&
         std::equal(kMagic.begin(), kMagic.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::optional<MetaFileHeader> parseHeaderStart(Bytes bytes) {
  if (bytes.size() < kShortHeaderSize || !hasMagic(bytes)) return std::nullopt;
  MetaFileHeader h;
  h.version = fieldU32(bytes, kVersionAt);
  h.compressed = fieldU32(bytes, kCompressedAt);
  h.recordSetParameter = fieldU32(bytes, kRecordSetParameterAt);
  // A short header has no record set field, so the value is fixed at 1 here.
  h.recordSet = 1;
  h.pageCountPlusOne = 0;
  return h;
}

std::optional<MetaFileHeader> parseHeader(Bytes bytes) {
  auto start = parseHeaderStart(bytes);
  if (!start || !start->isKnownVersion()) return std::nullopt;
  MetaFileHeader h = *start;
  if (!h.isLong()) return h;
  // A long version with fewer than 56 bytes is refused, not read past its end.
  if (bytes.size() < kLongHeaderSize) return std::nullopt;
  h.recordSet = fieldU32(bytes, kRecordSetAt);
  h.pageCountPlusOne = fieldU32(bytes, kPageCountPlusOneAt);
  h.sizeRatio = bytes[kSizeRatioAt];
  h.blobRatio = bytes[kBlobRatioAt];
  h.textObjectRatio = bytes[kTextObjectRatioAt];
  h.pointListRatio = bytes[kPointListRatioAt];
  return h;
}

EncodedHeader encodeHeader(const MetaFileHeader& header) {
  EncodedHeader out;
  MutableBytes b(out.bytes);
  // out.bytes is value-initialised, so the reserved tail (bytes 48..55) of a long header stays
  // zero.
  std::copy(kMagic.begin(), kMagic.end(), out.bytes.begin());
  writeU32(b, kVersionAt, header.version);
  writeU32(b, kCompressedAt, header.compressed);
  writeU32(b, kRecordSetParameterAt, header.recordSetParameter);
  // Chosen by version alone: version 1 gives 36, version 7 gives 56.
  out.size = header.size();
  if (!header.isLong()) return out;
  writeU32(b, kRecordSetAt, header.recordSet);
  putStatistics(b, header.statistics());
  return out;
}

bool refreshStatistics(MutableBytes bytes, const HeaderStatistics& statistics) {
  auto header = parseHeader(bytes);
  if (!header || !header->isLong()) return false;
  // Versions 2..4 are raised to kStatisticsVersion so that promisesStatistics holds for readers; 5
  // and above keep their own number.
  if (header->version < kStatisticsVersion) writeU32(bytes, kVersionAt, kStatisticsVersion);
  putStatistics(bytes, statistics);
  return true;
}

}  // namespace spool
