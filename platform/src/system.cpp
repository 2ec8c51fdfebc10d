#include "platform/system.h"

#include <cstdio>
#include <cstdlib>

// Only what every System needs lives here; system() and ScopedSystem are in
// system_in_force.cpp, because they reach the native system with all its
// backends, which a library built on a few ports must not drag in.
namespace platform {

void System::unsetPort(const char* name) {
  std::fprintf(stderr, "platform::System: the %s port was used but never set\n", name);
  std::abort();
}

}  // namespace platform
