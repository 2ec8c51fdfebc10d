/*
 * Plans and then writes the subset's name table. plan reads the input's records and keeps, for
 * each name id below kNameIdCount, the first Macintosh record and the first Windows US English
 * record with text. It copies the full name over the unique id, drops the version, and sums the
 * sizes to fix length_. write must follow plan and be given exactly length_ bytes. It lays out the
 * header, then the records, then the strings, with the prefix put before ids 1, 3, 4 and 6. The
 * slots hold text taken from the plan's input, so that input must stay alive until write.
 */
#include <algorithm>

#include "sfnt/writer.h"
#include "subset/limits.h"
#include "tables.h"

namespace subset {
namespace {

constexpr std::uint16_t kWindowsEnglishUs = 0x0409;
constexpr std::uint16_t kUniqueId = 3;
constexpr std::uint16_t kFullName = 4;
constexpr std::uint16_t kVersion = 5;

// The family, unique, full and PostScript name ids, the ones the options put the prefix before.
bool takesPrefix(std::uint16_t nameId) {
  return nameId == 1 || nameId == 3 || nameId == 4 || nameId == 6;
}

}  // namespace

Refusal NameTable::plan(sfnt::Bytes input, std::string_view prefix) {
  // Clearing the slots lets a second plan start fresh instead of keeping records from an earlier
  // table.
  prefix_ = prefix;
  slots_ = {};
  sfnt::Reader reader(input);
  std::uint16_t format = 0;
  std::uint16_t count = 0;
  std::uint16_t stringOffset = 0;
  // The header is three 16-bit fields: format, record count and the offset where string storage
  // begins.
  if (!reader.u16(format) || !reader.u16(count) || !reader.u16(stringOffset)) {
    return Refusal::BadName;
  }
  for (std::uint16_t i = 0; i < count; ++i) {
    std::uint16_t platformId = 0, encodingId = 0, languageId = 0, nameId = 0, length = 0,
                  offset = 0;
    reader.u16(platformId);
    reader.u16(encodingId);
    reader.u16(languageId);
    reader.u16(nameId);
    reader.u16(length);
    if (!reader.u16(offset)) return Refusal::BadName;
    std::size_t platform = 0;
    // Slot row 0 holds Macintosh names of any language and row 1 holds Windows US English names.
    // kPlatforms turns the row back into a platform id in write; every other record is skipped.
    if (platformId == 1) {
      platform = 0;
    } else if (platformId == 3 && languageId == kWindowsEnglishUs) {
      platform = 1;
    } else {
      continue;
    }
    if (nameId >= kNameIdCount) continue;
    Slot& slot = slots_[platform][nameId];
    // The first record for an id wins and later duplicates are ignored; a zero-length one counts
    // as empty and can be replaced.
    if (!slot.text.empty()) continue;
    // String offsets count from the storage start. A string reaching outside the table refuses the
    // whole font rather than being dropped.
    auto text = sfnt::slice(input, std::size_t{stringOffset} + offset, length);
    if (!text) return Refusal::BadName;
    slot = {encodingId, languageId, *text, takesPrefix(nameId)};
  }

  std::uint32_t storage = 0;
  records_ = 0;
  for (std::size_t platform = 0; platform < slots_.size(); ++platform) {
    auto& slots = slots_[platform];
    // A subset is a different font from the one it came from, so it must not
    // claim the original's unique identifier or version.
    slots[kUniqueId] = slots[kFullName];
    slots[kVersion] = Slot{};
    for (const Slot& slot : slots) {
      if (slot.text.empty()) continue;
      // The record's length field is 16 bits. stringLength caps at 0x10000, so an oversized string
      // is caught here and the running sum cannot wrap.
      const std::uint32_t size = stringLength(platform, slot);
      if (size > 0xFFFF) return Refusal::TooLarge;
      storage += size;
      ++records_;
    }
  }
  if (storage > kMaxNameStorage) return Refusal::TooLarge;
  // A 6-byte header plus 12 bytes per record plus strings; for example, 10 records with 400 string
  // bytes give 526.
  length_ = 6 + 12 * records_ + storage;
  return Refusal::None;
}

std::uint32_t NameTable::stringLength(std::size_t platform, const Slot& slot) const {
  // Windows strings are UTF-16BE, so each prefix character costs two bytes there. A 20-byte
  // Windows full name with prefix "AB" comes to 24.
  const std::size_t prefixBytes = slot.prefixed ? prefix_.size() * (platform == 0 ? 1 : 2) : 0;
  return static_cast<std::uint32_t>(std::min<std::size_t>(slot.text.size() + prefixBytes, 0x10000));
}

bool NameTable::write(std::span<std::uint8_t> out) const {
  if (out.size() != length_) return false;
  sfnt::Writer records(out);
  // Strings start right after the last record. Two writers fill the two regions in one pass, so
  // each record's offset is known when it is written.
  const std::uint32_t storageStart = 6 + 12 * records_;
  records.u16(0);
  records.u16(static_cast<std::uint16_t>(records_));
  records.u16(static_cast<std::uint16_t>(storageStart));
  sfnt::Writer strings(out, storageStart);
  for (std::size_t platform = 0; platform < slots_.size(); ++platform) {
    for (std::uint16_t nameId = 0; nameId < kNameIdCount; ++nameId) {
      const Slot& slot = slots_[platform][nameId];
      if (slot.text.empty()) continue;
      records.u16(kPlatforms[platform]);
      records.u16(slot.encodingId);
      records.u16(slot.languageId);
      records.u16(nameId);
      records.u16(static_cast<std::uint16_t>(stringLength(platform, slot)));
      records.u16(static_cast<std::uint16_t>(strings.position() - storageStart));
      if (slot.prefixed) {
        for (char c : prefix_) {
          // A zero high byte before each prefix character makes its UTF-16BE form; Macintosh names
          // get the bare byte.
          if (platform == 1) strings.u8(0);
          strings.u8(static_cast<std::uint8_t>(c));
        }
      }
      strings.bytes(slot.text);
    }
  }
  // Both cursors must end exactly at their region's end, so any disagreement between the counts of
  // plan and write shows as a failed write.
  return records.ok() && records.position() == storageStart && strings.ok() &&
         strings.position() == out.size();
}

}  // namespace subset
