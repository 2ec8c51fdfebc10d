/*
 * Converts text between the ANSI code page and UTF-8 by way of UTF-16. When the input is all
 * ASCII, out is a view of the input itself and scratch is left alone; otherwise the result is
 * written into the caller's scratch string and out views that. Either way out stays valid only
 * while its backing string is untouched.
 */
#include "text_conversion.h"

#include <cstdint>
#include <cstring>

#include "platform/system.h"

namespace xmlfacility {
namespace {

bool convert(std::uint32_t from, std::uint32_t to, std::string_view text, std::string& scratch,
             std::string_view& out) {
  // ASCII bytes are the same in both code pages, so no conversion or copy is needed.
  if (isAscii(text)) {
    out = text;
    return true;
  }
  platform::CodePages& codePages = platform::system().codePages();
  std::u16string wide;
  scratch.clear();
  // On failure false is returned and out keeps whatever it held before; scratch may hold part of a
  // result.
  if (codePages.toUtf16(from, text, &wide) != platform::error::Success ||
      codePages.fromUtf16(to, wide, &scratch) != platform::error::Success) {
    return false;
  }
  out = scratch;
  return true;
}

}  // namespace

bool isAscii(std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  // One AND tests the top bit of eight bytes at once; memcpy reads the word whatever the alignment
  // of p.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  while (left >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof(word));
    if ((word & kHighBits) != 0) return false;
    p += 8;
    left -= 8;
  }
  // Handles the fewer than 8 bytes left over: 13 bytes are one word and then 5 single bytes.
  for (; left > 0; --left, ++p) {
    if ((static_cast<unsigned char>(*p) & 0x80u) != 0) return false;
  }
  return true;
}

bool ansiToUtf8(std::string_view text, std::string& scratch, std::string_view& out) {
  return convert(platform::cp::Acp, platform::cp::Utf8, text, scratch, out);
}

bool utf8ToAnsi(std::string_view text, std::string& scratch, std::string_view& out) {
  return convert(platform::cp::Utf8, platform::cp::Acp, text, scratch, out);
}

}  // namespace xmlfacility
