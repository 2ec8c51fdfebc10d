/*
 * Code page fake that supports only UTF-8 and 1252. The ANSI and thread ANSI pages resolve to the
 * ansi field and the OEM page to the oem field, so a test chooses which real page they stand for.
 * Conversions go through the shared UTF and 1252 helpers.
 */
#include "platform/testing/fake_code_pages.h"

#include "code_page_1252.h"
#include "utf.h"

namespace platform::testing {

std::uint32_t FakeCodePages::resolve(std::uint32_t codePage) const {
  // Any other page number is passed through unchanged, so 1252 and Utf8 can also be named
  // directly.
  if (codePage == cp::Acp || codePage == cp::ThreadAcp) return ansi;
  if (codePage == cp::OemCp) return oem;
  return codePage;
}

bool FakeCodePages::isSupported(std::uint32_t codePage) {
  const std::uint32_t page = resolve(codePage);
  return page == cp::Utf8 || page == 1252;
}

ErrorCode FakeCodePages::toUtf16(std::uint32_t codePage, std::string_view text,
                                 std::u16string* out) {
  const std::uint32_t page = resolve(codePage);
  if (page == cp::Utf8) {
    // The helper's replacement flag is ignored here, so broken input still answers Success.
    detail::utf8ToUtf16(text, *out);
  } else if (page == 1252) {
    detail::cp1252ToUtf16(text, *out);
  } else {
    // Any other page answers InvalidParameter and leaves out untouched.
    return error::InvalidParameter;
  }
  return error::Success;
}

ErrorCode FakeCodePages::fromUtf16(std::uint32_t codePage, std::u16string_view text,
                                   std::string* out, bool* usedDefault) {
  const std::uint32_t page = resolve(codePage);
  bool replaced = false;
  if (page == cp::Utf8) {
    replaced = detail::utf16ToUtf8(text, *out);
  } else if (page == 1252) {
    replaced = detail::utf16ToCp1252(text, *out);
  } else {
    return error::InvalidParameter;
  }
  // usedDefault is set only on success and only when the caller passed a pointer.
  if (usedDefault != nullptr) *usedDefault = replaced;
  return error::Success;
}

}  // namespace platform::testing
