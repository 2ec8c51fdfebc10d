// The one place the Windows headers come in, with the settings every Win32
// backend file shares, and the owners that close each kind of handle.
#ifndef VARDO_PLATFORM_WIN32_API_H
#define VARDO_PLATFORM_WIN32_API_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Windows 7 is the oldest system the backends call into.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#undef WINVER
#define WINVER 0x0601

#include <windows.h>
#include <wininet.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/errors.h"

namespace platform::win32 {

// Owns one handle; `Traits` says how it is closed and what "no handle" is.
template <typename Traits>
class Owned {
 public:
  using Handle = typename Traits::Handle;
  Owned() = default;
  explicit Owned(Handle handle) : handle_(handle) {}
  ~Owned() { reset(); }
  Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, Traits::invalid())) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, Traits::invalid());
    }
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != Traits::invalid(); }
  void reset(Handle handle = Traits::invalid()) {
    if (handle_ != Traits::invalid()) Traits::close(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = Traits::invalid();
};

struct KernelTraits {  // processes, threads: null when absent
  using Handle = HANDLE;
  static Handle invalid() { return nullptr; }
  static void close(Handle h) { ::CloseHandle(h); }
};
struct FileTraits {  // CreateFile fails with INVALID_HANDLE_VALUE, not null
  using Handle = HANDLE;
  static Handle invalid() { return INVALID_HANDLE_VALUE; }
  static void close(Handle h) { ::CloseHandle(h); }
};
struct KeyTraits {
  using Handle = HKEY;
  static Handle invalid() { return nullptr; }
  static void close(Handle h) { ::RegCloseKey(h); }
};
struct InternetTraits {
  using Handle = HINTERNET;
  static Handle invalid() { return nullptr; }
  static void close(Handle h) { ::InternetCloseHandle(h); }
};
struct ModuleTraits {
  using Handle = HMODULE;
  static Handle invalid() { return nullptr; }
  static void close(Handle h) { ::FreeLibrary(h); }
};

using UniqueHandle = Owned<KernelTraits>;
using FileHandle = Owned<FileTraits>;
using UniqueKey = Owned<KeyTraits>;
using UniqueInternet = Owned<InternetTraits>;
using UniqueModule = Owned<ModuleTraits>;

inline ErrorCode lastError() { return static_cast<ErrorCode>(::GetLastError()); }

// Paths cross the ports as UTF-8. Text that is not valid UTF-8 is taken to
// be in the ANSI code page, which is what a program's own ANSI strings (its
// command line, registry values) are on a system whose code page is not UTF-8.
std::wstring widePath(std::string_view path);
std::string utf8FromWide(std::wstring_view text);

}  // namespace platform::win32

#endif  // VARDO_PLATFORM_WIN32_API_H

// The component object model and the XML components' interfaces, only for
// the files that ask for them (by defining VARDO_WIN32_COM before the first
// include): these headers bring macros (`interface`, `small`) that would
// reach into every other backend file. Outside the guard above, so a file
// that has included this header already still gets them.
#if defined(VARDO_WIN32_COM) && !defined(VARDO_PLATFORM_WIN32_COM_INCLUDED)
#define VARDO_PLATFORM_WIN32_COM_INCLUDED
#include <objbase.h>
#include <oleauto.h>
#include <msxml2.h>
#endif
