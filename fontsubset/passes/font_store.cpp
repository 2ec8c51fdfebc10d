/*
 * Keeps the embedded TrueType fonts of a document by name, within a memory budget, and records
 * each UTF-16 unit drawn with each font. store decides once per name: a known name gets its
 * earlier index or kNone, and a new name is stored only when it carries TrueType data that fits.
 * addData then appends that font's bytes piece by piece. makeCurrent sets the font and code page
 * that collect attributes text to.
 */
#include "font_store.h"

#include <new>
#include <string_view>

namespace passes {

namespace {

// One bit for each of the 65536 units, 64 per word: 1024 words, the 8192 bytes that kFontOverhead
// counts.
constexpr std::size_t kCharacterWords = 65536 / 64;

}  // namespace

FontStore::Stored FontStore::store(std::string_view nameBytes, std::uint32_t flags,
                                   std::uint32_t dataLength, std::uint64_t sourceOffset) {
  std::string name(nameBytes);
  // Returns with fresh false, so only the first record of a name carries the font.
  if (auto it = index_.find(name); it != index_.end()) return {it->second, false};
  namesSeen_.insert(name);
  // Not entered in index_, so a later record of the same name with TrueType data can still store
  // it.
  if (dataLength == 0 || (flags & spool::kTrueTypeFont) == 0) return {};
  const std::uint64_t cost = std::uint64_t{dataLength} + kFontOverhead;
  // held_ never exceeds kBudget, so the subtraction cannot wrap. With 120 MiB held, a 10 MiB font
  // is refused and its name stays refused.
  if (cost > kBudget - held_) {
    index_.emplace(std::move(name), kNone);
    return {};
  }
  // A font that does not fit in memory is not subset; the document is
  // still read.
  bool pushed = false;
  try {
    StoredFont font;
    font.name = name;
    font.sourceOffset = sourceOffset;
    font.flags = flags;
    font.seen.assign(kCharacterWords, 0);
    fonts_.push_back(std::move(font));
    pushed = true;
    index_.emplace(std::move(name), static_cast<int>(fonts_.size() - 1));
  } catch (const std::bad_alloc&) {
    // Undoes the push if indexing the name threw.
    if (pushed) fonts_.pop_back();
    return {};
  }
  held_ += cost;
  return {static_cast<int>(fonts_.size() - 1), true};
}

void FontStore::addData(int font, spool::Bytes data) {
  if (font == kNone) return;
  std::vector<std::uint8_t>& kept = fonts_[static_cast<std::size_t>(font)].data;
  kept.insert(kept.end(), data.begin(), data.end());
}

void FontStore::makeCurrent(int font, std::uint16_t codePage) {
  if (font == kNone) return;
  current_ = font;
  currentCodePage_ = codePage;
}

const std::array<std::int32_t, 256>& FontStore::byteTable(std::uint32_t codePage) {
  // Each code page's table is built on first use and kept for later calls.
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
  // Unit 65 is bit 1 of word 1.
  std::uint64_t& word = font.seen[unit / 64];
  const std::uint64_t bit = std::uint64_t{1} << (unit % 64);
  // Each unit enters characters once, in the order first drawn.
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
  // The moved-from vector is cleared so that it is known to be empty. namesSeen_ and the byte
  // tables are kept.
  std::vector<StoredFont> fonts = std::move(fonts_);
  fonts_.clear();
  index_.clear();
  held_ = 0;
  current_ = kNone;
  return fonts;
}

}  // namespace passes
