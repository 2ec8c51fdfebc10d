// The POSIX backends as subjects of the contract suites.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "contract_support.h"
#include "posix_ports.h"

namespace platform::contract {

inline constexpr char kNativeSeparator = '/';

struct NativeRegistrySubject {
  TemporaryFolder folder;
  posix::PosixRegistry registry;
  explicit NativeRegistrySubject(const char* regText)
      : registry((writeFile(folder.path("r.reg"), regText), folder.path("r.reg")), nullptr,
                 nullptr) {}
};

struct NativeProcessesSubject {
  TemporaryFolder folder;
  posix::PosixProcesses processes;
  // Runs until the test lets it go, then ends with the code the test wrote.
  std::string waitingCommand() {
    const std::string stop = folder.path("stop");
    return "sh -c \"while [ ! -s '" + stop + "' ]; do sleep 0.01; done; exit $(cat '" + stop +
           "')\"";
  }
  void end(std::uint32_t code) { writeFile(folder.path("stop"), std::to_string(code)); }
};

struct NativeLibrariesSubject {
  posix::PosixLibraries libraries;
};

struct NativeCodePagesSubject {
  posix::PosixCodePages codePages{1252};
};

struct NativeSystemMessagesSubject {
  posix::PosixSystemMessages messages;
  // The texts are the project's own: full sentences.
  static constexpr bool kOwnTexts = true;
};

struct NativeEnvironmentSubject {
  posix::PosixEnvironment environment;
  std::vector<std::string> names;
  void set(const std::string& name, const std::string& value) {
    names.push_back(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~NativeEnvironmentSubject() {
    for (const std::string& name : names) ::unsetenv(name.c_str());
  }
};

struct NativeDesktopSubject {
  std::FILE* stream = std::tmpfile();
  posix::PosixDesktop desktop{"", stream};
  ~NativeDesktopSubject() { std::fclose(stream); }
};

struct NativeFilesSubject {
  TemporaryFolder temporary;
  posix::PosixFiles files;
  std::string folder() const { return temporary.path().string(); }
  std::string path(const std::string& name) const { return temporary.path(name); }
  void put(const std::string& p, const std::string& content) { writeFile(p, content); }
  std::optional<std::string> content(const std::string& p) const { return readFile(p); }
};

// No event log here: both operations answer NotSupported.
struct NativeEventLogSubject {
  posix::PosixEventLog eventLog;
  static constexpr bool kHasEventLog = false;
};

// No XML components here, and an apartment that does nothing.
struct NativeXmlComponentsSubject {
  posix::PosixXmlComponents components;
  static constexpr bool kComponentsMissing = true;
};

}  // namespace platform::contract
