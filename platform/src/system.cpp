#include "platform/system.h"

#include <cstdio>
#include <cstdlib>

// Only what every System needs lives here; system() and ScopedSystem, the
// process's installed System, are in system_in_force.cpp.
namespace platform {

void System::unsetPort(const char* name) {
  std::fprintf(stderr, "platform::System: the %s port was used but never set\n", name);
  std::abort();
}

}  // namespace platform
