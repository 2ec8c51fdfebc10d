/*
 * Fakes dynamic library loading from in-memory symbol tables. load checks the injected failures
 * first, then the registered tables, and hands out a FakeLibrary that resolves names from its
 * table. Loads, symbol lookups and unloads are appended to the owner's public logs. The loaded
 * count rises on each successful load and falls when the returned library is destroyed.
 */
#include "platform/testing/fake_libraries.h"

namespace platform::testing {

class FakeLibrary final : public Library {
 public:
  FakeLibrary(FakeLibraries& owner, std::string path, const FakeLibraries::Symbols& symbols)
      : owner_(owner), path_(std::move(path)), symbols_(symbols) {}
  ~FakeLibrary() override {
    owner_.unloads.push_back(path_);
    --owner_.loaded_;
  }

  void* symbol(const char* name, ErrorCode* error) override {
    // Logged as path!name before the search, so misses appear in lookups too.
    owner_.lookups.push_back(path_ + "!" + name);
    const auto it = symbols_.find(name);
    if (it == symbols_.end()) {
      if (error != nullptr) *error = error::ProcNotFound;
      return nullptr;
    }
    if (error != nullptr) *error = error::Success;
    return it->second;
  }

 private:
  FakeLibraries& owner_;
  std::string path_;
  const FakeLibraries::Symbols& symbols_;
};

ErrorCode FakeLibraries::load(std::string_view path, std::unique_ptr<Library>& out) {
  loads.emplace_back(path);
  // An injected failure wins even for a path that was never added.
  if (const auto failure = failures_.find(path); failure != failures_.end()) {
    return failure->second;
  }
  const auto it = libraries_.find(path);
  if (it == libraries_.end()) return error::ModNotFound;
  ++loaded_;
  out = std::make_unique<FakeLibrary>(*this, std::string(path), it->second);
  return error::Success;
}

}  // namespace platform::testing
