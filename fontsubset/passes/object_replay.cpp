#include "object_replay.h"

#include "spool/layouts.h"

namespace passes {

ScanFailure ObjectReplay::replayObject(CachedObject& object, bool withOffset) {
  budget_ = kBudget;
  return replay(object, withOffset, 0);
}

ScanFailure ObjectReplay::replayGroup(CachedObject& group, spool::Bytes entries) {
  budget_ = kBudget;
  return replayEntries(group, entries, 0);
}

ScanFailure ObjectReplay::replay(CachedObject& object, bool withOffset, int depth) {
  statistics_.replay(object.kind, object.size, withOffset);
  switch (object.kind) {
    case kTextObject:
      fonts_.collect(object.singleByteText, object.data);
      break;
    case kFontObject:
      fonts_.makeCurrent(object.font, object.codePage);
      break;
    case kGroup:
      return replayEntries(object, object.data, depth);
    case kPointList:
    case kBlob:
      break;
  }
  return ScanFailure::None;
}

ScanFailure ObjectReplay::replayEntries(CachedObject& group, spool::Bytes entries, int depth) {
  if (depth >= kMaxDepth) return ScanFailure::ReplayTooDeep;
  group.replaying = true;
  for (const spool::GroupEntry& entry : spool::GroupEntries(entries)) {
    if (budget_ == 0) return ScanFailure::ReplayTooDeep;
    --budget_;
    CachedObject* object = objects_.find(entry.objectId);
    if (object == nullptr) return ScanFailure::UnknownObject;
    if (object->replaying) return ScanFailure::GroupReplaysItself;
    if (ScanFailure f = replay(*object, true, depth + 1); f != ScanFailure::None) return f;
  }
  group.replaying = false;
  return ScanFailure::None;
}

}  // namespace passes
