// The producer's object cache as the scan rebuilds it, and the replay of its
// objects: a text object draws its characters again in the current font, a
// font object makes its font current, a group replays its entries.
//
// Replays cost work in proportion to the document, not to the number of
// paths through nested groups. Replaying what was already replayed from the
// same current font adds no character and ends in the same font, so the
// second time only the counters move: a text object remembers the fonts it
// was drawn in, a group what its entries added and where they left the
// current font. Changing an object (deleting it, giving a font object its
// font) forgets what groups remembered. What work remains is bounded by an
// allowance that grows with the bytes of the file read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "document_statistics.h"
#include "font_store.h"
#include "object_table.h"
#include "passes/scan_pass.h"

namespace passes {

class ObjectReplay {
 public:
  // Groups nest a few levels in real drawings; far deeper nesting is taken
  // for a broken or hostile file rather than followed.
  static constexpr int kMaxDepth = 64;
  // Work units (a group entry visited, 16 characters drawn again) allowed:
  // a floor for small files, then a share per byte of the file read so far.
  static constexpr std::uint64_t kWorkFloor = std::uint64_t{1} << 20;
  static constexpr std::uint64_t kWorkPerFileByte = 64;
  // What is remembered is only a shortcut: beyond this many entries it is
  // forgotten, so that it never outgrows the document.
  static constexpr std::size_t kMaxRemembered = std::size_t{1} << 18;

  ObjectReplay(FontStore& fonts, DocumentStatistics& statistics)
      : fonts_(fonts), statistics_(statistics) {}

  ObjectTable& objects() { return objects_; }

  // Before each replay record: the file bytes read so far set the allowance.
  void allowFor(std::uint64_t fileBytes) { allowance_ = kWorkFloor + kWorkPerFileByte * fileBytes; }
  std::uint64_t work() const { return work_; }

  // Replays the object a replay record names.
  ScanFailure replayObject(CachedObject& object, bool withOffset);
  // Replays a group's entries as its definition asks.
  ScanFailure replayGroup(CachedObject& group, spool::Bytes entries);
  // An object is deleted, or a font object now selects a font.
  void objectChanged() { ++generation_; }
  void remove(std::uint32_t id);

 private:
  struct Key {
    std::uint64_t serial;
    int font;
    std::uint16_t codePage;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<std::uint64_t>()(k.serial * 0x9E3779B97F4A7C15ull ^
                                        (std::uint64_t(std::uint32_t(k.font)) << 16 | k.codePage));
    }
  };
  // What one replay of a group did.
  struct GroupEffect {
    std::uint64_t generation = 0;
    int font = FontStore::kNone;
    std::uint16_t codePage = 0;
    DocumentStatistics::Counters counters;
  };

  ScanFailure replay(CachedObject& object, bool withOffset, int depth);
  ScanFailure replayEntries(CachedObject& group, spool::Bytes entries, int depth);
  bool spend(std::uint64_t units);
  Key currentKey(const CachedObject& object) const;

  FontStore& fonts_;
  DocumentStatistics& statistics_;
  ObjectTable objects_;
  std::uint64_t allowance_ = kWorkFloor;
  std::uint64_t work_ = 0;
  std::uint64_t generation_ = 0;
  std::unordered_set<Key, KeyHash> textDrawn_;
  std::unordered_map<Key, GroupEffect, KeyHash> groupEffects_;
};

}  // namespace passes
