// The description language of `pmftool build` over arbitrary text. Fonts named
// by path load as a small fixed byte string, so the target reads no files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "spool/description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const spool::FontLoader loadFont = [](const std::string& path, std::vector<std::uint8_t>& font,
                                        std::string& error) {
    if (path.empty()) {
      error = "no path";
      return false;
    }
    font.assign({0x00, 0x01, 0x00, 0x00, 0x00, 0x00});
    return true;
  };
  std::vector<std::uint8_t> file;
  spool::DescriptionError error;
  // Within a smaller budget than the tool's, so that asking for the most a
  // description may ask for stays below the memory limit of a run.
  (void)spool::buildFromDescription(text, loadFont, file, error, std::uint64_t{64} << 20);
  return 0;
}
