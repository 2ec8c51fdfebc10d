// Helpers the contract and integration tests share.
#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "test_support/temporary_folder.h"

namespace platform::contract {

using test_support::TemporaryFolder;

// Unlike the shared readFile, a missing file is told apart from an empty one.
inline std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace platform::contract
