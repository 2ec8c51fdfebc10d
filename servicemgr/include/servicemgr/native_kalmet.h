// Kalmet on the system's own ports, and the library's one instance of it.
#pragma once

#include <memory>

#include "platform/accounts.h"
#include "platform/native.h"
#include "platform/services.h"
#include "platform/system.h"
#include "servicemgr/kalmet_log.h"
#include "servicemgr/service_operations.h"

namespace kalmet {

// The service manager and accounts backends, files, messages, clock and
// environment, with the log over them. The ports are made before the log, so
// they outlive it: the log writes its last line while the library is being
// unloaded.
struct NativeKalmet {
  std::unique_ptr<platform::Services> services = platform::createNativeServices();
  std::unique_ptr<platform::Accounts> accounts = platform::createNativeAccounts();
  platform::System system{platform::Ports{.files = &platform::native::files(),
                                          .systemMessages = &platform::native::systemMessages(),
                                          .clock = &platform::native::clock(),
                                          .environment = &platform::native::environment(),
                                          .services = services.get(),
                                          .accounts = accounts.get()}};
  KalmetLog log{system, logConventionsFor(system.files().pathStyle())};
  Context context{system, log};
};

// The library's one state per process, created when the library is loaded
// (the log's default place is fixed then) and ended when it is unloaded.
Context& nativeContext();

}  // namespace kalmet
