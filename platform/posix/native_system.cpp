/*
 * Builds the native System on first call from one set of POSIX ports held in a function-local
 * NativePorts, and returns that same System on every later call. The System holds only pointers
 * into that struct, which lives until exit. Developer debug lines reach stderr only when
 * VARDO_DEBUG_OUTPUT is exactly "1".
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "posix_ports.h"

namespace platform {
namespace {

std::FILE* debugStream() {
  const char* setting = std::getenv("VARDO_DEBUG_OUTPUT");
  return setting != nullptr && std::strcmp(setting, "1") == 0 ? stderr : nullptr;
}

// Members are built in declaration order, so debugOutput exists before the registry takes its
// address, and desktop and environment exist before the Internet port is made from them.
struct NativePorts {
  posix::PosixDebugOutput debugOutput{debugStream()};
  posix::PosixRegistry registry{posix::defaultRegistryFile(), posix::xdgBrowserCommand,
                                &debugOutput};
  posix::PosixDesktop desktop{posix::findZenity(), stderr};
  posix::PosixProcesses processes;
  posix::PosixLibraries libraries;
  posix::PosixFiles files;
  posix::PosixCodePages codePages;
  posix::PosixSystemMessages systemMessages;
  posix::PosixClock clock;
  posix::PosixEnvironment environment;
  std::unique_ptr<Internet> internet = createNativeInternet(desktop, environment);
};

}  // namespace

System& nativeSystem() {
  static NativePorts ports;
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
