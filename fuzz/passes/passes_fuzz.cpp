// Glypter's two passes over arbitrary bytes: the scan (fonts, object cache,
// group replays, statistics, subsets at the document end) and, when the scan
// accepts the input, the rewrite into memory. A rewritten document must scan
// again and read the same: per font, exactly the characters the original
// drew. Inputs arrive in 16 KiB chunks, as the plug-in feeds them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "passes/rewrite_pass.h"
#include "passes/scan_pass.h"
#include "platform/native.h"
#include "spool/output_writer.h"

namespace {

constexpr std::size_t kChunk = 0x4000;

template <typename Pass>
bool runOver(Pass& pass, std::span<const std::uint8_t> input) {
  if (!pass.begin()) return false;
  for (std::size_t at = 0; at < input.size(); at += kChunk) {
    if (!pass.feed(input.subspan(at, std::min(kChunk, input.size() - at)))) break;
  }
  return pass.end();
}

// The characters drawn with each font, under the name its records carry
// after the rewrite.
std::map<std::string, std::vector<std::uint16_t>> charactersByFont(
    const passes::ScanSummary& scan, const std::vector<passes::SubsetFont>& renamed) {
  std::map<std::string, std::vector<std::uint16_t>> out;
  for (const passes::FontReport& font : scan.report) {
    std::string name = font.name;
    for (const passes::SubsetFont& r : renamed) {
      if (r.name == font.name) name = r.newName;
    }
    out[name] = font.characters;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::CodePages& codePages = platform::native::codePages();
  const std::span<const std::uint8_t> input(data, size);

  passes::ScanPass scan(codePages);
  if (!runOver(scan, input)) return 0;

  spool::VectorSink sink;
  passes::RewritePass rewrite(scan.summary(), sink);
  if (!runOver(rewrite, input)) return 0;

  passes::ScanPass again(codePages);
  if (!runOver(again, sink.data)) std::abort();
  if (charactersByFont(scan.summary(), scan.summary().fonts) !=
      charactersByFont(again.summary(), {})) {
    std::abort();
  }
  return 0;
}
