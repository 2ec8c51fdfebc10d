/*
 * Holds the process-wide System pointer. system() aborts until one is installed. Each ScopedSystem
 * installs its System and restores the previous one when destroyed, so scopes nest.
 */
#include <cstdio>
#include <cstdlib>

#include "platform/system.h"

namespace platform {
namespace {
System* g_override = nullptr;
}

System& system() {
  if (g_override == nullptr) {
    std::fputs(
        "platform::system(): no System installed; the program's composition root installs one\n",
        stderr);
    std::abort();
  }
  return *g_override;
}

ScopedSystem::ScopedSystem(System& replacement) : previous_(g_override) {
  g_override = &replacement;
}

// Restores the saved pointer, not null, so scopes must end in reverse order of creation.
ScopedSystem::~ScopedSystem() { g_override = previous_; }

}  // namespace platform
