/*
 * Keeps, for each counted object kind, two byte totals: what the records take in the file
 * ("stored") and what they would take if every replay were written out as its definition
 * ("expanded"). statistics() turns these totals into the header's percentages. Callers report each
 * record through otherRecord, the three definition methods, replay or deletion. Counters
 * differences can be folded back in with add.
 */
#include "document_statistics.h"

#include <algorithm>

#include "spool/catalogue.h"

namespace passes {

namespace {

namespace code = spool::code;

// Definitions start with the object's id; what a replay would have to carry
// instead is the rest of the fixed part.
constexpr std::uint32_t kObjectIdSize = 4;

// Record codes missing from the catalogue count as 0 bytes of fixed part.
std::uint32_t fixedLength(std::uint8_t recordCode) {
  const spool::CatalogueEntry* entry = spool::findCatalogueEntry(recordCode);
  return entry == nullptr ? 0 : entry->fixedLength;
}

std::uint32_t withoutId(std::uint8_t recordCode) { return fixedLength(recordCode) - kObjectIdSize; }

}  // namespace

// Integer percentage, rounded down and capped at 255 to fit a byte, e.g. 30 of 120 gives 25. An
// empty whole reads as 100, meaning nothing was saved.
std::uint8_t ratio(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return 100;
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(part * 100 / whole, 255));
}

HeaderStatistics ScanSummary::statistics() const {
  // Bytes outside the counted kinds are added to both totals, so they weigh on the overall ratio
  // without changing it by themselves.
  std::uint64_t storedSum = otherBytes, expandedSum = otherBytes;
  for (std::size_t k = 0; k < kCountedKinds; ++k) {
    storedSum += stored[k];
    expandedSum += expanded[k];
  }
  HeaderStatistics s;
  s.pageCountPlusOne = requestOrPages + 1;
  s.sizeRatio = ratio(storedSum, expandedSum);
  s.blobRatio = ratio(stored[kBlob], expanded[kBlob]);
  s.textObjectRatio = ratio(stored[kTextObject], expanded[kTextObject]);
  s.pointListRatio = ratio(stored[kPointList], expanded[kPointList]);
  return s;
}

DocumentStatistics::Counters DocumentStatistics::Counters::operator-(
    const Counters& earlier) const {
  Counters d;
  // Subtraction is per kind and unsigned, so it assumes `earlier` is no larger in any field.
  for (std::size_t k = 0; k < kCountedKinds; ++k) {
    d.stored[k] = stored[k] - earlier.stored[k];
    d.expanded[k] = expanded[k] - earlier.expanded[k];
  }
  return d;
}

void DocumentStatistics::add(const Counters& more) {
  for (std::size_t k = 0; k < kCountedKinds; ++k) {
    summary_.stored[k] += more.stored[k];
    summary_.expanded[k] += more.expanded[k];
  }
}

void DocumentStatistics::otherRecord(std::uint8_t recordCode, std::uint64_t recordSize) {
  // The 1 is the record code. The record's size counts only when the catalogue knows the code.
  summary_.otherBytes += 1 + (fixedLength(recordCode) != 0 ? recordSize : 0);
}

void DocumentStatistics::blobDefinition(std::uint8_t recordCode, std::uint32_t variableLength,
                                        std::uint32_t objectSize) {
  // Stored keeps the definition's id, but the expansion leaves it out, since a replay does not
  // carry one.
  summary_.stored[kBlob] += std::uint64_t{variableLength} + fixedLength(recordCode);
  summary_.expanded[kBlob] += std::uint64_t{objectSize} + withoutId(recordCode);
}

void DocumentStatistics::textObjectDefinition(std::uint32_t variableLength,
                                              std::uint32_t objectSize) {
  summary_.stored[kTextObject] +=
      std::uint64_t{variableLength} + fixedLength(code::kTextObjectDefinition);
  summary_.expanded[kTextObject] +=
      std::uint64_t{objectSize} + withoutId(code::kTextObjectDefinition);
}

void DocumentStatistics::fontObjectDefinition(std::uint32_t variableLength) {
  summary_.stored[kFontObject] +=
      std::uint64_t{variableLength} + fixedLength(code::kFontObjectDefinition);
  // Font objects have no separate expanded size, so the variable part stands for it.
  summary_.expanded[kFontObject] +=
      std::uint64_t{variableLength} + withoutId(code::kFontObjectDefinition);
}

void DocumentStatistics::replay(ObjectKind kind, std::uint32_t size, bool withOffset) {
  // Kinds past the counted ones are ignored.
  if (kind >= kCountedKinds) return;
  summary_.stored[kind] +=
      fixedLength(withOffset ? code::kObjectReplayAtOffset : code::kObjectReplay);
  // What the replay stands for: the definition without its id (a point
  // list definition's fixed part is all counted, as its other bytes are).
  switch (kind) {
    case kTextObject:
      summary_.expanded[kind] += std::uint64_t{size} + withoutId(code::kTextObjectDefinition);
      break;
    case kFontObject:
      summary_.expanded[kind] += std::uint64_t{size} + withoutId(code::kFontObjectDefinition);
      break;
    case kPointList:
      summary_.expanded[kind] += std::uint64_t{size} + fixedLength(code::kPointListDefinition);
      break;
    // Blob replays add only to stored, not to expanded.
    default:
      break;
  }
}

void DocumentStatistics::deletion(ObjectKind kind) {
  // A deletion has nothing to expand to, so it adds only to stored.
  if (kind < kCountedKinds) summary_.stored[kind] += fixedLength(code::kObjectDelete);
}

}  // namespace passes
