// kalmet: Kalmet's entry points from a shell, for installer scripts that are
// shell scripts. Each command calls one entry point; on failure it says which
// error the call left and where the log is, and exits with 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/native.h"
#include "servicemgr/kalmet.h"
#include "servicemgr/native_kalmet.h"
#include "vardo/version.h"

namespace {

// Help text that usage() prints to stderr with exit status 2, and that --help prints to stdout
// with status 0.
constexpr const char* kUsage =
    "usage: kalmet [--debug] [--log FILE] COMMAND ARGUMENTS\n"
    "  create BINARY_PATH [--name NAME] [--display TEXT] [--account USER] [--password TEXT]\n"
    "                     [--type N] [--start auto|demand|disabled] [--error-control N]\n"
    "  start NAME               start, without waiting\n"
    "  stop NAME|PATH [SECONDS] stop and wait (default 10 s)\n"
    "  remove NAME              stop if running, then delete\n"
    "  state NAME               print the state (1 stopped ... 4 running; 0 unknown)\n"
    "  start-ex NAME [SECONDS]  start and wait while it starts\n"
    "  stop-ex NAME [SECONDS]   stop its running dependents, then it\n"
    "--debug writes what each step does to the log; --log names the log file\n"
    "(a bare name keeps the log's folder).\n"
    "kalmet --help | --version\n";

// Indexes the table only for 0 to 7. Anything else, negative included, gives "unknown": 4 gives
// "running" and 9 gives "unknown".
const char* stateWord(int state) {
  static const char* words[] = {"unknown",         "stopped",      "start-pending", "stop-pending",
                                "running",         "continue-pending", "pause-pending", "paused"};
  return state >= 0 && state <= 7 ? words[state] : "unknown";
}

// Returns 2 so callers can write `return usage();`. Scripts can then tell bad arguments (2) apart
// from a failed call (1).
int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Looks up the system's text for the code and falls back to a fixed phrase when there is none. It
// also prints the log path from the native context, so a script's output points to the details.
// Always returns 1.
int failed(const char* command, std::uint32_t code) {
  const auto text = platform::native::systemMessages().message(code);
  std::fprintf(stderr, "kalmet: %s failed: error %u (%s)\nkalmet: the log is %s\n", command, code,
               text ? text->c_str() : "no text for this code",
               kalmet::nativeContext().log.path().c_str());
  return 1;
}

// strtoul with base 0 reads decimal, 0x hex and leading-0 octal: "0x10" gives 16 and "010" gives
// 8. Empty text, trailing characters ("10s") and values above 32 bits are rejected.
bool parseNumber(const char* text, std::uint32_t* out) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 0);
  if (end == text || *end != 0 || value > 0xFFFFFFFFul) return false;
  *out = static_cast<std::uint32_t>(value);
  return true;
}

// args[0] is the binary path and the rest are option/value pairs. An option left out stays null or
// 0 in the call.
int create(const std::vector<const char*>& args) {
  if (args.empty()) return usage();
  const char* path = args[0];
  const char* name = nullptr;
  const char* display = nullptr;
  const char* account = nullptr;
  const char* password = nullptr;
  std::uint32_t type = 0, start = 0, errorControl = 0;
  // Steps by two over option/value pairs. An option with no value after it makes the count odd,
  // which is a usage error.
  for (std::size_t i = 1; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return usage();
    const std::string_view option = args[i];
    const char* value = args[i + 1];
    if (option == "--name") {
      name = value;
    } else if (option == "--display") {
      display = value;
    } else if (option == "--account") {
      account = value;
    } else if (option == "--password") {
      password = value;
    } else if (option == "--type") {
      // The type is capped at 16 bits because it fills the low half of the packed settings word.
      if (!parseNumber(value, &type) || type > 0xFFFF) return usage();
    } else if (option == "--start") {
      const std::string_view v = value;
      if (v == "auto") {
        start = 2;
      } else if (v == "demand") {
        start = 3;
      } else if (v == "disabled") {
        start = 4;
      } else if (!parseNumber(value, &start) || start > 0xFF) {
        return usage();
      }
    } else if (option == "--error-control") {
      if (!parseNumber(value, &errorControl) || errorControl > 0xFF) return usage();
    } else {
      return usage();
    }
  }
  // Packs type into bits 0-15, start into 16-23 and error control into 24-31. For example, --type
  // 16 --start demand --error-control 1 gives 0x10 | 3<<16 | 1<<24 = 0x01030010.
  const std::uint32_t settings = type | (start << 16) | (errorControl << 24);
  // Only a return of exactly 1 counts as success. Any other value reports the environment's last
  // error.
  if (ServiceCreate(path, name, display, account, password, settings) == 1) return 0;
  return failed("create", platform::native::environment().lastError());
}

int run(const std::string_view command, const std::vector<const char*>& args) {
  // The wait used when stop, start-ex or stop-ex gets no SECONDS argument.
  std::uint32_t seconds = 10;
  // A second argument is allowed only for the three waiting commands, and it must parse as a
  // number of seconds.
  if (args.size() == 2 && (command == "stop" || command == "start-ex" || command == "stop-ex")) {
    if (!parseNumber(args[1], &seconds)) return usage();
  } else if (args.size() != 1) {
    // Any count other than one is a usage error, except for create, whose options make its
    // argument count vary.
    return command == "create" ? create(args) : usage();
  }
  const char* name = args[0];
  // Reached by create when the only argument is the binary path.
  if (command == "create") return create(args);
  if (command == "start") {
    return ServiceStart(name) == 1 ? 0 : failed("start", platform::native::environment().lastError());
  }
  if (command == "stop") {
    return ServiceStop(name, seconds) == 1 ? 0
                                           : failed("stop", platform::native::environment().lastError());
  }
  if (command == "remove") {
    return ServiceRemove(name) == 1 ? 0
                                    : failed("remove", platform::native::environment().lastError());
  }
  if (command == "state") {
    const int state = GetServiceState(name);
    std::printf("%d %s\n", state, stateWord(state));
    // Prints both the number and its word. The exit status is 1 only for state 0, so a script can
    // test the status alone.
    return state != 0 ? 0 : 1;
  }
  if (command == "start-ex") {
    const std::uint32_t code = StartServiceEx(name, seconds);
    // The Ex entry points return the error code itself, with 0 meaning success, rather than 1 plus
    // a last error.
    return code == 0 ? 0 : failed("start-ex", code);
  }
  if (command == "stop-ex") {
    const std::uint32_t code = StopServiceEx(name, seconds);
    return code == 0 ? 0 : failed("stop-ex", code);
  }
  // Any command name not matched above.
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  bool debug = false;
  int i = 1;
  // Global options come before the command. The first argument that is not one of them is taken as
  // the command, and a trailing --log with no file is taken as the command too.
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--debug") {
      debug = true;
    } else if (arg == "--log" && i + 1 < argc) {
      // The log file is set as soon as it is seen, before debug logging is switched on.
      Kalmet_SetLogFile(argv[++i]);
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("kalmet %s\n", VARDO_VERSION);
      return 0;
    } else {
      break;
    }
  }
  // Only global options, or none at all, is a usage error.
  if (i >= argc) return usage();
  const std::string_view command = argv[i];
  const std::vector<const char*> args(argv + i + 1, argv + argc);
  // Debug logging covers just the one command and is switched off before exit.
  if (debug) Kalmet_DebugOn();
  const int result = run(command, args);
  if (debug) Kalmet_DebugOff();
  return result;
}
