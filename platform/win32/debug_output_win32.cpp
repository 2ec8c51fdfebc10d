/*
 * Writes text to the debugger's output; the std::string copy supplies the NUL terminator that
 * OutputDebugStringA needs and a string_view lacks.
 */
#include "platform/native.h"
#include "win32_api.h"
#include "win32_ports.h"

namespace platform::win32 {

void Win32DebugOutput::write(std::string_view text) {
  ::OutputDebugStringA(std::string(text).c_str());
}

}  // namespace platform::win32

namespace platform::native {

DebugOutput& debugOutput() {
  static win32::Win32DebugOutput port;
  return port;
}

}  // namespace platform::native
