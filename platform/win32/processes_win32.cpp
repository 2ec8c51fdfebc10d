// Programs through CreateProcessA, watched with WaitForSingleObject.
#include <vector>

#include "platform/native.h"
#include "win32_api.h"
#include "win32_ports.h"

namespace platform::win32 {
namespace {

// All bits set: what exitCode returns while the process still runs or when its code cannot be
// read.
constexpr std::uint32_t kNoExitCode = static_cast<std::uint32_t>(-1);

class Win32Process final : public Process {
 public:
  explicit Win32Process(UniqueHandle process) : process_(std::move(process)) {}

  // A zero wait only polls: it reports whether the process handle is already signalled, without
  // blocking.
  bool hasEnded() override { return waitForEnd(0); }

  bool waitForEnd(std::uint32_t milliseconds) override {
    return ::WaitForSingleObject(process_.get(), milliseconds) == WAIT_OBJECT_0;
  }

  std::uint32_t exitCode() override {
    DWORD code = 0;
    // Checked first so that a running process yields kNoExitCode rather than a code read while it
    // still runs.
    if (!hasEnded() || !::GetExitCodeProcess(process_.get(), &code)) return kNoExitCode;
    return code;
  }

 private:
  UniqueHandle process_;
};

}  // namespace

ErrorCode Win32Processes::start(std::string_view commandLine, std::unique_ptr<Process>& out) {
  // A command line that is empty or holds only blanks and tabs names no program, and is reported
  // as file not found.
  if (commandLine.find_first_not_of(" \t") == std::string_view::npos) return error::FileNotFound;
  // CreateProcessA may write into the command line, so it gets its own copy.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  // The view carries no terminator, so the copy gets one before CreateProcessA reads it.
  line.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    return lastError();
  }
  // Held only so the thread handle is closed on return; the process handle alone is kept.
  UniqueHandle thread(info.hThread);
  out = std::make_unique<Win32Process>(UniqueHandle(info.hProcess));
  return error::Success;
}

}  // namespace platform::win32

namespace platform::native {

Processes& processes() {
  static win32::Win32Processes port;
  return port;
}

}  // namespace platform::native
