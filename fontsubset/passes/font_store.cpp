#include "font_store.h"

#include <new>
#include <string_view>

namespace passes {

namespace {

constexpr std::size_t kCharacterWords = 65536 / 64;

}  // namespace

int FontStore::store(const spool::FontFileRecord& record) {
  spool::Bytes nameBytes = record.name();
  std::string name(nameBytes.begin(), nameBytes.end());
  if (auto it = index_.find(name); it != index_.end()) return static_cast<int>(it->second);
  namesSeen_.insert(name);
  if (record.fontDataLength() == 0 || !record.isTrueType()) return kNone;
  // A font that does not fit in memory is not subset; the document is
  // still read.
  try {
    StoredFont font;
    font.name = name;
    font.flags = record.flags();
    spool::Bytes data = record.fontData();
    font.data.assign(data.begin(), data.end());
    font.seen.assign(kCharacterWords, 0);
    fonts_.push_back(std::move(font));
    index_.emplace(std::move(name), fonts_.size() - 1);
  } catch (const std::bad_alloc&) {
    if (fonts_.size() > index_.size()) fonts_.pop_back();
    return kNone;
  }
  return static_cast<int>(fonts_.size() - 1);
}

void FontStore::makeCurrent(int font, std::uint16_t codePage) {
  if (font == kNone) return;
  current_ = font;
  currentCodePage_ = codePage;
}

const std::array<std::int32_t, 256>& FontStore::byteTable(std::uint32_t codePage) {
  auto [it, added] = byteTables_.try_emplace(codePage);
  if (added) {
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      std::u16string unit;
      bool ok =
          codePages_.toUtf16(codePage, std::string_view(&byte, 1), &unit) == 0 && unit.size() == 1;
      it->second[static_cast<std::size_t>(b)] = ok ? unit[0] : -1;
    }
  }
  return it->second;
}

void FontStore::addCharacter(StoredFont& font, std::uint16_t unit) {
  std::uint64_t& word = font.seen[unit / 64];
  const std::uint64_t bit = std::uint64_t{1} << (unit % 64);
  if ((word & bit) != 0) return;
  word |= bit;
  font.characters.push_back(unit);
}

void FontStore::collect(bool singleByte, spool::Bytes data) {
  if (current_ == kNone) return;
  StoredFont& font = fonts_[static_cast<std::size_t>(current_)];
  if (singleByte) {
    const auto& units = byteTable(currentCodePage_);
    for (std::uint8_t b : data) {
      if (units[b] >= 0) addCharacter(font, static_cast<std::uint16_t>(units[b]));
    }
  } else {
    for (std::uint16_t unit : spool::CodeUnits(data)) addCharacter(font, unit);
  }
}

void FontStore::collect(const spool::TextRun& run) {
  if (run.hasSingleByteText()) {
    collect(true, run.singleByteText());
  } else {
    collect(false, run.codes().bytes());
  }
}

std::vector<StoredFont> FontStore::takeFonts() {
  std::vector<StoredFont> fonts = std::move(fonts_);
  fonts_.clear();
  index_.clear();
  current_ = kNone;
  return fonts;
}

}  // namespace passes
