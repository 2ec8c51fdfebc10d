#include "servicemgr/native_kalmet.h"

#include "platform/native.h"

namespace kalmet {
namespace {

struct NativeKalmet {
  // The ports are made before the log, so they outlive it: the log writes
  // its last line while the library is being unloaded.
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

// Made when the library is loaded, as the log's default place is fixed then.
NativeKalmet g_kalmet;

}  // namespace

Context& nativeContext() { return g_kalmet.context; }

}  // namespace kalmet
