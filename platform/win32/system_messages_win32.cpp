// Texts of codes through FormatMessageA: the system's table, and WinINet's
// own for its 12xxx codes, which the system table does not hold. Codes the
// system has no text for read as the project's own words.
#include "platform/native.h"
#include "win32_api.h"
#include "win32_ports.h"

namespace platform::win32 {
namespace {

constexpr ErrorCode kInternetFirst = 12000;
constexpr ErrorCode kInternetLast = 12999;

std::optional<std::string> formatted(DWORD source, HMODULE module, ErrorCode code) {
  char* buffer = nullptr;
  const DWORD n = ::FormatMessageA(
      source | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, module, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&buffer), 0, nullptr);
  if (n == 0 || buffer == nullptr) return std::nullopt;
  std::string text(buffer, n);
  ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> Win32SystemMessages::message(ErrorCode code) {
  std::optional<std::string> text;
  const ErrorCode win32 = (code & 0xFFFF0000u) == 0x80070000u ? (code & 0xFFFFu) : code;
  if (win32 >= kInternetFirst && win32 <= kInternetLast) {
    // WinINet is loaded by whoever uses it; its messages need it only as data.
    HMODULE wininet = ::GetModuleHandleA("wininet.dll");
    UniqueModule loaded;
    if (wininet == nullptr) {
      loaded.reset(::LoadLibraryExA("wininet.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE));
      wininet = loaded.get();
    }
    if (wininet != nullptr) text = formatted(FORMAT_MESSAGE_FROM_HMODULE, wininet, win32);
  }
  if (!text) text = formatted(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code);
  if (!text) {
    if (const auto own = ownMessage(code)) text = std::string(*own);
  }
  return text;
}

}  // namespace platform::win32

namespace platform::native {

SystemMessages& systemMessages() {
  static win32::Win32SystemMessages port;
  return port;
}

}  // namespace platform::native
