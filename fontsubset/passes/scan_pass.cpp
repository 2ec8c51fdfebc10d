#include "passes/scan_pass.h"

#include <new>

#include "document_statistics.h"
#include "font_store.h"
#include "object_replay.h"
#include "spool/layouts.h"
#include "subset_decisions.h"

namespace passes {

namespace {

using spool::Bytes;
namespace code = spool::code;

// Producers cache objects to save space, a few MiB of them at most; a
// document that asks for far more is not followed.
constexpr std::size_t kObjectBudget = std::size_t{64} << 20;

}  // namespace

// The record handlers: each record is read through its layout and handed to
// the part that keeps what it says: the font store, the object replay, the
// statistics; the document end hands the fonts to the subset decisions.
struct ScanPass::State {
  explicit State(ScanPass& p)
      : pass(p),
        summary(p.summary_),
        fonts(p.codePages_),
        statistics(p.summary_),
        replay(fonts, statistics) {}

  ScanPass& pass;
  ScanSummary& summary;
  spool::RecordSetTable table;
  bool started = false;
  bool ended = false;
  std::uint32_t pages = 0;

  FontStore fonts;
  DocumentStatistics statistics;
  ObjectReplay replay;

  bool fail(ScanFailure failure, const spool::Record& record) {
    if (pass.failure_ == ScanFailure::None) {
      pass.failure_ = failure;
      pass.failureOffset_ = record.streamOffset;
    }
    return false;
  }

  bool check(ScanFailure failure, const spool::Record& record) {
    summary.replayWork = replay.work();
    return failure == ScanFailure::None || fail(failure, record);
  }

  bool withinBudget(const spool::Record& record) {
    return replay.objects().bytes() <= kObjectBudget || fail(ScanFailure::ObjectsTooLarge, record);
  }

  // The order every document keeps: its start first, once; nothing after its end.
  bool admit(const spool::Record& record) {
    if (ended) return fail(ScanFailure::AfterDocumentEnd, record);
    if (!started && record.code() != code::kDocumentStart) {
      return fail(ScanFailure::NotDocumentStart, record);
    }
    if (started && record.code() == code::kDocumentStart) {
      return fail(ScanFailure::SecondDocumentStart, record);
    }
    return true;
  }

  bool other(const spool::Record& record) {
    statistics.otherRecord(record.code(), record.size());
    return true;
  }

  bool documentStart(const spool::Record& record) {
    started = true;
    return other(record);
  }

  bool pageStart(const spool::Record& record) {
    ++pages;
    return other(record);
  }

  bool textRun(const spool::Record& record) {
    auto run = spool::TextRun::fromRecord(code::kTextRun, record.bytes);
    if (!run) return fail(ScanFailure::MalformedRecord, record);
    other(record);
    fonts.collect(*run);
    return true;
  }

  bool fontFile(const spool::Record& record) {
    auto font = spool::FontFileRecord::parse(record.code(), record.bytes, pass.reader_.version());
    if (!font) return fail(ScanFailure::MalformedRecord, record);
    other(record);
    fonts.makeCurrent(fonts.store(*font), font->codePage());
    return true;
  }

  bool fontObject(const spool::Record& record) {
    auto font = spool::FontFileRecord::parse(record.code(), record.bytes, pass.reader_.version());
    if (!font) return fail(ScanFailure::MalformedRecord, record);
    const std::uint32_t id = font->objectId().value_or(0);
    CachedObject* object = replay.objects().find(id);
    if (object == nullptr) {
      CachedObject made;
      made.id = id;
      made.kind = kFontObject;
      made.size = font->variableLength() - font->fontDataLength();
      object = &replay.objects().insert(std::move(made));
    }
    statistics.fontObjectDefinition(font->variableLength());
    const int stored = fonts.store(*font);
    // A replay of the object selects the font its definition named, so a
    // font object id that the producer deletes and defines again for another
    // font follows the new font.
    if (object->kind == kFontObject && object->font < 0 && stored >= 0) {
      object->font = stored;
      object->codePage = font->codePage();
      replay.objectChanged();
    }
    fonts.makeCurrent(stored, font->codePage());
    return withinBudget(record);
  }

  bool blob(const spool::Record& record) {
    auto blob = spool::BlobDefinition::parse(record.code(), record.bytes);
    if (!blob) return fail(ScanFailure::MalformedRecord, record);
    CachedObject* object = replay.objects().find(blob->objectId());
    if (object == nullptr) {
      if (blob->reusesObject()) return fail(ScanFailure::UnknownObject, record);
      CachedObject made;
      made.id = blob->objectId();
      made.kind = kBlob;
      made.size = blob->variableLength();
      object = &replay.objects().insert(std::move(made));
    }
    statistics.blobDefinition(record.code(), blob->variableLength(), object->size);
    return withinBudget(record);
  }

  bool textObject(const spool::Record& record) {
    auto text = spool::TextObjectDefinition::parse(record.bytes);
    if (!text) return fail(ScanFailure::MalformedRecord, record);
    const spool::TextRun& run = text->textRun();
    CachedObject* object = replay.objects().find(text->objectId());
    if (object == nullptr) {
      CachedObject made;
      made.id = text->objectId();
      made.kind = kTextObject;
      made.size = text->variableLength();
      made.singleByteText = run.hasSingleByteText();
      Bytes kept = made.singleByteText ? run.singleByteText() : run.codes().bytes();
      made.data.assign(kept.begin(), kept.end());
      object = &replay.objects().insert(std::move(made));
    }
    statistics.textObjectDefinition(text->variableLength(), object->size);
    fonts.collect(run);
    return withinBudget(record);
  }

  bool replayRecord(const spool::Record& record) {
    std::uint32_t id = 0;
    bool withOffset = record.code() == code::kObjectReplayAtOffset;
    if (withOffset) {
      auto r = spool::ObjectReplayAtOffset::parse(record.bytes);
      if (!r) return fail(ScanFailure::MalformedRecord, record);
      id = r->objectId();
    } else {
      auto r = spool::ObjectReference::parse(record.code(), record.bytes);
      if (!r) return fail(ScanFailure::MalformedRecord, record);
      id = r->objectId();
    }
    CachedObject* object = replay.objects().find(id);
    if (object == nullptr) return fail(ScanFailure::UnknownObject, record);
    replay.allowFor(pass.reader_.fileByteCount());
    return check(replay.replayObject(*object, withOffset), record);
  }

  bool deleteRecord(const spool::Record& record) {
    auto r = spool::ObjectReference::parse(record.code(), record.bytes);
    if (!r) return fail(ScanFailure::MalformedRecord, record);
    CachedObject* object = replay.objects().find(r->objectId());
    if (object == nullptr) return fail(ScanFailure::UnknownObject, record);
    statistics.deletion(object->kind);
    replay.remove(r->objectId());
    return true;
  }

  bool pointList(const spool::Record& record) {
    auto points = spool::PointListDefinition::parse(record.bytes);
    if (!points) return fail(ScanFailure::MalformedRecord, record);
    other(record);
    if (points->objectId() != 0 && replay.objects().find(points->objectId()) == nullptr) {
      CachedObject made;
      made.id = points->objectId();
      made.kind = kPointList;
      made.size = static_cast<std::uint32_t>(8 * points->points().size());
      // Nothing reads a point list back, so one that does not fit is only
      // left uncounted.
      try {
        replay.objects().insert(std::move(made));
      } catch (const std::bad_alloc&) {
      }
    }
    return withinBudget(record);
  }

  bool group(const spool::Record& record) {
    auto group = spool::ObjectGroupDefinition::parse(record.bytes);
    if (!group) return fail(ScanFailure::MalformedRecord, record);
    CachedObject* object = replay.objects().find(group->groupId());
    if (object == nullptr) {
      CachedObject made;
      made.id = group->groupId();
      made.kind = kGroup;
      Bytes entries = group->entries().bytes();
      made.size = static_cast<std::uint32_t>(entries.size());
      made.data.assign(entries.begin(), entries.end());
      object = &replay.objects().insert(std::move(made));
    }
    if (!withinBudget(record)) return false;
    if (!group->replayNow()) return true;
    Bytes entries = object->kind == kGroup ? Bytes(object->data) : group->entries().bytes();
    replay.allowFor(pass.reader_.fileByteCount());
    return check(replay.replayGroup(*object, entries), record);
  }

  bool documentEnd(const spool::Record& record) {
    other(record);
    ended = true;
    replay.objects().clear();
    const bool request = summary.requestOrPages != 0;
    summary.requestOrPages = pages;
    summary.sawDocumentEnd = true;
    std::vector<StoredFont> stored = fonts.takeFonts();
    SubsetDecisions(pass.codePages_, fonts.namesSeen()).decide(stored, request, summary);
    return true;
  }
};

namespace {

template <bool (ScanPass::State::*Method)(const spool::Record&)>
bool handle(spool::RecordReader& reader, const spool::Record& record) {
  auto& state = reader.passData<ScanPass::State>();
  try {
    return state.admit(record) && (state.*Method)(record);
  } catch (const std::bad_alloc&) {
    return state.fail(ScanFailure::OutOfMemory, record);
  }
}

}  // namespace

ScanPass::ScanPass(platform::CodePages& codePages, bool subsettingWanted)
    : codePages_(codePages), subsettingWanted_(subsettingWanted) {}

ScanPass::~ScanPass() = default;

bool ScanPass::begin() {
  summary_ = ScanSummary{};
  summary_.requestOrPages = subsettingWanted_ ? 1 : 0;
  failure_ = ScanFailure::None;
  failureOffset_ = 0;
  state_ = std::make_unique<State>(*this);
  using S = State;
  state_->table = spool::RecordSetTable(&handle<&S::other>);
  state_->table.on(code::kDocumentStart, &handle<&S::documentStart>)
      .on(code::kDocumentEnd, &handle<&S::documentEnd>)
      .on(code::kPageStart, &handle<&S::pageStart>)
      .on(code::kTextRun, &handle<&S::textRun>)
      .on(code::kShortFontFile, &handle<&S::fontFile>)
      .on(code::kFontFile, &handle<&S::fontFile>)
      .on(code::kBlobDefinition, &handle<&S::blob>)
      .on(code::kLongBlobDefinition, &handle<&S::blob>)
      .on(code::kTextObjectDefinition, &handle<&S::textObject>)
      .on(code::kObjectReplay, &handle<&S::replayRecord>)
      .on(code::kObjectDelete, &handle<&S::deleteRecord>)
      .on(code::kFontObjectDefinition, &handle<&S::fontObject>)
      .on(code::kPointListDefinition, &handle<&S::pointList>)
      .on(code::kObjectReplayAtOffset, &handle<&S::replayRecord>)
      .on(code::kObjectGroupDefinition, &handle<&S::group>);
  spool::RecordSet set;
  set.entries = state_->table.entries();
  if (!reader_.begin(set, state_.get())) {
    failure_ = ScanFailure::Read;
    return false;
  }
  return true;
}

bool ScanPass::feed(spool::Bytes chunk) {
  if (reader_.feed(chunk)) return true;
  if (failure_ == ScanFailure::None) failure_ = ScanFailure::Read;
  return false;
}

bool ScanPass::end() {
  const bool read = reader_.end() != 0;
  if (!read && failure_ == ScanFailure::None) failure_ = ScanFailure::Read;
  // A header with no records is no document.
  if (read && state_ && !state_->started) failure_ = ScanFailure::NotDocumentStart;
  state_.reset();
  if (failure_ != ScanFailure::None) {
    summary_.fonts.clear();
    return false;
  }
  return true;
}

std::string ScanPass::describeFailure() const {
  const std::string at = " at record stream offset " + std::to_string(failureOffset_);
  switch (failure_) {
    case ScanFailure::None:
      return "no failure";
    case ScanFailure::Read:
      return spool::describe(reader_.error());
    case ScanFailure::NotDocumentStart:
      return "the record stream does not begin with the document start";
    case ScanFailure::SecondDocumentStart:
      return "a second document start" + at;
    case ScanFailure::AfterDocumentEnd:
      return "a record after the document end" + at;
    case ScanFailure::MalformedRecord:
      return "a malformed record" + at;
    case ScanFailure::UnknownObject:
      return "a reference to an object that is not defined" + at;
    case ScanFailure::GroupReplaysItself:
      return "a group that replays itself" + at;
    case ScanFailure::ReplayTooDeep:
      return "group replays nested too deep or too many" + at;
    case ScanFailure::ObjectsTooLarge:
      return "cached objects beyond " + std::to_string(kObjectBudget >> 20) + " MiB" + at;
    case ScanFailure::OutOfMemory:
      return "out of memory" + at;
  }
  return "unknown failure";
}

}  // namespace passes
