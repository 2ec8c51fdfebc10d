/*
 * Registers an event source by creating its key under the chosen event log in the local-machine
 * registry and pointing its message, category and display-name file values at the module's path.
 * Missing keys and path failures are turned into error codes.
 */
#include "platform/event_log.h"

#include <cstdint>
#include <string>

namespace platform {
namespace {

constexpr std::uint32_t kTypesSupported = 7;  // error, warning and information
constexpr std::uint32_t kCategoryCount = 1;
constexpr std::uint32_t kDisplayNameId = 0xFFFF;

void setPath(RegistryKey& key, const char* name, const std::string& path) {
  // The size counts the terminating NUL that c_str supplies.
  key.setValue(name, reg::ExpandSz, path.c_str(), static_cast<std::uint32_t>(path.size() + 1));
}

void setNumber(RegistryKey& key, const char* name, std::uint32_t value) {
  key.setValue(name, reg::Dword, &value, sizeof(value));
}

}  // namespace

ErrorCode writeEventSourceKey(Registry& registry, Environment& environment, std::string_view source,
                              std::string_view log, const void* module) {
  // An empty source would make the log's own key the source.
  if (source.empty()) return error::InvalidParameter;
  std::string keyPath = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\";
  // An empty log name places the source under Application.
  keyPath += log.empty() ? std::string_view("Application") : log;
  keyPath += '\\';
  keyPath += source;

  std::unique_ptr<RegistryKey> key;
  if (const ErrorCode created = registry.createKey(RegistryRoot::LocalMachine, keyPath, key);
      created != error::Success || !key) {
    // A create call that reports success but gives no key is treated as access denied.
    return created != error::Success ? created : error::AccessDenied;
  }
  const std::string path = environment.modulePath(module);
  if (path.empty()) {
    // A failed path lookup passes on the environment's last error, or ModNotFound when none was
    // set.
    const ErrorCode failure = environment.lastError();
    return failure != error::Success ? failure : error::ModNotFound;
  }
  // All three file values name the same module.
  setPath(*key, "EventMessageFile", path);
  setNumber(*key, "TypesSupported", kTypesSupported);
  setPath(*key, "CategoryMessageFile", path);
  setNumber(*key, "CategoryCount", kCategoryCount);
  setPath(*key, "DisplayNameFile", path);
  setNumber(*key, "DisplayNameID", kDisplayNameId);
  return error::Success;
}

}  // namespace platform
