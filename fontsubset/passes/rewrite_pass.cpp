#include "passes/rewrite_pass.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "spool/header.h"
#include "spool/layouts.h"

namespace passes {

namespace {

using spool::Bytes;
namespace code = spool::code;

Bytes bytesOf(std::string_view text) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

// A font record on its way through: its name field is gathered, then the
// record is written as the font it names asks, and the rest of it passes
// through or is left out.
struct RewritePass::FontRecord {
  std::optional<spool::FontFileHead> head;
  std::uint64_t offset = 0;
  std::uint64_t received = 0;
  std::vector<std::uint8_t> nameField;
  bool written = false;       // the record's start is out
  bool skipNameRest = false;  // the name field after its name is left out
  bool skipData = false;      // the input's font data is left out
  bool skipTrailing = false;  // so are the bytes after it
};

struct RewritePass::Handlers {
  static RewritePass& self(spool::RecordReader& reader) { return reader.passData<RewritePass>(); }

  static bool fail(RewritePass& pass, RewriteFailure failure, std::uint64_t offset) {
    if (pass.failure_ == RewriteFailure::None) {
      pass.failure_ = failure;
      pass.failureOffset_ = offset;
    }
    return false;
  }
  static bool fail(RewritePass& pass, RewriteFailure failure, const spool::Record& record) {
    return fail(pass, failure, record.streamOffset);
  }

  static bool admit(RewritePass& pass, const spool::Record& record) {
    if (pass.ended_) return fail(pass, RewriteFailure::AfterDocumentEnd, record);
    if (!pass.started_ && record.code() != code::kDocumentStart) {
      return fail(pass, RewriteFailure::NotDocumentStart, record);
    }
    if (pass.started_ && record.code() == code::kDocumentStart) {
      return fail(pass, RewriteFailure::SecondDocumentStart, record);
    }
    return true;
  }

  static bool write(RewritePass& pass, Bytes bytes, std::uint64_t offset) {
    return pass.writer_.write(bytes) || fail(pass, RewriteFailure::Write, offset);
  }
  static bool write(RewritePass& pass, Bytes bytes, const spool::Record& record) {
    return write(pass, bytes, record.streamOffset);
  }

  static bool writeRecord(RewritePass& pass, const spool::Record& record) {
    const std::uint8_t codeByte = record.code();
    return write(pass, Bytes(&codeByte, 1), record) && write(pass, record.bytes, record);
  }

  static bool copy(spool::RecordReader& reader, const spool::Record& record) {
    RewritePass& pass = self(reader);
    return admit(pass, record) && writeRecord(pass, record);
  }

  // Records with a variable part pass through as they arrive.
  static bool copyHead(spool::RecordReader& reader, const spool::Record& head, std::uint32_t) {
    self(reader).openOffset_ = head.streamOffset;
    return copy(reader, head);
  }
  static bool copyPiece(spool::RecordReader& reader, spool::Bytes piece) {
    RewritePass& pass = self(reader);
    return write(pass, piece, pass.openOffset_);
  }
  static bool copyEnd(spool::RecordReader&) { return true; }

  static bool documentStart(spool::RecordReader& reader, const spool::Record& record) {
    RewritePass& pass = self(reader);
    if (!admit(pass, record)) return false;
    pass.started_ = true;

    const spool::MetaFileHeader& input = reader.header();
    spool::MetaFileHeader header;
    header.version =
        input.version >= spool::kStatisticsVersion ? input.version : spool::kStatisticsVersion;
    header.compressed = 1;
    header.recordSetParameter = input.recordSetParameter;
    header.recordSet = input.recordSet;
    header.setStatistics(pass.summary_.statistics());
    const spool::EncodedHeader encoded = spool::encodeHeader(header);
    if (!write(pass, encoded.view(), record)) return false;
    if (!pass.writer_.startCompression(spool::OutputWriter::kDeflateLevel)) {
      return fail(pass, RewriteFailure::Write, record);
    }
    const auto marker = spool::ProcessingMarker::encode(spool::ProcessingMarker::kRewriteKind,
                                                        spool::ProcessingMarker::kRewriteValue);
    return writeRecord(pass, record) && write(pass, marker, record);
  }

  static bool documentEnd(spool::RecordReader& reader, const spool::Record& record) {
    RewritePass& pass = self(reader);
    if (!admit(pass, record) || !writeRecord(pass, record)) return false;
    pass.ended_ = true;
    return pass.writer_.finishCompression() || fail(pass, RewriteFailure::Write, record);
  }

  // Our own marker is written once after the document start; one that an
  // earlier rewrite left is dropped so that rewriting again adds none.
  static bool marker(spool::RecordReader& reader, const spool::Record& record) {
    RewritePass& pass = self(reader);
    if (!admit(pass, record)) return false;
    auto marker = spool::ProcessingMarker::parse(record.bytes);
    if (!marker) return fail(pass, RewriteFailure::MalformedRecord, record);
    if (marker->markerKind() == spool::ProcessingMarker::kRewriteKind) return true;
    return writeRecord(pass, record);
  }

  // ---- font records

  static bool fontHead(spool::RecordReader& reader, const spool::Record& head,
                       std::uint32_t variableLength) {
    RewritePass& pass = self(reader);
    if (!admit(pass, head)) return false;
    if (!pass.inFont_) pass.inFont_ = std::make_unique<FontRecord>();
    FontRecord& f = *pass.inFont_;
    f = FontRecord{};
    f.head = spool::FontFileHead::parse(head.code(), head.bytes, variableLength, reader.version());
    if (!f.head) return fail(pass, RewriteFailure::MalformedRecord, head);
    f.offset = pass.openOffset_ = head.streamOffset;
    if (f.head->fontDataOffset() == 0) return writeFontStart(pass, reader.version(), false);
    return true;
  }

  static bool fontPiece(spool::RecordReader& reader, spool::Bytes piece) {
    RewritePass& pass = self(reader);
    FontRecord& f = *pass.inFont_;
    const spool::FontFileHead& head = *f.head;
    const std::uint64_t nameEnd = head.fontDataOffset();
    const std::uint64_t dataEnd = nameEnd + head.fontDataLength();
    while (!piece.empty()) {
      const std::uint64_t at = f.received;
      const std::uint64_t regionEnd = at < nameEnd ? nameEnd : at < dataEnd ? dataEnd : ~0ull;
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(regionEnd - at, piece.size()));
      const Bytes part = piece.first(take);
      f.received += take;
      piece = piece.subspan(take);
      if (at < nameEnd) {
        Bytes rest = part;
        if (!f.written) {
          // The name ends at its NUL; a name with no end in the first
          // kMaxFontNameLength bytes names no font, as the scan found.
          const std::size_t room = spool::kMaxFontNameLength + 1 - f.nameField.size();
          const auto nul = std::find(part.begin(), part.end(), std::uint8_t{0});
          const std::size_t upTo = std::min<std::size_t>(
              room,
              nul == part.end() ? part.size() : static_cast<std::size_t>(nul - part.begin()) + 1);
          f.nameField.insert(f.nameField.end(), part.begin(), part.begin() + upTo);
          rest = part.subspan(upTo);
          const bool hasNul = !f.nameField.empty() && f.nameField.back() == 0;
          const bool nameless = !hasNul && f.nameField.size() > spool::kMaxFontNameLength;
          const bool ended = hasNul || nameless || (f.received == nameEnd && rest.empty());
          if (ended && !writeFontStart(pass, reader.version(), nameless)) return false;
        }
        if (!f.skipNameRest && !write(pass, rest, f.offset)) return false;
        continue;
      }
      const bool skip = at < dataEnd ? f.skipData : f.skipTrailing;
      if (!skip && !write(pass, part, f.offset)) return false;
    }
    return true;
  }

  static bool fontEnd(spool::RecordReader&) { return true; }

  // The subset font whose records carry `name`, if any.
  static SubsetFont* fontNamed(RewritePass& pass, Bytes name) {
    const std::string_view text(reinterpret_cast<const char*>(name.data()), name.size());
    for (SubsetFont& font : pass.summary_.fonts) {
      if (font.name == text) return &font;
    }
    return nullptr;
  }

  // Writes the record's code, fixed part and name, and the subset where the
  // record carries it; decides what of the rest passes through.
  //
  // Every record of a replaced font takes the subset's name, so that it still
  // selects that font; only the record that carried the embedded font carries
  // the subset. Other records of the font with TrueType data of their own
  // carry none (the font is written once); a record whose data is not
  // TrueType keeps its data. Below the version from which code pages count,
  // the code page fields are ignored; the rewritten file has a version where
  // they count, so they say what was read: the default.
  static bool writeFontStart(RewritePass& pass, std::uint32_t version, bool nameless) {
    FontRecord& f = *pass.inFont_;
    const spool::FontFileHead& head = *f.head;
    f.written = true;
    auto fixed = spool::FontFileFixedPart::copyOf(head);
    if (version < spool::kCodePageVersion) fixed.setCodePage(spool::kDefaultCodePage);
    const std::uint8_t codeByte = head.code();

    Bytes nameField = f.nameField;
    SubsetFont* font = nullptr;
    if (!nameless) {
      Bytes name = nameField.first(static_cast<std::size_t>(
          std::find(nameField.begin(), nameField.end(), 0) - nameField.begin()));
      font = fontNamed(pass, name);
    }
    if (font == nullptr) {
      return write(pass, Bytes(&codeByte, 1), f.offset) && write(pass, fixed.bytes(), f.offset) &&
             write(pass, nameField, f.offset);
    }

    std::string newName = font->newName;
    newName.push_back('\0');
    nameField = bytesOf(newName);
    f.skipNameRest = true;
    Bytes data;
    std::uint64_t dataLength = head.fontDataLength();
    std::uint64_t trailing = head.trailingLength();
    if (f.offset == font->sourceOffset) {
      data = font->data;
      font->written = true;
    }
    if (head.fontDataLength() != 0 && head.isTrueType()) {
      f.skipData = true;
      dataLength = data.size();
      // A second part that belongs to the font described the embedded copy,
      // not the subset.
      if (head.secondPartBelongsToFont()) {
        f.skipTrailing = true;
        trailing = 0;
        fixed.setSecondPartLength(0);
      }
    }
    const std::uint64_t variableLength = nameField.size() + dataLength + trailing;
    if (variableLength > std::numeric_limits<std::uint32_t>::max()) {
      return fail(pass, RewriteFailure::MalformedRecord, f.offset);
    }
    fixed.setFontDataOffset(static_cast<std::uint32_t>(nameField.size()));
    fixed.setFontDataLength(static_cast<std::uint32_t>(dataLength));
    fixed.setVariableLength(static_cast<std::uint32_t>(variableLength));
    return write(pass, Bytes(&codeByte, 1), f.offset) && write(pass, fixed.bytes(), f.offset) &&
           write(pass, nameField, f.offset) && write(pass, data, f.offset);
  }
};

namespace {

using H = RewritePass::Handlers;
constexpr spool::RecordStream kCopy{H::copyHead, H::copyPiece, H::copyEnd};
constexpr spool::RecordStream kFont{H::fontHead, H::fontPiece, H::fontEnd};

}  // namespace

RewritePass::RewritePass(ScanSummary& summary, spool::ByteSink& sink)
    : summary_(summary), writer_(sink) {}

RewritePass::~RewritePass() = default;

bool RewritePass::begin() {
  failure_ = RewriteFailure::None;
  failureOffset_ = 0;
  started_ = ended_ = false;
  for (SubsetFont& font : summary_.fonts) font.written = false;
  static const spool::RecordSetTable table = [] {
    spool::RecordSetTable t(&Handlers::copy);
    t.on(code::kDocumentStart, &Handlers::documentStart)
        .on(code::kDocumentEnd, &Handlers::documentEnd)
        .on(code::kProcessingMarker, &Handlers::marker);
    for (const spool::CatalogueEntry& e : spool::catalogue()) {
      if (e.hasLengthField()) t.streamed(e.code, &kCopy);
    }
    t.streamed(code::kShortFontFile, &kFont)
        .streamed(code::kFontFile, &kFont)
        .streamed(code::kFontObjectDefinition, &kFont);
    return t;
  }();
  spool::RecordSet set;
  set.entries = table.entries();
  if (!reader_.begin(set, this)) {
    failure_ = RewriteFailure::Read;
    return false;
  }
  return true;
}

bool RewritePass::feed(spool::Bytes chunk) {
  if (reader_.feed(chunk)) return true;
  if (failure_ == RewriteFailure::None) failure_ = RewriteFailure::Read;
  return false;
}

bool RewritePass::end() {
  if (reader_.end() == 0) {
    if (failure_ == RewriteFailure::None) failure_ = RewriteFailure::Read;
    return false;
  }
  if (failure_ != RewriteFailure::None) return false;
  // Without a document start nothing was written, not even the header.
  if (!started_) {
    failure_ = RewriteFailure::NotDocumentStart;
    return false;
  }
  // A document without its end record still leaves a complete stream.
  if (!ended_ && !writer_.finishCompression()) {
    failure_ = RewriteFailure::Write;
    return false;
  }
  return true;
}

std::string RewritePass::describeFailure() const {
  const std::string at = " at record stream offset " + std::to_string(failureOffset_);
  switch (failure_) {
    case RewriteFailure::None:
      return "no failure";
    case RewriteFailure::Read:
      return spool::describe(reader_.error());
    case RewriteFailure::NotDocumentStart:
      return "the record stream does not begin with the document start";
    case RewriteFailure::SecondDocumentStart:
      return "a second document start" + at;
    case RewriteFailure::AfterDocumentEnd:
      return "a record after the document end" + at;
    case RewriteFailure::MalformedRecord:
      return "a malformed record" + at;
    case RewriteFailure::Write:
      return "the rewritten file could not be written" + at;
  }
  return "unknown failure";
}

}  // namespace passes
