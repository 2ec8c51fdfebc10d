/*
 * Hands out one function-local static Win32 port each for clock, environment, files and system
 * messages, built on first call and shared after.
 */
#include "platform/native_ports.h"

#include "win32_ports.h"

namespace platform {

Clock& nativeClock() {
  static win32::Win32Clock clock;
  return clock;
}

Environment& nativeEnvironment() {
  static win32::Win32Environment environment;
  return environment;
}

Files& nativeFiles() {
  static win32::Win32Files files;
  return files;
}

SystemMessages& nativeSystemMessages() {
  static win32::Win32SystemMessages messages;
  return messages;
}

}  // namespace platform
