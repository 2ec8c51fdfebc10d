// Code pages through GetACP / GetOEMCP and MultiByteToWideChar /
// WideCharToMultiByte. Windows maps a character a page lacks to a look-alike
// ("best fit") unless told not to; the port promises the default character
// instead, so conversions ask for no best fit.
#include <vector>

#include "platform/native.h"
#include "win32_api.h"
#include "win32_ports.h"

namespace platform::win32 {
namespace {

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The flags a page accepts: UTF-8 and UTF-7 take none, and a few others
// refuse WC_NO_BEST_FIT_CHARS.
bool takesNoFlags(std::uint32_t page) {
  return page == CP_UTF8 || page == CP_UTF7 || page == 42 || page == 50220 || page == 50221 ||
         page == 50222 || page == 50225 || page == 50227 || page == 50229 || page == 52936 ||
         page == 54936 || (page >= 57002 && page <= 57011);
}

// Converts with the page's default character; false when the system refused.
bool narrow(UINT page, std::u16string_view text, std::string& out, bool* usedDefault) {
  out.clear();
  *usedDefault = false;
  if (text.empty()) return true;
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int size = static_cast<int>(text.size());
  const bool plain = takesNoFlags(page);
  const DWORD flags = plain ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL defaulted = FALSE;
  BOOL* defaultedOut = plain ? nullptr : &defaulted;
  const int needed =
      ::WideCharToMultiByte(page, flags, wide, size, nullptr, 0, nullptr, defaultedOut);
  if (needed <= 0) return false;
  out.resize(static_cast<std::size_t>(needed));
  ::WideCharToMultiByte(page, flags, wide, size, out.data(), needed, nullptr, defaultedOut);
  *usedDefault = defaulted != FALSE;
  return true;
}

}  // namespace

std::uint32_t Win32CodePages::ansiCodePage() { return ::GetACP(); }

std::uint32_t Win32CodePages::oemCodePage() { return ::GetOEMCP(); }

bool Win32CodePages::isSupported(std::uint32_t codePage) {
  if (codePage == cp::Acp || codePage == cp::OemCp || codePage == cp::ThreadAcp) return true;
  return ::IsValidCodePage(codePage) != FALSE;
}

ErrorCode Win32CodePages::toUtf16(std::uint32_t codePage, std::string_view text,
                                  std::u16string* out) {
  if (!isSupported(codePage)) return error::InvalidParameter;
  out->clear();
  if (text.empty()) return error::Success;
  const int size = static_cast<int>(text.size());
  const int needed = ::MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  if (needed <= 0) return lastError();
  out->resize(static_cast<std::size_t>(needed));
  ::MultiByteToWideChar(codePage, 0, text.data(), size, reinterpret_cast<wchar_t*>(out->data()),
                        needed);
  return error::Success;
}

ErrorCode Win32CodePages::fromUtf16(std::uint32_t codePage, std::u16string_view text,
                                    std::string* out, bool* usedDefault) {
  if (!isSupported(codePage)) return error::InvalidParameter;
  // One pass over the text finds unpaired surrogates, which no page can
  // write; without them one call converts everything.
  bool unpaired = false;
  for (std::size_t i = 0; i < text.size() && !unpaired; ++i) {
    if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
      ++i;
    } else if (isHighSurrogate(text[i]) || isLowSurrogate(text[i])) {
      unpaired = true;
    }
  }
  bool defaulted = false;
  if (!unpaired) {
    if (!narrow(codePage, text, *out, &defaulted)) return lastError();
    // A character the page lacks: converted again one character at a time
    // below, so that a surrogate pair gives one default character.
    if (!defaulted) {
      if (usedDefault != nullptr) *usedDefault = false;
      return error::Success;
    }
  }
  std::string result, piece;
  bool anyDefault = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) length = 2;
    const std::u16string_view one = text.substr(i, length);
    i += length;
    bool pieceDefault = false;
    const bool lone = length == 1 && (isHighSurrogate(one[0]) || isLowSurrogate(one[0]));
    if (lone || !narrow(codePage, one, piece, &pieceDefault) || pieceDefault) {
      result.push_back('?');
      anyDefault = true;
    } else {
      result += piece;
    }
  }
  *out = std::move(result);
  if (usedDefault != nullptr) *usedDefault = anyDefault;
  return error::Success;
}

}  // namespace platform::win32

namespace platform::native {

CodePages& codePages() {
  static win32::Win32CodePages port;
  return port;
}

}  // namespace platform::native
