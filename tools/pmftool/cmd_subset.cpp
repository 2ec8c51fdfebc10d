// pmftool subset FONT OUT (--text TEXT | --codes HEX[,HEX...]): runs the
// subsetter on a font file by hand and tells what it kept.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "commands.h"
#include "platform/system.h"
#include "subset/subset.h"

namespace pmftool {
namespace {

// Returns 2, the status used for argument errors, as opposed to 1 for font or file failures.
int usage() {
  std::fputs("usage: pmftool subset FONT OUT (--text TEXT | --codes HEX[,HEX...])\n", stderr);
  return 2;
}

// Opens the output for exclusive read-write access with CreateAlways, so an existing file is
// replaced. Returns false if either the open or the write fails.
bool writeFont(platform::Files& files, const std::string& path,
               const std::vector<std::uint8_t>& bytes) {
  platform::FileOpenOptions options;
  options.access = platform::kAccessReadWrite;
  options.share = platform::kShareNone;
  options.disposition = platform::FileDisposition::CreateAlways;
  std::unique_ptr<platform::File> file;
  if (files.open(path, options, file) != platform::error::Success) return false;
  // A new file the user named, like any tool's output: no flush to the disk,
  // which would cost more than the whole subset.
  return file->write(bytes.data(), static_cast<std::uint32_t>(bytes.size())) ==
         platform::error::Success;
}

// "41,42,e9" or "U+41 0x42": hexadecimal UTF-16 code units.
bool parseCodes(const std::string& text, std::vector<std::uint16_t>& codes) {
  // Reads hexadecimal items separated by any run of commas or spaces. For example, "U+41,0x42  e9"
  // gives 0x41, 0x42 and 0xE9.
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ',' || text[at] == ' ')) ++at;
    if (at == text.size()) break;
    // Each item may start with "U+" or "0x", matched exactly as written. "u+" or "0X" is read as
    // digits and fails on the second character.
    if (text.compare(at, 2, "U+") == 0 || text.compare(at, 2, "0x") == 0) at += 2;
    std::uint32_t value = 0;
    std::size_t digits = 0;
    for (; at < text.size() && text[at] != ',' && text[at] != ' '; ++at, ++digits) {
      const char c = text[at];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      // Any non-hex character, or a fifth digit, rejects the whole list, which keeps every value
      // within 16 bits.
      if (digit < 0 || digits >= 4) return false;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    // A prefix with no digits after it, as in "U+,", is an error.
    if (digits == 0) return false;
    codes.push_back(static_cast<std::uint16_t>(value));
  }
  // Text made only of separators gives no codes and so fails.
  return !codes.empty();
}

// "0 3 36-38 72": ascending glyph ids with runs folded.
std::string glyphList(const std::vector<std::uint16_t>& glyphs) {
  // Expects ascending ids and folds consecutive runs: {0, 3, 36, 37, 38, 72} gives "0 3 36-38 72".
  // An empty list gives an empty string.
  std::string out;
  for (std::size_t i = 0; i < glyphs.size();) {
    std::size_t end = i;
    while (end + 1 < glyphs.size() && glyphs[end + 1] == glyphs[end] + 1) ++end;
    if (!out.empty()) out += ' ';
    out += std::to_string(glyphs[i]);
    if (end > i) out += '-' + std::to_string(glyphs[end]);
    i = end + 1;
  }
  return out;
}

}  // namespace

int runSubset(const Args& args) {
  std::vector<std::string> positional;
  const std::string* text = nullptr;
  const std::string* codeList = nullptr;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--text" || args[i] == "--codes") {
      // Only one of --text and --codes may be given, and only once. A flag with no value after it
      // is also a usage error.
      if (i + 1 >= args.size() || text != nullptr || codeList != nullptr) return usage();
      (args[i] == "--text" ? text : codeList) = &args[i + 1];
      ++i;
    } else {
      positional.push_back(args[i]);
    }
  }
  // Needs exactly the font and output paths plus one source of codes.
  if (positional.size() != 2 || (text == nullptr && codeList == nullptr)) return usage();
  const std::string& fontPath = positional[0];
  const std::string& outPath = positional[1];

  platform::System& system = platform::system();
  std::vector<std::uint16_t> codes;
  if (text != nullptr) {
    std::u16string units;
    // The UTF-8 text becomes UTF-16 code units. A character outside the Basic Multilingual Plane
    // turns into two surrogate units, each passed on as its own code.
    if (system.codePages().toUtf16(platform::cp::Utf8, *text, &units) != platform::error::Success) {
      std::fputs("pmftool subset: the text is not UTF-8\n", stderr);
      return 2;
    }
    codes.assign(units.begin(), units.end());
  } else if (!parseCodes(*codeList, codes)) {
    std::fprintf(stderr, "pmftool subset: '%s' is not a list of hexadecimal codes up to FFFF\n",
                 codeList->c_str());
    return 2;
  }

  // Viewed, not read: a font of several megabytes is mapped in the time
  // copying it would take to start.
  std::unique_ptr<platform::FileView> view;
  // A view larger than 32 bits is turned away with the same message as a file that cannot be
  // opened.
  if (system.files().view(fontPath, view) != platform::error::Success ||
      view->bytes().size() > 0xFFFFFFFFu) {
    std::fprintf(stderr, "pmftool subset: cannot read %s\n", fontPath.c_str());
    return 1;
  }
  const std::span<const std::uint8_t> font = view->bytes();
  const subset::Result result = subset::subsetFont(font, codes);
  // On refusal, the subsetter's reason is printed in words and nothing is written.
  if (!result) {
    std::fprintf(stderr, "pmftool subset: no subset of %s: %s\n", fontPath.c_str(),
                 subset::refusalText(result.refusal));
    return 1;
  }
  const subset::Subset& made = *result.subset;
  if (!writeFont(system.files(), outPath, made.font)) {
    std::fprintf(stderr, "pmftool subset: cannot write %s\n", outPath.c_str());
    return 1;
  }
  // The percentage is the output size as a share of the input: 400000 bytes in and 60000 out
  // prints 15.0%. An empty font prints 0.0 instead of dividing by zero.
  std::printf("%s: %zu bytes -> %s: %zu bytes (%.1f%%)\n", fontPath.c_str(), font.size(),
              outPath.c_str(), made.font.size(),
              font.empty() ? 0.0
                           : 100.0 * static_cast<double>(made.font.size()) /
                                 static_cast<double>(font.size()));
  // A text repeats characters ("Hello" has two l's); the font maps each once.
  std::vector<std::uint16_t> distinct = codes;
  // Sorting and then unique counts each code once, whatever order and repeats the input had.
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::printf("characters: %zu given, %zu distinct; %zu distinct characters mapped", codes.size(),
              distinct.size(), made.characters.size());
  // Codes that were given but not mapped are reported as missing from the font.
  if (made.characters.size() < distinct.size()) {
    std::printf(" (%zu not in the font)", distinct.size() - made.characters.size());
  }
  std::printf("\n");
  // Shows the kept glyphs against glyphCount, the subsetter's total, with runs folded.
  std::printf("glyphs kept: %zu of %u: %s\n", made.glyphs.size(), made.glyphCount,
              glyphList(made.glyphs).c_str());
  return 0;
}

}  // namespace pmftool
