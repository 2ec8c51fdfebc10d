// The process's surroundings through the Win32 calls: the command line is
// the text the program was started with, not one rebuilt from arguments.
#include <vector>

#include "platform/native.h"
#include "win32_api.h"
#include "win32_ports.h"

namespace platform::win32 {
namespace {

// Calls `get(buffer, capacity)`, which answers the length written or, when
// the buffer is too small, the capacity it needs; grows the buffer until the
// text fits.
template <typename Get>
std::string grown(Get get, DWORD capacity = MAX_PATH) {
  std::vector<char> buffer;
  for (int attempt = 0; attempt < 8; ++attempt) {
    buffer.assign(capacity + 1, '\0');
    const DWORD n = get(buffer.data(), capacity);
    if (n == 0) return {};
    if (n < capacity) return std::string(buffer.data(), n);
    capacity = n > capacity ? n : capacity * 2;
  }
  return {};
}

std::string moduleFileName(HMODULE module) {
  // GetModuleFileNameA answers the capacity itself when the name was cut.
  return grown([module](char* buffer, DWORD capacity) {
    const DWORD n = ::GetModuleFileNameA(module, buffer, capacity);
    return n >= capacity ? capacity * 2 : n;
  });
}

}  // namespace

std::string Win32Environment::commandLine() { return ::GetCommandLineA(); }

std::optional<std::string> Win32Environment::variable(std::string_view nameView) {
  const std::string name(nameView);
  if (name.empty()) return std::nullopt;
  ::SetLastError(ERROR_SUCCESS);
  std::string value = grown([&name](char* buffer, DWORD capacity) {
    return ::GetEnvironmentVariableA(name.c_str(), buffer, capacity);
  });
  // An empty value and a missing variable both answer 0; only the last error
  // tells them apart.
  if (value.empty() && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  return value;
}

std::string Win32Environment::expandStrings(std::string_view textView) {
  const std::string text(textView);
  if (text.empty()) return {};
  // The answer counts the terminating NUL, and is the size needed when the
  // buffer was too small.
  DWORD capacity = static_cast<DWORD>(text.size() * 2 + 64);
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string buffer(capacity, '\0');
    const DWORD n = ::ExpandEnvironmentStringsA(text.c_str(), buffer.data(), capacity);
    if (n == 0) return text;
    if (n <= capacity) {
      buffer.resize(n - 1);
      return buffer;
    }
    capacity = n;
  }
  return text;
}

std::string Win32Environment::temporaryFolder() {
  return grown([](char* buffer, DWORD capacity) { return ::GetTempPathA(capacity, buffer); });
}

std::string Win32Environment::computerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!::GetComputerNameA(name, &size)) return {};
  return std::string(name, size);
}

std::uint32_t Win32Environment::processId() { return ::GetCurrentProcessId(); }

std::string Win32Environment::executablePath() { return moduleFileName(nullptr); }

std::string Win32Environment::modulePath(const void* address) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<const char*>(address), &module)) {
    return {};
  }
  return moduleFileName(module);
}

ErrorCode Win32Environment::lastError() { return static_cast<ErrorCode>(::GetLastError()); }

void Win32Environment::setLastError(ErrorCode code) { ::SetLastError(code); }

}  // namespace platform::win32

namespace platform::native {

Environment& environment() {
  static win32::Win32Environment port;
  return port;
}

}  // namespace platform::native
