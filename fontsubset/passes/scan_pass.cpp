/*
 * Reads a spooled record stream once and builds a ScanSummary from it. Along the way it checks
 * record order, counts every record for the header statistics, tracks cached objects and their
 * replays, and collects font names and font data into a font store. `begin` builds a table that
 * maps each record code either to a handler for the whole record or to a streamed trio of head,
 * piece and end handlers. It then hands the reader a fresh State, which every handler fetches back
 * through `passData`. Calls must go `begin`, then `feed` for each chunk, then `end`. At the
 * document end the stored fonts go to SubsetDecisions, which fills the summary. The first failure
 * is the one that is kept.
 */
#include "passes/scan_pass.h"

#include <new>
#include <optional>
#include <string>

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

// Records the scan reads whole (text, text objects, groups) are small in any
// real document; far larger ones are refused rather than held.
constexpr std::uint64_t kMaxWholeRecord = std::uint64_t{16} << 20;

}  // namespace

// The record handlers: each record is read through its layout and handed to
// the part that keeps what it says: the font store, the object replay, the
// statistics; the document end hands the fonts to the subset decisions.
struct ScanPass::State {
  // Members are built in declaration order, so `fonts` and `statistics` exist before `replay`
  // takes references to them. Moving `replay` above them would hand it unconstructed objects.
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

  // Only the first failure and its offset are kept; later ones are dropped. It always returns
  // false, so a handler can end with `return fail(...)`.
  bool fail(ScanFailure failure, std::uint64_t offset) {
    if (pass.failure_ == ScanFailure::None) {
      pass.failure_ = failure;
      pass.failureOffset_ = offset;
    }
    return false;
  }
  bool fail(ScanFailure failure, const spool::Record& record) {
    return fail(failure, record.streamOffset);
  }

  // Copies the replay work into the summary after every replay, including successful ones, so the
  // summary holds the latest count even if the scan stops later.
  bool check(ScanFailure failure, const spool::Record& record) {
    summary.replayWork = replay.work();
    return failure == ScanFailure::None || fail(failure, record);
  }

  // Checked after an object is inserted, so the store may go briefly past the budget before the
  // failure is reported.
  bool withinBudget(std::uint64_t offset) {
    return replay.objects().bytes() <= kObjectBudget || fail(ScanFailure::ObjectsTooLarge, offset);
  }
  bool withinBudget(const spool::Record& record) { return withinBudget(record.streamOffset); }

  // The order every document keeps: its start first, once; nothing after its end.
  bool admit(const spool::Record& record) {
    // After the end any record fails, and a second end fails as well.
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

  // ---- records that arrive in pieces

  // Records that are only counted.
  bool counted(const spool::Record& head, std::uint32_t variableLength) {
    // Widened to 64 bits before adding. For example, a 40-byte head plus a variable length of
    // 0xFFFFFFF0 would wrap in 32 bits.
    statistics.otherRecord(head.code(), std::uint64_t{head.size()} + variableLength);
    return true;
  }

  bool blob(const spool::Record& head, std::uint32_t variableLength) {
    // The blob id is the first 32-bit field of the head. An id that is already known reuses its
    // object, and the statistics get both the new length and the stored size.
    const std::uint32_t id = spool::fieldU32(head.bytes, 0);
    CachedObject* object = replay.objects().find(id);
    if (object == nullptr) {
      // A bodyless blob record with an id that was never defined refers to nothing.
      if (variableLength == 0) return fail(ScanFailure::UnknownObject, head);
      CachedObject made;
      made.id = id;
      made.kind = kBlob;
      made.size = variableLength;
      object = &replay.objects().insert(std::move(made));
    }
    statistics.blobDefinition(head.code(), variableLength, object->size);
    return withinBudget(head);
  }

  bool pointList(const spool::Record& head, std::uint32_t variableLength) {
    counted(head, variableLength);
    const std::uint32_t id = spool::fieldU32(head.bytes, 0);
    if (id != 0 && replay.objects().find(id) == nullptr) {
      CachedObject made;
      made.id = id;
      made.kind = kPointList;
      // Rounded down to whole 8-byte units: a variable length of 21 counts as 16.
      made.size = variableLength / 8 * 8;
      // Nothing reads a point list back, so one that does not fit is only
      // left uncounted.
      try {
        replay.objects().insert(std::move(made));
      } catch (const std::bad_alloc&) {
      }
    }
    return withinBudget(head);
  }

  // A font record: its name decides which font it selects, and when it
  // stores a new font its data goes straight into the store.
  struct FontInProgress {
    std::optional<spool::FontFileHead> head;
    std::uint64_t offset = 0;
    std::uint64_t received = 0;
    std::string name;
    bool nameEnded = false;
    bool nameless = false;
    FontStore::Stored font;
  } inFont;

  bool fontHead(const spool::Record& head, std::uint32_t variableLength) {
    // Reset for every font record so that the name, byte count and stored font of the previous
    // record do not carry over.
    inFont = FontInProgress{};
    inFont.head =
        spool::FontFileHead::parse(head.code(), head.bytes, variableLength, pass.reader_.version());
    if (!inFont.head) return fail(ScanFailure::MalformedRecord, head);
    inFont.offset = head.streamOffset;
    // Before the code-page version the field does not count, so a non-default value there is only
    // flagged in the summary.
    if (pass.reader_.version() < spool::kCodePageVersion &&
        inFont.head->codePageField().value_or(spool::kDefaultCodePage) != spool::kDefaultCodePage) {
      summary.codePagesIgnored = true;
    }
    if (head.code() == code::kFontObjectDefinition) {
      statistics.fontObjectDefinition(variableLength);
    } else {
      counted(head, variableLength);
    }
    // A zero data offset leaves no name region, so the font is stored at once under the empty
    // name.
    if (inFont.head->fontDataOffset() == 0) named();
    return true;
  }

  // A name cut off at the maximum length marks the record nameless; `store` is then skipped and
  // `inFont.font` keeps its reset value.
  void named() {
    if (inFont.nameless) return;
    const spool::FontFileHead& head = *inFont.head;
    inFont.font = fonts.store(inFont.name, head.flags(), head.fontDataLength(), inFont.offset);
  }

  bool fontPiece(spool::Bytes piece) {
    const spool::FontFileHead& head = *inFont.head;
    // The body falls into three regions: the name in [0, nameEnd), the font data in [nameEnd,
    // dataEnd), and anything after that. For example, with a data offset of 5 and a length of 100,
    // a 10-byte first piece gives 5 bytes to the name and 5 to the data on two turns of the loop.
    const std::uint64_t nameEnd = head.fontDataOffset();
    const std::uint64_t dataEnd = nameEnd + head.fontDataLength();
    while (!piece.empty()) {
      const std::uint64_t at = inFont.received;
      // `~0ull` makes the last region unbounded, so trailing bytes are skipped in a single step.
      const std::uint64_t regionEnd = at < nameEnd ? nameEnd : at < dataEnd ? dataEnd : ~0ull;
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(regionEnd - at, piece.size()));
      const spool::Bytes part = piece.first(take);
      if (at < nameEnd) {
        for (std::uint8_t b : part) {
          // Bytes after the terminating zero still fall in the name region; they are counted in
          // `received` but not added to the name.
          if (inFont.nameEnded) break;
          if (b == 0) {
            inFont.nameEnded = true;
          } else if (inFont.name.size() == spool::kMaxFontNameLength) {
            inFont.nameless = inFont.nameEnded = true;
          } else {
            inFont.name.push_back(static_cast<char>(b));
          }
        }
      } else if (at < dataEnd && inFont.font.fresh) {
        fonts.addData(inFont.font.index, part);
      }
      inFont.received += take;
      piece = piece.subspan(take);
      // `named()` runs once, exactly when the name region is complete. This gives the font its
      // store index before the first data byte reaches `addData`.
      if (at < nameEnd && inFont.received == nameEnd) named();
    }
    return true;
  }

  bool fontEnd() {
    const spool::FontFileHead& head = *inFont.head;
    const int stored = inFont.font.index;
    // An ordinary font record only switches the current font, together with its code page.
    if (head.code() != code::kFontObjectDefinition) {
      fonts.makeCurrent(stored, head.codePage());
      return true;
    }
    // A record without an object id falls back to 0.
    const std::uint32_t id = head.objectId().value_or(0);
    CachedObject* object = replay.objects().find(id);
    if (object == nullptr) {
      CachedObject made;
      made.id = id;
      made.kind = kFontObject;
      // The font data is excluded because the store keeps it; the object counts only the rest of
      // the record.
      made.size = head.variableLength() - head.fontDataLength();
      object = &replay.objects().insert(std::move(made));
    }
    // A replay of the object selects the font its definition named, so a
    // font object id that the producer deletes and defines again for another
    // font follows the new font.
    if (object->kind == kFontObject && object->font < 0 && stored >= 0) {
      object->font = stored;
      object->codePage = head.codePage();
      replay.objectChanged();
    }
    fonts.makeCurrent(stored, head.codePage());
    return withinBudget(inFont.offset);
  }

  // ---- records read whole

  bool textObject(const spool::Record& record) {
    // A new text object keeps either its single-byte text or its code bytes, whichever the run
    // holds. Either way the run's characters are collected for the fonts.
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
    // Both replay kinds resolve to an object id; only the at-offset form passes `withOffset` to
    // the replay.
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
    // Passes the reader's file byte count to the replay before each replay.
    replay.allowFor(pass.reader_.fileByteCount());
    return check(replay.replayObject(*object, withOffset), record);
  }

  // The deletion is counted under the object's kind before the object is removed, because its kind
  // cannot be read afterwards.
  bool deleteRecord(const spool::Record& record) {
    auto r = spool::ObjectReference::parse(record.code(), record.bytes);
    if (!r) return fail(ScanFailure::MalformedRecord, record);
    CachedObject* object = replay.objects().find(r->objectId());
    if (object == nullptr) return fail(ScanFailure::UnknownObject, record);
    statistics.deletion(object->kind);
    replay.remove(r->objectId());
    return true;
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
    // A group that is not replayed now is only defined. When the id names an object of another
    // kind, the record's own entries are replayed instead of the stored data.
    if (!group->replayNow()) return true;
    Bytes entries = object->kind == kGroup ? Bytes(object->data) : group->entries().bytes();
    replay.allowFor(pass.reader_.fileByteCount());
    return check(replay.replayGroup(*object, entries), record);
  }

  // The cached objects are cleared here because nothing may follow the end. `request` is read
  // before `requestOrPages` is overwritten with the page count: `begin` seeds that field as 1 or 0
  // to say whether subsetting was wanted.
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

// Every whole-record handler runs behind `admit`, so record order is checked first. An allocation
// failure becomes an OutOfMemory failure at the record's offset instead of escaping into the
// reader.
template <bool (ScanPass::State::*Method)(const spool::Record&)>
bool handle(spool::RecordReader& reader, const spool::Record& record) {
  auto& state = reader.passData<ScanPass::State>();
  try {
    return state.admit(record) && (state.*Method)(record);
  } catch (const std::bad_alloc&) {
    return state.fail(ScanFailure::OutOfMemory, record);
  }
}

template <bool (ScanPass::State::*Head)(const spool::Record&, std::uint32_t)>
bool streamHead(spool::RecordReader& reader, const spool::Record& head,
                std::uint32_t variableLength) {
  auto& state = reader.passData<ScanPass::State>();
  try {
    return state.admit(head) && (state.*Head)(head, variableLength);
  } catch (const std::bad_alloc&) {
    return state.fail(ScanFailure::OutOfMemory, head);
  }
}

// Pieces of counted, blob and point-list records are dropped, so their bodies are never held in
// memory.
bool ignorePiece(spool::RecordReader&, spool::Bytes) { return true; }
bool nothingAtTheEnd(spool::RecordReader&) { return true; }

// An allocation failure while font data is arriving is reported at the offset of the font record's
// head.
bool fontPiece(spool::RecordReader& reader, spool::Bytes piece) {
  auto& state = reader.passData<ScanPass::State>();
  try {
    return state.fontPiece(piece);
  } catch (const std::bad_alloc&) {
    return state.fail(ScanFailure::OutOfMemory, state.inFont.offset);
  }
}

bool fontEnd(spool::RecordReader& reader) {
  auto& state = reader.passData<ScanPass::State>();
  try {
    return state.fontEnd();
  } catch (const std::bad_alloc&) {
    return state.fail(ScanFailure::OutOfMemory, state.inFont.offset);
  }
}

using S = ScanPass::State;
// Records the scan only counts, or whose data only the font store keeps, are
// never held whole.
constexpr spool::RecordStream kCounted{&streamHead<&S::counted>, ignorePiece, nothingAtTheEnd};
constexpr spool::RecordStream kBlobStream{&streamHead<&S::blob>, ignorePiece, nothingAtTheEnd};
constexpr spool::RecordStream kPoints{&streamHead<&S::pointList>, ignorePiece, nothingAtTheEnd};
constexpr spool::RecordStream kFont{&streamHead<&S::fontHead>, fontPiece, fontEnd};

}  // namespace

// `subsettingWanted` only seeds `requestOrPages` in `begin`, and the document end reads it from
// there.
ScanPass::ScanPass(platform::CodePages& codePages, bool subsettingWanted)
    : codePages_(codePages), subsettingWanted_(subsettingWanted) {}

ScanPass::~ScanPass() = default;

// Resets the summary, the failure and the State, so each `begin` starts a fresh scan with the same
// pass.
bool ScanPass::begin() {
  summary_ = ScanSummary{};
  summary_.requestOrPages = subsettingWanted_ ? 1 : 0;
  failure_ = ScanFailure::None;
  failureOffset_ = 0;
  state_ = std::make_unique<State>(*this);
  // Codes without a handler of their own are only counted through `other`.
  state_->table = spool::RecordSetTable(&handle<&S::other>);
  state_->table.on(code::kDocumentStart, &handle<&S::documentStart>)
      .on(code::kDocumentEnd, &handle<&S::documentEnd>)
      .on(code::kPageStart, &handle<&S::pageStart>)
      .on(code::kTextRun, &handle<&S::textRun>)
      .on(code::kTextObjectDefinition, &handle<&S::textObject>)
      .on(code::kObjectReplay, &handle<&S::replayRecord>)
      .on(code::kObjectDelete, &handle<&S::deleteRecord>)
      .on(code::kObjectReplayAtOffset, &handle<&S::replayRecord>)
      .on(code::kObjectGroupDefinition, &handle<&S::group>);
  // Every catalogued code with a length field is streamed as counted. The lines after this loop
  // then override chosen codes, so they must come after it.
  for (const spool::CatalogueEntry& e : spool::catalogue()) {
    if (e.hasLengthField()) state_->table.streamed(e.code, &kCounted);
  }
  // A null stream makes the reader deliver the record whole, up to `kMaxWholeRecord`.
  state_->table.streamed(code::kTextRun, nullptr)
      .streamed(code::kTextObjectDefinition, nullptr)
      .streamed(code::kObjectGroupDefinition, nullptr)
      .streamed(code::kBlobDefinition, &kBlobStream)
      .streamed(code::kLongBlobDefinition, &kBlobStream)
      .streamed(code::kPointListDefinition, &kPoints)
      .streamed(code::kShortFontFile, &kFont)
      .streamed(code::kFontFile, &kFont)
      .streamed(code::kFontObjectDefinition, &kFont);
  spool::RecordSet set;
  set.entries = state_->table.entries();
  set.maxWholeRecord = kMaxWholeRecord;
  // The State pointer becomes the reader's pass data, which is how every handler above finds it.
  if (!reader_.begin(set, state_.get())) {
    failure_ = ScanFailure::Read;
    return false;
  }
  return true;
}

bool ScanPass::feed(spool::Bytes chunk) {
  if (reader_.feed(chunk)) return true;
  // When the reader fails without a handler having recorded a cause, the failure is a read
  // failure.
  if (failure_ == ScanFailure::None) failure_ = ScanFailure::Read;
  return false;
}

bool ScanPass::end() {
  // `reader_.end()` returns non-zero when the stream was read through.
  const bool read = reader_.end() != 0;
  if (!read && failure_ == ScanFailure::None) failure_ = ScanFailure::Read;
  // A header with no records is no document.
  if (read && state_ && !state_->started) failure_ = ScanFailure::NotDocumentStart;
  state_.reset();
  if (failure_ != ScanFailure::None) {
    // On any failure the fonts are dropped, so a partial scan yields nothing to subset.
    summary_.fonts.clear();
    return false;
  }
  return true;
}

// A read failure takes its text from the reader's own error. The other failures, apart from a
// missing start, add the stream offset of the failing record.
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
