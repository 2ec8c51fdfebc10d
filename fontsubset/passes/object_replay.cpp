/*
 * Replays cached objects for the scan. Each replay adds to the statistics, then, by kind, draws
 * text into the current font, makes a font current, or walks a group's entries recursively. Memos
 * keyed by object serial, current font and code page skip repeated work: textDrawn_ for text
 * already collected, and groupEffects_ for a group's counter change and ending font, used only
 * while generation_ is unchanged. spend charges work against the allowance that allowFor sets.
 */
#include "object_replay.h"

#include "spool/layouts.h"

namespace passes {

namespace {

// Drawing characters again is cheap next to visiting an entry.
constexpr std::uint64_t kCharactersPerUnit = 16;

}  // namespace

bool ObjectReplay::spend(std::uint64_t units) {
  // work_ accumulates over the whole pass. After 1000 bytes read the allowance is 2^20 + 64000
  // units.
  work_ += units;
  return work_ <= allowance_;
}

ObjectReplay::Key ObjectReplay::currentKey(const CachedObject& object) const {
  // The serial, not the id, so an id defined again starts without memos.
  return Key{object.serial, fonts_.current(), fonts_.currentCodePage()};
}

void ObjectReplay::remove(std::uint32_t id) {
  objects_.remove(id);
  objectChanged();
}

ScanFailure ObjectReplay::replayObject(CachedObject& object, bool withOffset) {
  return replay(object, withOffset, 0);
}

ScanFailure ObjectReplay::replayGroup(CachedObject& group, spool::Bytes entries) {
  // A group record whose id names an object of another kind replays its
  // own entries; nothing of that is remembered.
  if (group.kind != kGroup) return replayEntries(group, entries, 0);
  return replay(group, false, 0);
}

ScanFailure ObjectReplay::replay(CachedObject& object, bool withOffset, int depth) {
  statistics_.replay(object.kind, object.size, withOffset);
  switch (object.kind) {
    case kTextObject: {
      // Nothing is remembered, so a later replay with a current font still collects.
      if (fonts_.current() == FontStore::kNone) break;
      // Dropping every memo only costs repeated work.
      if (textDrawn_.size() >= kMaxRemembered) textDrawn_.clear();
      if (!textDrawn_.insert(currentKey(object)).second) break;
      // 100 bytes of text cost 1 + 100 / 16 = 7 units.
      if (!spend(1 + object.data.size() / kCharactersPerUnit)) return ScanFailure::ReplayTooDeep;
      fonts_.collect(object.singleByteText, object.data);
      break;
    }
    case kFontObject:
      fonts_.makeCurrent(object.font, object.codePage);
      break;
    case kGroup: {
      const Key key = currentKey(object);
      if (auto it = groupEffects_.find(key);
          it != groupEffects_.end() && it->second.generation == generation_) {
        // Adds again what the entries added and restores the font they left, for one unit instead
        // of a walk.
        statistics_.add(it->second.counters);
        fonts_.makeCurrent(it->second.font, it->second.codePage);
        return spend(1) ? ScanFailure::None : ScanFailure::ReplayTooDeep;
      }
      // The difference after the walk is exactly what the entries added.
      const DocumentStatistics::Counters before = statistics_.counters();
      if (ScanFailure f = replayEntries(object, object.data, depth); f != ScanFailure::None) {
        return f;
      }
      if (groupEffects_.size() >= kMaxRemembered) groupEffects_.clear();
      GroupEffect& effect = groupEffects_[key];
      effect.generation = generation_;
      effect.font = fonts_.current();
      effect.codePage = fonts_.currentCodePage();
      effect.counters = statistics_.counters() - before;
      break;
    }
    case kPointList:
    case kBlob:
      break;
  }
  return ScanFailure::None;
}

ScanFailure ObjectReplay::replayEntries(CachedObject& group, spool::Bytes entries, int depth) {
  // Reaching kMaxDepth fails before any entry is visited.
  if (depth >= kMaxDepth) return ScanFailure::ReplayTooDeep;
  // Marks the group as on the current path, so an entry that leads back to it fails with
  // GroupReplaysItself.
  group.replaying = true;
  for (const spool::GroupEntry& entry : spool::GroupEntries(entries)) {
    if (!spend(1)) return ScanFailure::ReplayTooDeep;
    CachedObject* object = objects_.find(entry.objectId);
    if (object == nullptr) return ScanFailure::UnknownObject;
    if (object->replaying) return ScanFailure::GroupReplaysItself;
    if (ScanFailure f = replay(*object, true, depth + 1); f != ScanFailure::None) return f;
  }
  group.replaying = false;
  return ScanFailure::None;
}

}  // namespace passes
