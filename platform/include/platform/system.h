// One instance of each port. Objects that live for one run take a System& in
// their constructor; process-wide code reaches the ports through system(),
// which the composition root installs and a test may replace for its scope.
#pragma once

#include "platform/accounts.h"
#include "platform/clock.h"
#include "platform/code_pages.h"
#include "platform/debug_output.h"
#include "platform/desktop.h"
#include "platform/environment.h"
#include "platform/event_log.h"
#include "platform/files.h"
#include "platform/internet.h"
#include "platform/libraries.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/system_messages.h"
#include "platform/xml_components.h"

namespace platform {

// The ports of one System, named at the composition root (a program's main,
// a library's exports, a test):
//
//   platform::System system({.files = &files, .codePages = &codePages});
//
// A port left out stays unset; reaching it aborts with its name, so a test
// that forgot one fails at once instead of talking to the real system.
struct Ports {
  Registry* registry = nullptr;
  Desktop* desktop = nullptr;
  Processes* processes = nullptr;
  Libraries* libraries = nullptr;
  Files* files = nullptr;
  CodePages* codePages = nullptr;
  SystemMessages* systemMessages = nullptr;
  Clock* clock = nullptr;
  Environment* environment = nullptr;
  DebugOutput* debugOutput = nullptr;
  Internet* internet = nullptr;
  Services* services = nullptr;
  Accounts* accounts = nullptr;
  EventLog* eventLog = nullptr;
  XmlComponents* xmlComponents = nullptr;
};

class System {
 public:
  explicit System(const Ports& ports) : ports_(ports) {}

  Registry& registry() const { return need(ports_.registry, "Registry"); }
  Desktop& desktop() const { return need(ports_.desktop, "Desktop"); }
  Processes& processes() const { return need(ports_.processes, "Processes"); }
  Libraries& libraries() const { return need(ports_.libraries, "Libraries"); }
  Files& files() const { return need(ports_.files, "Files"); }
  CodePages& codePages() const { return need(ports_.codePages, "CodePages"); }
  SystemMessages& systemMessages() const { return need(ports_.systemMessages, "SystemMessages"); }
  Clock& clock() const { return need(ports_.clock, "Clock"); }
  Environment& environment() const { return need(ports_.environment, "Environment"); }
  DebugOutput& debugOutput() const { return need(ports_.debugOutput, "DebugOutput"); }
  Internet& internet() const { return need(ports_.internet, "Internet"); }
  Services& services() const { return need(ports_.services, "Services"); }
  Accounts& accounts() const { return need(ports_.accounts, "Accounts"); }
  EventLog& eventLog() const { return need(ports_.eventLog, "EventLog"); }
  XmlComponents& xmlComponents() const { return need(ports_.xmlComponents, "XmlComponents"); }

  // The ports as given, for building a System that differs in one or two.
  const Ports& ports() const { return ports_; }

 private:
  template <class Port>
  static Port& need(Port* port, const char* name) {
    if (port == nullptr) unsetPort(name);
    return *port;
  }
  [[noreturn]] static void unsetPort(const char* name);

  Ports ports_;
};

// The System of process-wide code (the trace front-end, the code-page choice):
// the one a ScopedSystem installed, innermost first. A composition root
// installs the System it built for the life of the process (a program in its
// main, a library for the span of each exported call); a test installs its
// fakes for its scope. Reaching it with none installed aborts, so code that
// runs before its root has set up fails at once instead of talking to the
// operating system behind the root's back.
System& system();

// Makes `replacement` the answer of system() until destroyed; nests.
class ScopedSystem {
 public:
  explicit ScopedSystem(System& replacement);
  ~ScopedSystem();
  ScopedSystem(const ScopedSystem&) = delete;
  ScopedSystem& operator=(const ScopedSystem&) = delete;

 private:
  System* previous_;
};

}  // namespace platform
