/*
 * Implements the platform ports on POSIX: a monotonic millisecond clock, error messages taken from
 * the program's own table, debug lines written to a stream, and environment queries answered from
 * /proc, the process environment, gethostname and dladdr. Each accessor in platform::native builds
 * its port on the first call and returns that same object afterwards. The last error code lives in
 * a thread-local variable that only lastError and setLastError read or write.
 */
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "expand_strings.h"
#include "platform/command_line.h"
#include "platform/native.h"
#include "posix_ports.h"
#include "registry_tree.h"

extern char** environ;

namespace platform::posix {
namespace {

// Thread-local, so a code set on one thread is never seen by another; each thread starts at
// Success.
thread_local ErrorCode t_lastError = error::Success;

std::string readLink(const char* path) {
  char buffer[PATH_MAX];
  // readlink writes no terminating NUL, so the string is built from the returned length; an error
  // (-1) or an empty result gives an empty string.
  const ssize_t n = ::readlink(path, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

std::uint64_t PosixClock::tickCount64() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Whole seconds and the millisecond part of the nanoseconds are added, e.g. tv_sec 5 and tv_nsec
  // 250000000 give 5250.
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

// Keeps the low 32 bits of the 64-bit count, so this value wraps to zero about every 49.7 days.
std::uint32_t PosixClock::tickCount() { return static_cast<std::uint32_t>(tickCount64()); }

void PosixClock::sleep(std::uint32_t milliseconds) {
  // Splits milliseconds into seconds and nanoseconds, e.g. 1500 gives {1, 500000000}.
  timespec delay{static_cast<time_t>(milliseconds / 1000),
                 static_cast<long>(milliseconds % 1000) * 1000000L};
  // When a signal interrupts the sleep, nanosleep writes the time still left into delay, so the
  // next pass sleeps only for the remainder.
  while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
}

std::optional<std::string> PosixSystemMessages::message(ErrorCode code) {
  // Only the program's own table is consulted; a code missing from it gives no message.
  if (const auto text = ownMessage(code)) return std::string(*text);
  return std::nullopt;
}

void PosixDebugOutput::write(std::string_view text) {
  if (stream_ == nullptr) return;
  std::string line(text);
  // Every write ends as exactly one line: a newline is added only when missing, and empty text
  // becomes a bare newline.
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stream_);
  // Flushed at once so the line appears even if the process stops soon after.
  std::fflush(stream_);
}

std::string PosixEnvironment::commandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  const std::string raw = content.str();
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < raw.size()) {
    // The min turns npos into the end of the data, so a last argument without a trailing NUL is
    // still taken; a final NUL moves start to the end and adds no empty argument.
    const std::size_t end = std::min(raw.find('\0', start), raw.size());
    arguments.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  // Joined in the token dialect so that ReadToken and FindOption can read the arguments back.
  return joinTokens(arguments);
}

std::optional<std::string> PosixEnvironment::variable(std::string_view name) {
  // An empty name, or one holding '=', could never match an environment entry, since entries split
  // at their first '='.
  if (name.empty() || name.find('=') != std::string_view::npos) return std::nullopt;
  if (const char* value = std::getenv(std::string(name).c_str())) return std::string(value);
  // Names are matched without regard to case, as on Windows, when no
  // variable has exactly this name.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    // Comparing lengths first skips most entries; the two NameLess calls accept the name when
    // neither orders before the other.
    if (equals == name.size() && !detail::NameLess{}(text.substr(0, equals), name) &&
        !detail::NameLess{}(name, text.substr(0, equals))) {
      return std::string(text.substr(equals + 1));
    }
  }
  return std::nullopt;
}

std::string PosixEnvironment::expandStrings(std::string_view text) {
  // Each name goes through variable(), so expansion gets the same fallback match as a direct
  // lookup.
  return detail::expandEnvironmentStrings(text,
                                          [this](std::string_view name) { return variable(name); });
}

std::string PosixEnvironment::temporaryFolder() {
  std::string folder = "/tmp/";
  // A set but empty TMPDIR is ignored and /tmp/ is kept.
  if (const char* chosen = std::getenv("TMPDIR"); chosen != nullptr && *chosen != 0)
    folder = chosen;
  // The folder always ends in '/', so callers can append a file name directly.
  if (folder.back() != '/') folder.push_back('/');
  return folder;
}

std::string PosixEnvironment::computerName() {
  char name[256] = {};
  // One byte is held back from the zeroed buffer, so the name is NUL-terminated even when the host
  // name is cut.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  std::string text(name);
  // Only the first dot-separated label is kept, e.g. "build7.lab" gives "build7"; a name without a
  // dot is returned whole.
  return text.substr(0, text.find('.'));
}

std::uint32_t PosixEnvironment::processId() { return static_cast<std::uint32_t>(::getpid()); }

std::string PosixEnvironment::executablePath() { return readLink("/proc/self/exe"); }

std::string PosixEnvironment::modulePath(const void* address) {
  Dl_info info = {};
  // dladdr returns 0 when the address lies in no loaded object.
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  const std::string name = info.dli_fname;
  // The program itself is listed by the name it was started with.
  if (name.empty() || name.find('/') == std::string::npos) return executablePath();
  char resolved[PATH_MAX];
  // realpath resolves a relative or linked name; if it fails, the name reported by dladdr is
  // returned as it is.
  return ::realpath(name.c_str(), resolved) != nullptr ? std::string(resolved) : name;
}

ErrorCode PosixEnvironment::lastError() { return t_lastError; }

void PosixEnvironment::setLastError(ErrorCode code) { t_lastError = code; }

}  // namespace platform::posix

namespace platform::native {
namespace {

std::FILE* debugStream() {
  const char* setting = std::getenv("VARDO_DEBUG_OUTPUT");
  // Output is enabled only by the exact value "1"; an unset variable or any other value gives a
  // null stream, and write then does nothing.
  return setting != nullptr && std::strcmp(setting, "1") == 0 ? stderr : nullptr;
}

}  // namespace

SystemMessages& systemMessages() {
  // A function-local static is built once, on the first call, and that construction is thread-safe
  // in C++11 and later.
  static posix::PosixSystemMessages port;
  return port;
}

Clock& clock() {
  static posix::PosixClock port;
  return port;
}

Environment& environment() {
  static posix::PosixEnvironment port;
  return port;
}

DebugOutput& debugOutput() {
  // The stream is chosen once, when the port is built, so later changes to the variable have no
  // effect.
  static posix::PosixDebugOutput port(debugStream());
  return port;
}

}  // namespace platform::native
