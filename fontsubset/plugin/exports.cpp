// The plug-in's entry points and its composition root. Each export is a thin
// shell over the core with the two ports the plug-in uses, files and code
// pages; nothing else of the operating system is linked into the plug-in, and
// no state survives a call.
#include <cstdint>

#include "platform/native.h"
#include "plugin/shrink_document.h"

namespace {

platform::System& pluginSystem() {
  static platform::System system(
      {.files = &platform::native::files(), .codePages = &platform::native::codePages()});
  return system;
}

}  // namespace

extern "C" {

// The UTF-16 entry points take 16-bit units on every system: char16_t here
// has the layout of the Windows wchar_t.
std::int32_t SubmitDocA(const char* /*unused*/, const char* path, std::int32_t /*unused*/,
                        std::int32_t /*unused*/) {
  const platform::ScopedSystem installed(pluginSystem());
  return glypter::submitDocA(pluginSystem(), path);
}

std::int32_t SubmitDocW(const char16_t* /*unused*/, const char16_t* path, std::int32_t /*unused*/,
                        std::int32_t /*unused*/) {
  const platform::ScopedSystem installed(pluginSystem());
  return glypter::submitDocW(pluginSystem(), path);
}

std::int32_t SubmitMultiDocA(const char* /*unused*/, const char* /*unused*/,
                             std::int32_t /*unused*/, std::int32_t /*unused*/) {
  return 0;
}

std::int32_t SubmitMultiDocW(const char16_t* /*unused*/, const char16_t* /*unused*/,
                             std::int32_t /*unused*/, std::int32_t /*unused*/) {
  return 0;
}
}
