/*
 * Builds every Win32 port once inside one function-local static and wires their addresses into a
 * single System that each later call returns.
 */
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
  // Declared after desktop and environment, so both are already constructed when
  // createNativeInternet receives them, since members are built in declaration order.
  std::unique_ptr<Internet> internet = createNativeInternet(desktop, environment);
};

}  // namespace

System& nativeSystem() {
  static NativePorts ports;
  // Constructed after ports, so it is destroyed before them and never outlives a port it points
  // to.
  static System native({.registry = &ports.registry,
                        .desktop = &ports.desktop,
                        .processes = &ports.processes,
                        .libraries = &ports.libraries,
                        .files = &ports.files,
                        .codePages = &ports.codePages,
                        .systemMessages = &ports.systemMessages,
                        .clock = &ports.clock,
                        .environment = &ports.environment,
                        .debugOutput = &ports.debugOutput,
                        .internet = ports.internet.get()});
  return native;
}

}  // namespace platform
