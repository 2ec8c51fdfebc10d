#include "platform/native.h"
#include "win32_api.h"
#include "win32_ports.h"

namespace platform::win32 {

int Win32Desktop::messageBox(std::string_view text, std::string_view caption,
                             std::uint32_t style) {
  // Owned by the desktop and kept in front, since the program has no window
  // of its own to put it over.
  const int answer = ::MessageBoxA(nullptr, std::string(text).c_str(), std::string(caption).c_str(),
                                   style | MB_SETFOREGROUND | MB_TOPMOST);
  return answer > 0 ? answer : 0;
}

}  // namespace platform::win32

namespace platform::native {

Desktop& desktop() {
  static win32::Win32Desktop port;
  return port;
}

}  // namespace platform::native
