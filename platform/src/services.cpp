#include "platform/services.h"

namespace platform {

std::size_t dependentsBufferSize(const std::vector<DependentService>& dependents) {
  // ENUM_SERVICE_STATUSA of the 32-bit system (two text pointers and the
  // seven-field status), each followed by its two texts with their ends.
  constexpr std::size_t kEntry = 2 * 4 + 7 * 4;
  std::size_t total = 0;
  for (const auto& d : dependents) total += kEntry + d.name.size() + 1 + d.displayName.size() + 1;
  return total;
}

}  // namespace platform
