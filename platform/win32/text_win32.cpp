/*
 * Converts text between UTF-8 byte strings and UTF-16 wide strings through MultiByteToWideChar and
 * WideCharToMultiByte, each asking for the size first and then filling a buffer of exactly that
 * size; widePath tries strict UTF-8 first and falls back to the ANSI code page.
 */
#include "win32_api.h"

namespace platform::win32 {
namespace {

std::wstring toWide(UINT codePage, DWORD flags, std::string_view text, bool* ok) {
  *ok = true;
  // Empty input counts as success, so widePath never falls back for it.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int needed = ::MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
  // With MB_ERR_INVALID_CHARS a byte sequence that is not UTF-8 lands here, which is what lets
  // widePath retry.
  if (needed <= 0) {
    *ok = false;
    return {};
  }
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), needed);
  return wide;
}

}  // namespace

std::wstring widePath(std::string_view path) {
  bool ok = false;
  std::wstring wide = toWide(CP_UTF8, MB_ERR_INVALID_CHARS, path, &ok);
  if (!ok) wide = toWide(CP_ACP, 0, path, &ok);
  return wide;
}

std::string utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int needed =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  // A failed conversion gives the same empty string as empty input.
  if (needed <= 0) return {};
  std::string out(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), needed, nullptr, nullptr);
  return out;
}

}  // namespace platform::win32
