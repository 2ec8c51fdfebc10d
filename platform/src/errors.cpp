/*
 * Looks up the program's own message text for an error code and visits every entry it knows, both
 * built from the same two macro tables of Win32 codes and HRESULTs. An HRESULT that only wraps a
 * Win32 code is read through that code's entry.
 */
#include "platform/errors.h"

namespace platform {

std::optional<std::string_view> ownMessage(ErrorCode code) {
  // An HRESULT that only wraps a Win32 code reads as that code.
  if ((code & 0xFFFF0000u) == 0x80070000u && code != hresult::OutOfMemory &&
      code != hresult::InvalidArg) {
    // The mask keeps the low 16 bits, e.g. 0x80070002 is looked up as 2.
    return ownMessage(code & 0xFFFFu);
  }
  switch (code) {
// Each table entry becomes one case returning its text.
#define VARDO_MESSAGE_CASE(name, value, text) \
  case value:                                 \
    return text;
    VARDO_WIN32_ERRORS(VARDO_MESSAGE_CASE)
    VARDO_HRESULTS(VARDO_MESSAGE_CASE)
#undef VARDO_MESSAGE_CASE
    default:
      return std::nullopt;
  }
}

void forEachOwnMessage(void (*visit)(ErrorCode code, std::string_view text, void* context),
                       void* context) {
// Entries are visited in table order, Win32 codes first.
#define VARDO_MESSAGE_VISIT(name, value, text) visit(value, text, context);
  VARDO_WIN32_ERRORS(VARDO_MESSAGE_VISIT)
  VARDO_HRESULTS(VARDO_MESSAGE_VISIT)
#undef VARDO_MESSAGE_VISIT
}

}  // namespace platform
