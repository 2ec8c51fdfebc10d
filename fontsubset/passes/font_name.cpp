/*
 * Finds a font's Windows full name (name id 4, US English) in its sfnt name table and turns it
 * into ANSI bytes for a record name. It parses the table directory, walks the name records, and
 * takes the first record that matches. That record's big-endian UTF-16 text is converted through
 * the ANSI code page. A truncated table, odd or empty length, embedded NUL, lossy conversion or
 * overlong result gives no name at all.
 */
#include "font_name.h"

#include <algorithm>

#include "sfnt/directory.h"
#include "sfnt/reader.h"

namespace passes {

namespace {

constexpr std::uint16_t kWindowsPlatform = 3;
constexpr std::uint16_t kUsEnglish = 0x0409;
constexpr std::uint16_t kFullName = 4;
constexpr std::size_t kNameRecordSize = 12;

}  // namespace

std::optional<std::string> recordNameOf(spool::Bytes font, platform::CodePages& codePages) {
  auto directory = sfnt::Directory::parse(font);
  if (!directory) return std::nullopt;
  auto table = directory->table(sfnt::makeTag("name"));
  if (!table) return std::nullopt;

  sfnt::Reader header(*table);
  std::uint16_t format = 0, count = 0, stringOffset = 0;
  if (!header.u16(format) || !header.u16(count) || !header.u16(stringOffset)) return std::nullopt;
  for (std::uint16_t i = 0; i < count; ++i) {
    // Records follow the 6-byte header of format, count and string offset, 12 bytes each: record 2
    // starts at 6 + 24 = 30.
    sfnt::Reader record(*table, 6 + kNameRecordSize * i);
    std::uint16_t platformId = 0, encodingId = 0, languageId = 0, nameId = 0, length = 0,
                  offset = 0;
    if (!record.u16(platformId) || !record.u16(encodingId) || !record.u16(languageId) ||
        !record.u16(nameId) || !record.u16(length) || !record.u16(offset)) {
      return std::nullopt;
    }
    if (platformId != kWindowsPlatform || languageId != kUsEnglish || nameId != kFullName) continue;

    // The first such record decides, as a reader of the font would take it.
    auto text = sfnt::slice(*table, std::size_t{stringOffset} + offset, length);
    // Two bytes per unit: a length of 10 gives 5 units.
    if (!text || length == 0 || length % 2 != 0 || length / 2 > kMaxNameUnits) return std::nullopt;
    std::u16string units(length / 2, u'\0');
    for (std::size_t k = 0; k < units.size(); ++k) {
      // The high byte comes first in the table.
      units[k] = static_cast<char16_t>(((*text)[2 * k] << 8) | (*text)[2 * k + 1]);
    }
    if (units.find(u'\0') != std::u16string::npos) return std::nullopt;
    std::string ansi;
    bool usedDefault = false;
    // usedDefault means some unit has no ANSI byte; the + 1 keeps room for the terminating NUL
    // within kMaxNameBytes.
    if (codePages.fromUtf16(platform::cp::Acp, units, &ansi, &usedDefault) != 0 || usedDefault ||
        ansi.empty() || ansi.size() + 1 > kMaxNameBytes ||
        std::find(ansi.begin(), ansi.end(), '\0') != ansi.end()) {
      return std::nullopt;
    }
    return ansi;
  }
  return std::nullopt;
}

}  // namespace passes
