// The Win32 backends as subjects of the contract suites.
#pragma once

#include <random>

#include "contract_support.h"
#include "test_support/system_sax_reader.h"
#include "win32_api.h"
#include "win32_ports.h"

namespace platform::contract {

inline constexpr char kNativeSeparator = '\\';

// The registry text of the suite, written into a private part of the real
// registry with the backend's own calls, and removed again at the end.
struct NativeRegistrySubject {
  win32::Win32Registry registry;
  explicit NativeRegistrySubject(const char*)
      : registry("Software\\VardoContract\\" + std::to_string(std::random_device{}())) {
    const auto put = [this](RegistryRoot root, const char* path, const char* name,
                            std::uint32_t type, const std::string& data) {
      std::unique_ptr<RegistryKey> key;
      EXPECT_EQ(registry.createKey(root, path, key), error::Success) << path;
      if (key) {
        EXPECT_EQ(key->setValue(name, type, data.data(), static_cast<std::uint32_t>(data.size())),
                  error::Success);
      }
    };
    using namespace std::string_literals;
    put(RegistryRoot::ClassesRoot, ".htm", "", reg::Sz, "htmlfile\0"s);
    put(RegistryRoot::ClassesRoot, "htmlfile\\shell\\open\\command", "", reg::ExpandSz,
        "%B% \"%1\"\0"s);
    const char* version = "Software\\Microsoft\\Windows\\CurrentVersion";
    put(RegistryRoot::LocalMachine, version, "CommonFilesDir", reg::Sz, "/usr/lib/vardo\0"s);
    put(RegistryRoot::LocalMachine, version, "Flags", reg::Dword, "\x02\x01\0\0"s);
  }
  ~NativeRegistrySubject() { registry.deleteSandbox(); }
};

struct NativeProcessesSubject {
  TemporaryFolder folder;
  win32::Win32Processes processes;
  // A small program of ours that waits for the stop file and ends with the
  // code written in it.
  std::string waitingCommand() {
    return std::string("\"") + CONTRACT_CHILD + "\" wait \"" + folder.path("stop") + "\"";
  }
  void end(std::uint32_t code) { writeFile(folder.path("stop"), std::to_string(code)); }
};

struct NativeLibrariesSubject {
  win32::Win32Libraries libraries;
};

struct NativeCodePagesSubject {
  win32::Win32CodePages codePages;
};

struct NativeSystemMessagesSubject {
  win32::Win32SystemMessages messages;
  // The texts are the system's own, worded as it likes.
  static constexpr bool kOwnTexts = false;
};

struct NativeEnvironmentSubject {
  win32::Win32Environment environment;
  std::vector<std::string> names;
  void set(const std::string& name, const std::string& value) {
    names.push_back(name);
    ::SetEnvironmentVariableA(name.c_str(), value.c_str());
  }
  ~NativeEnvironmentSubject() {
    for (const std::string& name : names) ::SetEnvironmentVariableA(name.c_str(), nullptr);
  }
};

struct NativeDesktopSubject {
  win32::Win32Desktop desktop;
  // A real box waits for a real user.
  static constexpr bool kNeedsAUser = true;
};

struct NativeFilesSubject {
  TemporaryFolder temporary;
  win32::Win32Files files;
  std::string folder() const { return temporary.path().string(); }
  std::string path(const std::string& name) const { return temporary.path(name); }
  void put(const std::string& p, const std::string& content) { writeFile(p, content); }
  std::optional<std::string> content(const std::string& p) const { return readFile(p); }
};

// The source is described in a private part of the real registry, removed
// again at the end; RegisterEventSourceA opens it.
struct NativeEventLogSubject {
  win32::Win32Registry registry{"Software\\VardoContract\\" +
                                std::to_string(std::random_device{}())};
  win32::Win32Environment environment;
  win32::Win32EventLog eventLog{registry, environment};
  static constexpr bool kHasEventLog = true;
  ~NativeEventLogSubject() { registry.deleteSandbox(); }
};

// Whether the system has the 4.0 components depends on what is installed: a
// stock Windows lacks them without their redistributable, Wine always has
// them.
struct NativeXmlComponentsSubject {
  win32::Win32XmlComponents components;
  static constexpr bool kComponentsMissing = false;
  static bool allComponentsInstalled() { return test_support::runningUnderWine(); }
};

}  // namespace platform::contract
