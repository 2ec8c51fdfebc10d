#include "platform/system.h"
#include "win32_ports.h"

namespace platform {
namespace {

struct NativePorts {
  win32::Win32DebugOutput debugOutput;
  win32::Win32Registry registry;
  win32::Win32Desktop desktop;
  win32::Win32Processes processes;
  win32::Win32Libraries libraries;
  win32::Win32Files files;
  win32::Win32CodePages codePages;
  win32::Win32SystemMessages systemMessages;
  win32::Win32Clock clock;
  win32::Win32Environment environment;
  std::unique_ptr<Internet> internet = createNativeInternet(desktop, environment);
};

}  // namespace

System& nativeSystem() {
  static NativePorts ports;
  static System native{ports.registry,    ports.desktop,     ports.processes,      ports.libraries,
                       ports.files,       ports.codePages,   ports.systemMessages, ports.clock,
                       ports.environment, ports.debugOutput, *ports.internet};
  return native;
}

Internet& nativeInternet() { return nativeSystem().internet; }

}  // namespace platform
