// The plug-in's entry points and its composition root. Each export is a thin
// shell over the core with the two ports the plug-in uses, files and code
// pages; nothing else of the operating system is linked into the plug-in, and
// no state survives a call.
#include <cstdint>
#include <type_traits>

#include "platform/native.h"
#include "plugin/shrink_document.h"

namespace {

// The UTF-16 entry points take 16-bit units on every system: wchar_t where
// it is 16 bits wide (Windows), char16_t, which has its layout, elsewhere.
using WideUnit = std::conditional_t<sizeof(wchar_t) == sizeof(char16_t), wchar_t, char16_t>;

const char16_t* utf16(const WideUnit* text) { return reinterpret_cast<const char16_t*>(text); }

platform::System& pluginSystem() {
  static platform::System system(
      {.files = &platform::native::files(), .codePages = &platform::native::codePages()});
  return system;
}

}  // namespace

extern "C" {

std::int32_t SubmitDocA(const char* /*unused*/, const char* path, std::int32_t /*unused*/,
                        std::int32_t /*unused*/) {
  const platform::ScopedSystem installed(pluginSystem());
  return glypter::submitDocA(pluginSystem(), path);
}

std::int32_t SubmitDocW(const WideUnit* /*unused*/, const WideUnit* path, std::int32_t /*unused*/,
                        std::int32_t /*unused*/) {
  const platform::ScopedSystem installed(pluginSystem());
  return glypter::submitDocW(pluginSystem(), utf16(path));
}

std::int32_t SubmitMultiDocA(const char* /*unused*/, const char* /*unused*/,
                             std::int32_t /*unused*/, std::int32_t /*unused*/) {
  return 0;
}

std::int32_t SubmitMultiDocW(const WideUnit* /*unused*/, const WideUnit* /*unused*/,
                             std::int32_t /*unused*/, std::int32_t /*unused*/) {
  return 0;
}
}
