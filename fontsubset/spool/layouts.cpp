/*
 * Turns the bytes of one record, its code byte already removed, into typed views. splitRecord cuts
 * them at the catalogue's fixed length and checks the variable part against the declared length.
 * Every parse below builds on it, or on checks of its own, and returns nullopt on a wrong code,
 * short bytes or a disagreeing length. The three font file codes share one set of accessors driven
 * by a per-code table of field offsets, where -1 marks a field the code lacks. FontFileHead needs
 * only a fixed part and a variable length, as a RecordStream head receives them, and
 * FontFileFixedPart is a writable copy of a fixed part.
 */
#include "spool/layouts.h"

#include <algorithm>
#include <cstring>

namespace spool {

// A code without a length field declares 0, so its record must have no variable bytes at all.
// Example: fixed length 8 with the length at offset 4 holding 10 accepts exactly 18 bytes; 17 or
// 19 give nullopt.
std::optional<RecordParts> splitRecord(std::uint8_t code, Bytes recordBytes) {
  const CatalogueEntry* e = findCatalogueEntry(code);
  if (e == nullptr || recordBytes.size() < e->fixedLength) return std::nullopt;
  RecordParts parts{e, recordBytes.first(e->fixedLength), recordBytes.subspan(e->fixedLength)};
  std::uint64_t declared =
      e->hasLengthField() ? fieldU32(parts.fixed, static_cast<std::size_t>(e->lengthAt)) : 0;
  if (declared != parts.variable.size()) return std::nullopt;
  return parts;
}

// ---- text runs

std::optional<TextRun> TextRun::parse(Bytes block, Bytes variable) {
  // There are two layouts. With single-byte text, the text is the first singleByteCount bytes of
  // the variable part; otherwise two-byte code units start at codesOffset. Either must end inside
  // the variable part, and the 2ull keeps the product in 64 bits so a large count cannot wrap past
  // the check.
  if (block.size() < kBlockSize) return std::nullopt;
  TextRun run(block.first(kBlockSize), variable);
  if (run.hasSingleByteText()) {
    if (run.singleByteCount() > variable.size()) return std::nullopt;
  } else if (run.codesOffset() + 2ull * run.codeCount() > variable.size()) {
    return std::nullopt;
  }
  return run;
}

std::optional<TextRun> TextRun::fromRecord(std::uint8_t code, Bytes recordBytes) {
  if (code != code::kTextRun && code != code::kTextObjectDefinition) return std::nullopt;
  auto parts = splitRecord(code, recordBytes);
  if (!parts) return std::nullopt;
  // A text object definition carries four bytes ahead of the run's block;
  // TextObjectDefinition::parse reads them as its id.
  Bytes block = code == code::kTextRun ? parts->fixed : parts->fixed.subspan(4);
  return parse(block, parts->variable);
}

std::uint64_t TextRun::codesOffset() const {
  // Example: unit width 2, single-byte count 3 and 1 item give 2 × 4 + 8 = 16, so the code units
  // start 16 bytes into the variable part.
  return unitWidth() * (std::uint64_t{singleByteCount()} + 1) + 8ull * itemCount();
}

Bytes TextRun::singleByteText() const {
  // Empty for a run stored as code units.
  if (!hasSingleByteText()) return {};
  return variable_.first(singleByteCount());
}

CodeUnits TextRun::codes() const {
  // Empty for a single-byte run, and also when slice finds the range outside the variable part.
  if (hasSingleByteText()) return {};
  auto s = slice(variable_, codesOffset(), 2ull * codeCount());
  return s ? CodeUnits(*s) : CodeUnits();
}

std::optional<Bytes> TextRun::content() const {
  // Covers the variable part from its start through the last code unit; nullopt when that range
  // does not fit.
  return slice(variable_, 0, codesOffset() + 2ull * codeCount());
}

// ---- font file records

namespace {

// Each row holds a code, its fixed length, then byte offsets of its fields within the fixed part,
// with -1 where that code has no such field.
constexpr FontFileFields kFontFileFields[] = {
    {code::kShortFontFile, 24, -1, -1, -1, 8, 12, 16, 20},
    {code::kFontFile, 28, -1, 0, 6, 12, 20, 16, 24},
    {code::kFontObjectDefinition, 32, 0, 4, 10, 16, 24, 20, 28},
};

}  // namespace

const FontFileFields* fontFileFields(std::uint8_t code) {
  // Linear search over the rows; any other code gives nullptr, which makes every font file parse
  // below fail.
  for (const FontFileFields& f : kFontFileFields) {
    if (f.code == code) return &f;
  }
  return nullptr;
}

std::optional<FontFileRecord> FontFileRecord::parse(std::uint8_t code, Bytes recordBytes,
                                                    std::uint32_t version) {
  const FontFileFields* f = fontFileFields(code);
  if (f == nullptr) return std::nullopt;
  auto parts = splitRecord(code, recordBytes);
  if (!parts) return std::nullopt;
  FontFileRecord r(f, parts->fixed, parts->variable, version);
  // The font data's offset and length, read from the fixed part, must pass fits against the
  // variable part's size.
  if (!fits(r.variable_.size(), r.fontDataOffset(), r.fontDataLength())) return std::nullopt;
  return r;
}

std::optional<std::uint32_t> FontFileRecord::objectId() const {
  if (fields_->objectId < 0) return std::nullopt;
  return fieldU32(fixed_, static_cast<std::size_t>(fields_->objectId));
}

std::uint32_t FontFileRecord::flags() const {
  // A code whose fixed part has no flags field is reported as kTrueTypeFont.
  if (fields_->flags < 0) return kTrueTypeFont;
  return fieldU32(fixed_, static_cast<std::size_t>(fields_->flags));
}

std::uint16_t FontFileRecord::codePage() const {
  // The field is read only when the code has it and the header version is at least
  // kCodePageVersion; otherwise kDefaultCodePage.
  if (fields_->codePage < 0 || version_ < kCodePageVersion) return kDefaultCodePage;
  return fieldU16(fixed_, static_cast<std::size_t>(fields_->codePage));
}

Bytes FontFileRecord::name() const {
  Bytes field = nameField();
  // Cut at the first zero byte; a field with no zero byte is returned whole.
  auto nul = std::find(field.begin(), field.end(), std::uint8_t{0});
  return field.first(static_cast<std::size_t>(nul - field.begin()));
}

std::optional<Bytes> FontFileRecord::secondPart() const {
  // The second part follows the font data directly. The sum is taken in 64 bits so offset plus
  // length cannot wrap, and slice gives nullopt when the part runs past the variable part.
  return slice(variable_, std::uint64_t{fontDataOffset()} + fontDataLength(), secondPartLength());
}

FontFileHead::FontFileHead(const FontFileFields* f, Bytes fixed, std::uint32_t version)
    : fields_(f), version_(version) {
  // Copies the fixed part into the head's own storage, so the head stays usable after the caller's
  // bytes are gone; parse checks the size before this copy.
  std::copy(fixed.begin(), fixed.begin() + f->fixedLength, fixed_.begin());
}

std::optional<FontFileHead> FontFileHead::parse(std::uint8_t code, Bytes fixedPart,
                                                std::uint32_t variableLength,
                                                std::uint32_t version) {
  const FontFileFields* f = fontFileFields(code);
  if (f == nullptr || fixedPart.size() < f->fixedLength) return std::nullopt;
  FontFileHead head(f, fixedPart, version);
  // The length field must equal the variable length the caller reports, and the font data must fit
  // in that length, all checked without the variable bytes themselves.
  if (head.variableLength() != variableLength ||
      !fits(variableLength, head.fontDataOffset(), head.fontDataLength())) {
    return std::nullopt;
  }
  return head;
}

std::optional<std::uint32_t> FontFileHead::objectId() const {
  if (fields_->objectId < 0) return std::nullopt;
  return field(static_cast<std::uint8_t>(fields_->objectId));
}

std::uint32_t FontFileHead::flags() const {
  if (fields_->flags < 0) return kTrueTypeFont;
  return field(static_cast<std::uint8_t>(fields_->flags));
}

std::optional<std::uint16_t> FontFileHead::codePageField() const {
  if (fields_->codePage < 0) return std::nullopt;
  return fieldU16(fixedPart(), static_cast<std::size_t>(fields_->codePage));
}

std::uint16_t FontFileHead::codePage() const {
  // The version is checked first, so before kCodePageVersion the field is ignored even when
  // present.
  if (version_ < kCodePageVersion) return kDefaultCodePage;
  return codePageField().value_or(kDefaultCodePage);
}

FontFileFixedPart FontFileFixedPart::copyOf(const FontFileHead& head) {
  FontFileFixedPart part(head.code());
  Bytes fixed = head.fixedPart();
  std::copy(fixed.begin(), fixed.end(), part.bytes_.begin());
  return part;
}

FontFileFixedPart::FontFileFixedPart(std::uint8_t code) : fields_(fontFileFields(code)) {
  // An unknown code falls back to the kFontFile layout, so fields_ is never null.
  if (fields_ == nullptr) fields_ = fontFileFields(code::kFontFile);
}

std::optional<FontFileFixedPart> FontFileFixedPart::copyOf(const FontFileRecord& record) {
  FontFileFixedPart part(record.code());
  Bytes fixed = record.fixedPart();
  std::copy(fixed.begin(), fixed.end(), part.bytes_.begin());
  return part;
}

void FontFileFixedPart::put32(std::int16_t at, std::uint32_t value) {
  // A negative offset marks a field the code lacks, so each setter below does nothing for such a
  // field; writes go through a span bounded by the code's fixed length.
  if (at < 0) return;
  writeU32(MutableBytes(bytes_.data(), fields_->fixedLength), static_cast<std::size_t>(at), value);
}

void FontFileFixedPart::setObjectId(std::uint32_t id) { put32(fields_->objectId, id); }
void FontFileFixedPart::setFlags(std::uint32_t flags) { put32(fields_->flags, flags); }
void FontFileFixedPart::setCodePage(std::uint16_t codePage) {
  if (fields_->codePage < 0) return;
  writeU16(MutableBytes(bytes_.data(), fields_->fixedLength),
           static_cast<std::size_t>(fields_->codePage), codePage);
}
void FontFileFixedPart::setFontDataOffset(std::uint32_t v) { put32(fields_->fontDataOffset, v); }
void FontFileFixedPart::setFontDataLength(std::uint32_t v) { put32(fields_->fontDataLength, v); }
void FontFileFixedPart::setSecondPartLength(std::uint32_t v) {
  put32(fields_->secondPartLength, v);
}
void FontFileFixedPart::setVariableLength(std::uint32_t v) { put32(fields_->variableLength, v); }

// ---- object records

std::optional<BlobDefinition> BlobDefinition::parse(std::uint8_t code, Bytes recordBytes) {
  if (code != code::kBlobDefinition && code != code::kLongBlobDefinition) return std::nullopt;
  auto parts = splitRecord(code, recordBytes);
  if (!parts) return std::nullopt;
  return BlobDefinition(code, parts->fixed, parts->variable);
}

std::optional<TextObjectDefinition> TextObjectDefinition::parse(Bytes recordBytes) {
  auto run = TextRun::fromRecord(code::kTextObjectDefinition, recordBytes);
  if (!run) return std::nullopt;
  // The id is the four bytes ahead of the run's block, the ones fromRecord skips.
  return TextObjectDefinition(fieldU32(recordBytes, 0), *run);
}

std::optional<ObjectReference> ObjectReference::parse(std::uint8_t code, Bytes recordBytes) {
  if (code != code::kObjectReplay && code != code::kObjectDelete) return std::nullopt;
  auto parts = splitRecord(code, recordBytes);
  if (!parts) return std::nullopt;
  return ObjectReference(fieldU32(parts->fixed, 0));
}

std::optional<ObjectReplayAtOffset> ObjectReplayAtOffset::parse(Bytes recordBytes) {
  auto parts = splitRecord(code::kObjectReplayAtOffset, recordBytes);
  if (!parts) return std::nullopt;
  return ObjectReplayAtOffset(parts->fixed);
}

std::optional<PointListDefinition> PointListDefinition::parse(Bytes recordBytes) {
  auto parts = splitRecord(code::kPointListDefinition, recordBytes);
  if (!parts) return std::nullopt;
  return PointListDefinition(parts->fixed, parts->variable);
}

std::optional<ObjectGroupDefinition> ObjectGroupDefinition::parse(Bytes recordBytes) {
  auto parts = splitRecord(code::kObjectGroupDefinition, recordBytes);
  if (!parts) return std::nullopt;
  return ObjectGroupDefinition(parts->fixed, parts->variable);
}

std::optional<ProcessingMarker> ProcessingMarker::parse(Bytes recordBytes) {
  auto parts = splitRecord(code::kProcessingMarker, recordBytes);
  if (!parts) return std::nullopt;
  return ProcessingMarker(fieldU32(parts->fixed, 0), fieldU32(parts->fixed, 4));
}

std::array<std::uint8_t, 9> ProcessingMarker::encode(std::uint32_t markerKind,
                                                     std::uint32_t markerValue) {
  // Builds a whole record, code byte included: one code byte plus an 8-byte fixed part, with the
  // kind at fixed offset 0 and the value at 4, the places parse reads them from.
  std::array<std::uint8_t, 9> out{};
  out[0] = code::kProcessingMarker;
  writeU32(MutableBytes(out).subspan(1), 0, markerKind);
  writeU32(MutableBytes(out).subspan(1), 4, markerValue);
  return out;
}

}  // namespace spool
