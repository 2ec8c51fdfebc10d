// Folders and files of the tests that touch the real file system.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// A fresh folder of its own under the system's temporary folder, removed with
// everything in it when the object goes, also what a test locked against
// writing.
class TemporaryFolder {
 public:
  // `label` names the folder ("vardo-<label>-...") so that one a crashed test
  // leaves behind tells whose it was.
  explicit TemporaryFolder(std::string_view label = "test");
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the folder, as the text the ports take.
  std::string path(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The whole content of a file; empty when it can't be read.
std::string readFile(const std::filesystem::path& path);

// The lines of a file that other processes are writing, once it holds at least
// `count` of them or `patience` has passed.
std::vector<std::string> waitForLines(
    const std::filesystem::path& path, std::size_t count,
    std::chrono::milliseconds patience = std::chrono::seconds(20));

}  // namespace test_support
