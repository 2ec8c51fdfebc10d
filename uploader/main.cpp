// Dravik's composition root: every port the upload needs, from the operating
// system, installed for the process-wide code (trace front-end, XML facility).
#include <cstdio>

#include "platform/native.h"
#include "platform/system.h"
#include "uploader/program.h"
#include "xmlfacility/http_bindings.h"

int main(int argc, char** argv) {
  if (uploader::AsksForHelp(argc, argv)) {
    std::fwrite(uploader::kHelpText.data(), 1, uploader::kHelpText.size(), stdout);
    return 0;
  }
  namespace native = platform::native;
  platform::System system({.registry = &native::registry(),
                           .desktop = &native::desktop(),
                           .processes = &native::processes(),
                           .libraries = &native::libraries(),
                           .files = &native::files(),
                           .codePages = &native::codePages(),
                           .systemMessages = &native::systemMessages(),
                           .clock = &native::clock(),
                           .environment = &native::environment(),
                           .debugOutput = &native::debugOutput(),
                           .internet = &native::internet(),
                           .eventLog = &native::eventLog(),
                           .xmlComponents = &native::xmlComponents()});
  const platform::ScopedSystem installed(system);
  // The process's bindings of the system's HTTP libraries live from here to
  // exit, WinHTTP's first, for any HTTP code that would rather not import
  // either library; the upload itself imports its transport.
  winInetBinding();
  // The system passes the arguments apart from the program name; none at all
  // is what an empty argument text is on Windows.
  return uploader::RunProgram(system, argc > 1);
}
