// The operating system's own ports, for composition roots (a program's main,
// a library's exports) and for the tests that check the backends.
//
// Each port lives in its own library, platform_native_<port> (the small ports
// Clock, Environment, SystemMessages and DebugOutput share one), so a
// deliverable links only the backends its composition root names:
//
//   platform::System system({.files = &platform::native::files(),
//                            .codePages = &platform::native::codePages()});
//
// Naming a port whose library is not linked fails at link time. Each port is
// created on first use and lives until the process ends.
#pragma once

#include "platform/system.h"

namespace platform::native {

Registry& registry();
Desktop& desktop();
Processes& processes();
Libraries& libraries();
Files& files();
CodePages& codePages();
SystemMessages& systemMessages();
Clock& clock();
Environment& environment();
DebugOutput& debugOutput();
// Asks through native desktop() and environment() when a prompt is needed.
Internet& internet();
EventLog& eventLog();
XmlComponents& xmlComponents();

}  // namespace platform::native
