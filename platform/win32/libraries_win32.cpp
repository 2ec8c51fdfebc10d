// Libraries through LoadLibraryA, GetProcAddress and FreeLibrary.
#include <cstring>

#include "platform/native.h"
#include "win32_api.h"
#include "win32_ports.h"

namespace platform::win32 {
namespace {

class Win32Library final : public Library {
 public:
  explicit Win32Library(UniqueModule module) : module_(std::move(module)) {}

  void* symbol(const char* name, ErrorCode* error) override {
    const FARPROC address = ::GetProcAddress(module_.get(), name);
    if (error != nullptr) *error = address != nullptr ? error::Success : lastError();
    // A function address read as a plain pointer, as callers convert it back.
    return reinterpret_cast<void*>(address);
  }

 private:
  UniqueModule module_;
};

}  // namespace

ErrorCode Win32Libraries::load(std::string_view path, std::unique_ptr<Library>& out) {
  if (path.empty()) return error::ModNotFound;
  // No "cannot find the library" box from the system: the caller reports.
  const UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = ::LoadLibraryA(std::string(path).c_str());
  const ErrorCode code = lastError();
  ::SetErrorMode(previous);
  if (module == nullptr) return code != error::Success ? code : error::ModNotFound;
  out = std::make_unique<Win32Library>(UniqueModule(module));
  return error::Success;
}

std::string Win32Libraries::fileName(std::string_view baseName) const {
  return std::string(baseName) + ".dll";
}

// The system's common files folder as the machine's registry names it; the
// folder Windows installs with when the value is missing or unreadable.
std::string Win32Libraries::defaultComponentsFolder() const {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                      KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    const UniqueKey owned(key);
    char buffer[MAX_PATH + 1] = {};
    DWORD type = 0;
    DWORD size = MAX_PATH;
    if (::RegQueryValueExA(key, "CommonFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                           &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && buffer[0] != '\0') {
      // The value need not end in its terminator; the buffer has room for one.
      return std::string(buffer, ::strnlen(buffer, size));
    }
  }
  return "C:\\Program Files\\Common Files";
}

}  // namespace platform::win32

namespace platform::native {

Libraries& libraries() {
  static win32::Win32Libraries port;
  return port;
}

}  // namespace platform::native
