#include "platform/system.h"

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {
System* g_override = nullptr;
}

void System::unsetPort(const char* name) {
  std::fprintf(stderr, "platform::System: the %s port was used but never set\n", name);
  std::abort();
}

System& system() { return g_override != nullptr ? *g_override : nativeSystem(); }

ScopedSystem::ScopedSystem(System& replacement) : previous_(g_override) {
  g_override = &replacement;
}

ScopedSystem::~ScopedSystem() { g_override = previous_; }

}  // namespace platform
