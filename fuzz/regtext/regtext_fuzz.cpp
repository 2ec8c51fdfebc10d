// The .reg reader over arbitrary bytes: a registry file is whatever the user,
// an installer or another program left on disk, so no line of it may read past
// its text or make the tree grow beyond what the text names.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "reg_text.h"
#include "registry_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::detail::RegistryTree tree;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)platform::detail::applyRegText(text, tree);
  return 0;
}
