// Libraries through LoadLibraryA, GetProcAddress and FreeLibrary.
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

}  // namespace platform::win32
