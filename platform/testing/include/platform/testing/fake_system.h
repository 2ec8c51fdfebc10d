// One fake of each port, bundled as a platform::System:
//
//   platform::testing::FakeSystem fake;
//   CUploadSession session(fake.system());
//   platform::ScopedSystem scope(fake.system());
#pragma once

#include "platform/system.h"
#include "platform/testing/fake_accounts.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/fake_code_pages.h"
#include "platform/testing/fake_environment.h"
#include "platform/testing/fake_event_log.h"
#include "platform/testing/fake_files.h"
#include "platform/testing/fake_libraries.h"
#include "platform/testing/fake_registry.h"
#include "platform/testing/fake_services.h"
#include "platform/testing/fake_system_messages.h"
#include "platform/testing/fake_xml_components.h"
#include "platform/testing/recorded_processes.h"
#include "platform/testing/recording_debug_output.h"
#include "platform/testing/scripted_desktop.h"
#include "platform/testing/scripted_internet.h"

namespace platform::testing {

// Owns each fake by value and wires their addresses into one platform::System, so a test reaches
// the same objects through the fields and through system().
struct FakeSystem {
  FakeClock clock;
  FakeRegistry registry;
  ScriptedDesktop desktop;
  // Shares the single FakeClock with services, so process waits and service scripts advance the
  // same virtual time the test reads.
  RecordedProcesses processes{&clock};
  FakeLibraries libraries;
  FakeFiles files;
  FakeCodePages codePages;
  FakeSystemMessages systemMessages;
  FakeEnvironment environment;
  RecordingDebugOutput debugOutput;
  ScriptedInternet internet;
  FakeServices services{&clock};
  FakeAccounts accounts;
  // Built over the registry and environment members above, so sources it registers land in the
  // fake registry a test inspects.
  FakeEventLog eventLog{registry, environment};
  FakeXmlComponents xmlComponents;

  FakeSystem() = default;
  // Deleting the copy also suppresses the implicit move; either would leave system_ holding
  // addresses of another object's members.
  FakeSystem(const FakeSystem&) = delete;
  FakeSystem& operator=(const FakeSystem&) = delete;

  platform::System& system() { return system_; }
  // Lets a FakeSystem be passed wherever a platform::System& is taken, without calling system().
  operator platform::System&() { return system_; }

 private:
  // Declared last, so every fake it points at is constructed before it and destroyed after it.
  platform::System system_{platform::Ports{.registry = &registry,
                            .desktop = &desktop,
                            .processes = &processes,
                            .libraries = &libraries,
                            .files = &files,
                            .codePages = &codePages,
                            .systemMessages = &systemMessages,
                            .clock = &clock,
                            .environment = &environment,
                            .debugOutput = &debugOutput,
                            .internet = &internet,
                            .services = &services,
                            .accounts = &accounts,
                            .eventLog = &eventLog,
                            .xmlComponents = &xmlComponents}};
};

}  // namespace platform::testing
