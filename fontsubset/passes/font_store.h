// The embedded TrueType fonts of a document and the characters drawn with
// each: fonts are stored by name (the first record of a name carries the
// font), one of them is current at any time, and text adds its characters to
// the current font.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/code_pages.h"
#include "spool/layouts.h"

namespace passes {

struct StoredFont {
  std::string name;
  // The record stream offset of the record whose data this is: the record
  // the subset goes back into.
  std::uint64_t sourceOffset = 0;
  std::uint32_t flags = 0;
  std::vector<std::uint8_t> data;
  // A bit per UTF-16 unit, so that a character already drawn costs a test.
  std::vector<std::uint64_t> seen;
  // In the order they were first drawn.
  std::vector<std::uint16_t> characters;
};

class FontStore {
 public:
  static constexpr int kNone = -1;
  // Fonts are held, with what their characters take, up to this many bytes;
  // a font beyond it is treated as one that could not be stored: it is not
  // subset and stays as it is, and text drawn in it is attributed to no font
  // of its own.
  static constexpr std::uint64_t kBudget = std::uint64_t{128} << 20;
  // What a stored font takes besides its data.
  static constexpr std::uint64_t kFontOverhead = 8192 + 256;

  explicit FontStore(platform::CodePages& codePages) : codePages_(codePages) {}

  struct Stored {
    int index = kNone;
    bool fresh = false;  // stored by this record: its data follows through addData
  };
  // The font a font record with `name` selects: the stored font of that name,
  // or a new one when the name is new and the record carries `dataLength`
  // bytes of TrueType data that fit in the budget. A name whose font did not
  // fit selects nothing, then and later.
  Stored store(std::string_view name, std::uint32_t flags, std::uint32_t dataLength,
               std::uint64_t sourceOffset);
  void addData(int font, spool::Bytes data);

  // Text that follows is drawn in `font` (kNone changes nothing).
  void makeCurrent(int font, std::uint16_t codePage);

  int current() const { return current_; }
  std::uint16_t currentCodePage() const { return currentCodePage_; }

  // Characters drawn in the current font: single bytes in its code page, or
  // 16-bit code units. Without a current font they belong to no font.
  void collect(bool singleByte, spool::Bytes data);
  void collect(const spool::TextRun& run);

  std::vector<StoredFont>& fonts() { return fonts_; }
  // Every name a font record carried, stored or not.
  const std::unordered_set<std::string>& namesSeen() const { return namesSeen_; }
  // Hands the fonts over and forgets them; nothing is current afterwards.
  std::vector<StoredFont> takeFonts();

 private:
  const std::array<std::int32_t, 256>& byteTable(std::uint32_t codePage);
  void addCharacter(StoredFont& font, std::uint16_t unit);

  platform::CodePages& codePages_;
  std::vector<StoredFont> fonts_;
  // kNone for a name whose font could not be stored.
  std::unordered_map<std::string, int> index_;
  std::uint64_t held_ = 0;
  std::unordered_set<std::string> namesSeen_;
  int current_ = kNone;
  std::uint16_t currentCodePage_ = 0;
  // Per code page, the UTF-16 unit of each single byte (-1: none).
  std::unordered_map<std::uint32_t, std::array<std::int32_t, 256>> byteTables_;
};

}  // namespace passes
