#include "test_support/temporary_folder.h"

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace test_support {

namespace fs = std::filesystem;

namespace {

// Gives the owner back every right on `folder` and the folders inside it, so
// that what a test made read-only can still be removed.
void unlock(const fs::path& folder) {
  std::error_code ignored;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (fs::directory_iterator entry(folder, ignored), end; entry != end; entry.increment(ignored)) {
    if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) unlock(entry->path());
  }
}

}  // namespace

TemporaryFolder::TemporaryFolder(std::string_view label) {
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  // Tests run side by side (ctest -j), each perhaps with several folders:
  // a name is taken only by the one that creates it.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / ("vardo-" + std::string(label) + "-" +
                                       std::to_string(random()) + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made under " + base.string());
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  unlock(path_);
  fs::remove_all(path_, ignored);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> waitForLines(const fs::path& path, std::size_t count,
                                      std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    std::vector<std::string> lines;
    std::istringstream text(readFile(path));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    if (lines.size() >= count || std::chrono::steady_clock::now() >= deadline) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace test_support
