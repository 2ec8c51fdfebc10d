// The registry through RegOpenKeyExA / RegQueryValueExA and, for the ports
// that write, RegCreateKeyExA / RegSetValueExA.
#include "platform/native.h"
#include "win32_api.h"
#include "win32_ports.h"

namespace platform::win32 {
namespace {

// A key opened or created below a root or another key; it owns its handle, and sub keys open
// relative to it.
class Win32Key final : public RegistryKey {
 public:
  explicit Win32Key(UniqueKey key) : key_(std::move(key)) {}

  ErrorCode openSubKey(std::string_view path, std::unique_ptr<RegistryKey>& out) override {
    return open(key_.get(), std::string(path), out);
  }

  // The size goes both ways: in, the room at data; out, the bytes stored or needed.
  // ERROR_MORE_DATA is still returned, but type and size are filled first, so a caller can size a
  // buffer and ask again.
  ErrorCode queryValue(std::string_view name, std::uint32_t* type, void* data,
                       std::uint32_t* size) override {
    DWORD kind = 0;
    DWORD bytes = size != nullptr ? *size : 0;
    const LSTATUS status =
        ::RegQueryValueExA(key_.get(), std::string(name).c_str(), nullptr, &kind,
                           static_cast<BYTE*>(data), size != nullptr ? &bytes : nullptr);
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) return static_cast<ErrorCode>(status);
    if (type != nullptr) *type = kind;
    if (size != nullptr) *size = bytes;
    return static_cast<ErrorCode>(status);
  }

  ErrorCode createSubKey(std::string_view path, std::unique_ptr<RegistryKey>& out) override {
    return create(key_.get(), std::string(path), out);
  }

  ErrorCode setValue(std::string_view name, std::uint32_t type, const void* data,
                     std::uint32_t size) override {
    return static_cast<ErrorCode>(::RegSetValueExA(key_.get(), std::string(name).c_str(), 0, type,
                                                   static_cast<const BYTE*>(data), size));
  }

  // Opens with KEY_READ only, so setValue on a key from here fails; callers that write go through
  // create.
  static ErrorCode open(HKEY parent, const std::string& path, std::unique_ptr<RegistryKey>& out) {
    HKEY key = nullptr;
    const LSTATUS status = ::RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) return static_cast<ErrorCode>(status);
    out = std::make_unique<Win32Key>(UniqueKey(key));
    return error::Success;
  }

  // Opens the key if it exists and makes it otherwise, in both cases with read and write access.
  static ErrorCode create(HKEY parent, const std::string& path, std::unique_ptr<RegistryKey>& out) {
    HKEY key = nullptr;
    const LSTATUS status = ::RegCreateKeyExA(parent, path.c_str(), 0, nullptr, 0,
                                             KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return static_cast<ErrorCode>(status);
    out = std::make_unique<Win32Key>(UniqueKey(key));
    return error::Success;
  }

 private:
  UniqueKey key_;
};

HKEY realRoot(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::ClassesRoot:
      return HKEY_CLASSES_ROOT;
    case RegistryRoot::CurrentUser:
      return HKEY_CURRENT_USER;
    case RegistryRoot::LocalMachine:
      return HKEY_LOCAL_MACHINE;
    case RegistryRoot::Users:
      return HKEY_USERS;
  }
  // A value outside the four roots falls back to the classes root.
  return HKEY_CLASSES_ROOT;
}

const char* rootName(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::ClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case RegistryRoot::CurrentUser:
      return "HKEY_CURRENT_USER";
    case RegistryRoot::LocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case RegistryRoot::Users:
      return "HKEY_USERS";
  }
  // An unknown root gives an empty name.
  return "";
}

// A root and the path below it, as the real registry or the sandbox sees it.
std::string joined(const std::string& base, std::string_view path) {
  // An empty path names the base key itself, with no trailing separator.
  if (path.empty()) return base;
  return base + "\\" + std::string(path);
}

}  // namespace

// An empty sandbox means the real registry; otherwise each root is mirrored as a sub key named
// after it inside the sandbox, under the current user.
Win32Registry::Win32Registry(std::string sandbox) : sandbox_(std::move(sandbox)) {}

ErrorCode Win32Registry::openKey(RegistryRoot root, std::string_view path,
                                 std::unique_ptr<RegistryKey>& out) {
  if (sandbox_.empty()) return Win32Key::open(realRoot(root), std::string(path), out);
  // With sandbox "S", LocalMachine and path "A\B", this opens
  // HKEY_CURRENT_USER\S\HKEY_LOCAL_MACHINE\A\B.
  return Win32Key::open(HKEY_CURRENT_USER, joined(sandbox_ + "\\" + rootName(root), path), out);
}

ErrorCode Win32Registry::createKey(RegistryRoot root, std::string_view path,
                                   std::unique_ptr<RegistryKey>& out) {
  if (sandbox_.empty()) return Win32Key::create(realRoot(root), std::string(path), out);
  return Win32Key::create(HKEY_CURRENT_USER, joined(sandbox_ + "\\" + rootName(root), path), out);
}

ErrorCode Win32Registry::deleteSandbox() {
  // Without a sandbox there is no key of its own to remove, so the call is refused rather than
  // touching the real roots.
  if (sandbox_.empty()) return error::AccessDenied;
  // Removes the sandbox key with every sub key and value below it.
  return static_cast<ErrorCode>(::RegDeleteTreeA(HKEY_CURRENT_USER, sandbox_.c_str()));
}

}  // namespace platform::win32

namespace platform::native {

Registry& registry() {
  // Built once with the default constructor and shared by every call.
  static win32::Win32Registry port;
  return port;
}

}  // namespace platform::native
