// file_holder: another program that has a document open while Dravik hands
// it to Glypter, as a spooler or a virus scanner may, with the sharing it
// chooses. A Windows program, so the holding is the system's own.
//
//   file_holder SHARING FILE READY WHILE_EXISTS
//
// SHARING is "none" or letters of r, w and d: what the holder lets others do
// with FILE (read, write, delete) while it reads it. Once FILE is open, READY
// is created; the holder then stays while WHILE_EXISTS exists (at most ten
// minutes, so a broken test cannot leave it behind for long).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/native.h"

namespace {

constexpr std::uint32_t kPollMilliseconds = 20;
constexpr std::uint64_t kLongestStay = 10 * 60 * 1000;

std::optional<std::uint32_t> parseSharing(std::string_view text) {
  if (text == "none") return platform::kShareNone;
  if (text.empty()) return std::nullopt;
  std::uint32_t share = 0;
  for (const char c : text) {
    std::uint32_t bit = 0;
    if (c == 'r') bit = platform::kShareRead;
    if (c == 'w') bit = platform::kShareWrite;
    if (c == 'd') bit = platform::kShareDelete;
    if (bit == 0 || (share & bit) != 0) return std::nullopt;
    share |= bit;
  }
  return share;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<std::uint32_t> share = argc == 5 ? parseSharing(argv[1]) : std::nullopt;
  if (!share) {
    std::fputs("usage: file_holder none|[r][w][d] FILE READY WHILE_EXISTS\n", stderr);
    return 2;
  }
  platform::Files& files = platform::native::files();
  platform::Clock& clock = platform::native::clock();

  std::unique_ptr<platform::File> held;
  platform::FileOpenOptions reading;
  reading.access = platform::kAccessRead;
  reading.share = *share;
  reading.disposition = platform::FileDisposition::OpenExisting;
  if (const platform::ErrorCode error = files.open(argv[2], reading, held)) {
    std::fprintf(stderr, "file_holder: cannot open %s (error %u)\n", argv[2],
                 static_cast<unsigned>(error));
    return 1;
  }
  // A reader that has read something, as the one it plays would have.
  char first = 0;
  std::uint32_t got = 0;
  held->read(&first, 1, &got);

  std::unique_ptr<platform::File> ready;
  platform::FileOpenOptions creating;
  creating.access = platform::kAccessWrite;
  creating.disposition = platform::FileDisposition::CreateAlways;
  if (const platform::ErrorCode error = files.open(argv[3], creating, ready)) {
    std::fprintf(stderr, "file_holder: cannot create %s (error %u)\n", argv[3],
                 static_cast<unsigned>(error));
    return 1;
  }
  ready.reset();

  const std::uint64_t start = clock.tickCount64();
  while (files.pathExists(argv[4]) && clock.tickCount64() - start < kLongestStay) {
    clock.sleep(kPollMilliseconds);
  }
  return 0;
}
