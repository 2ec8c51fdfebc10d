// The producer's object cache as the scan rebuilds it, and the replay of its
// objects: a text object draws its characters again in the current font, a
// font object makes its font current, a group replays its entries. Replays
// are bounded: groups nest only so deep and one record fans out only so far.
#pragma once

#include <cstdint>

#include "document_statistics.h"
#include "font_store.h"
#include "object_table.h"
#include "passes/scan_pass.h"

namespace passes {

class ObjectReplay {
 public:
  // Groups nest a few levels in real drawings. Far deeper nesting, or one
  // record that fans out into millions of replays, is taken for a broken or
  // hostile file rather than followed at any cost.
  static constexpr int kMaxDepth = 64;
  static constexpr std::uint64_t kBudget = std::uint64_t{1} << 24;

  ObjectReplay(FontStore& fonts, DocumentStatistics& statistics)
      : fonts_(fonts), statistics_(statistics) {}

  ObjectTable& objects() { return objects_; }

  // Replays the object a replay record names.
  ScanFailure replayObject(CachedObject& object, bool withOffset);
  // Replays a group's entries as its definition asks.
  ScanFailure replayGroup(CachedObject& group, spool::Bytes entries);

 private:
  ScanFailure replay(CachedObject& object, bool withOffset, int depth);
  ScanFailure replayEntries(CachedObject& group, spool::Bytes entries, int depth);

  FontStore& fonts_;
  DocumentStatistics& statistics_;
  ObjectTable objects_;
  std::uint64_t budget_ = 0;
};

}  // namespace passes
