/*
 * Win32 clock port: millisecond tick counts since system start, the 32-bit one wrapping after
 * about 49.7 days, plus a blocking sleep.
 */
#include "platform/native.h"
#include "win32_api.h"
#include "win32_ports.h"

namespace platform::win32 {

std::uint32_t Win32Clock::tickCount() { return ::GetTickCount(); }

std::uint64_t Win32Clock::tickCount64() { return ::GetTickCount64(); }

void Win32Clock::sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

}  // namespace platform::win32

namespace platform::native {

Clock& clock() {
  // One port shared by every caller, built on first use.
  static win32::Win32Clock port;
  return port;
}

}  // namespace platform::native
