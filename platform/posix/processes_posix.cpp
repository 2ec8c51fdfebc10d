/*
 * Starts child programs with posix_spawnp and tracks when they end. Every spawn goes through
 * SpawnAttributes::isolate, so a child inherits only descriptors 0 to 2 and starts with default
 * signal dispositions and an empty mask. PosixProcesses::start hands back a PosixProcess that
 * checks its child with a non-blocking waitpid. When such a handle is destroyed before its child
 * has been reaped, the pid moves to the owner's orphan list. That list is swept under a mutex at
 * each start and when the owner is destroyed. captureOutput and runAndWait are blocking helpers
 * that spawn a child, collect its result and wait for it.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/command_line.h"
#include "platform/native.h"
#include "posix_ports.h"

extern char** environ;

namespace platform::posix {
namespace {

// Gives milliseconds on a clock that never steps back, for deadlines. For example, 3 s plus
// 250,000,000 ns gives 3250.
std::uint64_t monotonicMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

// When a signal interrupts nanosleep, it writes the time still left into delay, so the loop
// resumes with the remainder instead of restarting the full wait. For example, 1500 ms becomes 1 s
// plus 500,000,000 ns.
void pause(std::uint32_t milliseconds) {
  timespec delay{static_cast<time_t>(milliseconds / 1000),
                 static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
}

// A signal's end reads as the exit code a shell would show for it.
std::uint32_t exitCodeOf(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  // For example, a child killed by SIGKILL (9) reports 137.
  if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  // Any other status reads as all bits set, the same value PosixProcess reports before the end is
  // seen.
  return static_cast<std::uint32_t>(-1);
}

// Owns the file-action list and the attribute set for one spawn. Both are initialised on
// construction and destroyed with the object, and copying is forbidden so they are destroyed
// exactly once.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  // The child keeps standard input, output and error and nothing else, and
  // starts with default signal handling and an empty signal mask.
  void isolate() {
    // File actions run in the order they were added, so a dup2 or open that captureOutput queues
    // before isolate() lands on 1 or 2 first. Closefrom then drops every descriptor from 3 upward,
    // including the pipe ends.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Without these flags, posix_spawn ignores the mask and the default set just stored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// The argv entries point into the strings of arguments, so those strings must outlive the call.
// posix_spawnp searches PATH for argv[0], and the child gets this process's environment. Returns 0
// or an errno value, not -1.
int spawn(const std::vector<std::string>& arguments, SpawnAttributes& spawnAttributes, pid_t* pid) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return posix_spawnp(pid, argv[0], &spawnAttributes.actions, &spawnAttributes.attributes,
                      argv.data(), environ);
}

class PosixProcess final : public Process {
 public:
  PosixProcess(PosixProcesses& owner, pid_t pid) : owner_(owner), pid_(pid) {}
  ~PosixProcess() override {
    // A child that has not been reaped would stay a zombie, so the owner keeps its pid and reaps
    // it later.
    if (!ended_) owner_.adoptOrphan(pid_);
  }
  PosixProcess(const PosixProcess&) = delete;
  PosixProcess& operator=(const PosixProcess&) = delete;

  bool hasEnded() override {
    if (ended_) return true;
    int status = 0;
    pid_t result;
    do {
      // WNOHANG makes this a check rather than a wait: 0 means still running. Only a result equal
      // to pid_ records the end, after which the pid is reaped and never waited on again.
      result = ::waitpid(pid_, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == pid_) {
      ended_ = true;
      exitCode_ = exitCodeOf(status);
    }
    return ended_;
  }

  // Polls hasEnded at most every 5 ms until the deadline; for example, with 12 ms left it pauses
  // 5, 5 and 2 ms. A zero timeout makes exactly one check.
  bool waitForEnd(std::uint32_t milliseconds) override {
    const std::uint64_t deadline = monotonicMilliseconds() + milliseconds;
    while (!hasEnded()) {
      const std::uint64_t now = monotonicMilliseconds();
      if (now >= deadline) return false;
      pause(static_cast<std::uint32_t>(std::min<std::uint64_t>(deadline - now, 5)));
    }
    return true;
  }

  std::uint32_t exitCode() override {
    // Until the end is seen, the all-bits-set value stands for no code yet.
    return hasEnded() ? exitCode_ : static_cast<std::uint32_t>(-1);
  }

 private:
  PosixProcesses& owner_;
  pid_t pid_;
  bool ended_ = false;
  std::uint32_t exitCode_ = static_cast<std::uint32_t>(-1);
};

}  // namespace

PosixProcesses::~PosixProcesses() { reapOrphans(); }

void PosixProcesses::adoptOrphan(int pid) {
  std::lock_guard lock(mutex_);
  orphans_.push_back(pid);
}

// Drops each pid that is reaped now, or that waitpid reports as no longer our child (ECHILD). The
// rest stay for a later sweep.
void PosixProcesses::reapOrphans() {
  std::lock_guard lock(mutex_);
  std::erase_if(orphans_, [](int pid) {
    int status;
    const pid_t result = ::waitpid(pid, &status, WNOHANG);
    return result == pid || (result < 0 && errno == ECHILD);
  });
}

ErrorCode PosixProcesses::start(std::string_view commandLine, std::unique_ptr<Process>& out) {
  // Each start sweeps the orphans left by destroyed handles, so they do not pile up as zombies
  // while the owner lives.
  reapOrphans();
  const std::vector<std::string> arguments = splitCommandLine(commandLine);
  // An empty command line or an empty program name maps to file-not-found without reaching
  // posix_spawnp.
  if (arguments.empty() || arguments.front().empty()) return error::FileNotFound;
  SpawnAttributes attributes;
  attributes.isolate();
  pid_t pid = 0;
  const int error = spawn(arguments, attributes, &pid);
  if (error != 0) return win32FromErrno(error);
  out = std::make_unique<PosixProcess>(*this, pid);
  return error::Success;
}

std::optional<std::string> captureOutput(const std::vector<std::string>& argv,
                                         int timeoutMilliseconds) {
  int pipeEnds[2];
  // O_CLOEXEC keeps the parent's pipe ends out of other programs it runs. The dup2 onto standard
  // output gives the child a copy without that flag.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
  SpawnAttributes attributes;
  posix_spawn_file_actions_adddup2(&attributes.actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addopen(&attributes.actions, 2, "/dev/null", O_WRONLY, 0);
  attributes.isolate();
  pid_t pid = 0;
  const int error = spawn(argv, attributes, &pid);
  ::close(pipeEnds[1]);
  if (error != 0) {
    ::close(pipeEnds[0]);
    return std::nullopt;
  }
  std::string output;
  bool timedOut = false;
  const std::uint64_t deadline =
      monotonicMilliseconds() + static_cast<std::uint64_t>(timeoutMilliseconds);
  while (true) {
    const std::uint64_t now = monotonicMilliseconds();
    if (now >= deadline) {
      timedOut = true;
      break;
    }
    pollfd wait{pipeEnds[0], POLLIN, 0};
    // Waits only for the time left. Readable data, end-of-file and a hung-up pipe all make poll
    // return 1, and read tells them apart.
    const int ready = ::poll(&wait, 1, static_cast<int>(deadline - now));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timedOut = ready == 0;
      break;
    }
    char buffer[4096];
    const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 means every writer has closed the pipe; a read error also ends collection.
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeEnds[0]);
  // Only a timed-out child is killed. The blocking wait below then reaps it, so no zombie remains.
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Output counts only from a child that exited on its own, in time, with status 0; an exit of 1
  // or a kill gives nullopt.
  if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

std::optional<std::uint32_t> runAndWait(const std::vector<std::string>& argv) {
  SpawnAttributes attributes;
  attributes.isolate();
  pid_t pid = 0;
  if (spawn(argv, attributes, &pid) != 0) return std::nullopt;
  int status = 0;
  // Any wait error other than an interrupted call gives nullopt instead of a code.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return exitCodeOf(status);
}

}  // namespace platform::posix

namespace platform::native {

// Creates one instance for the process on the first call; its destructor at exit sweeps the
// orphans once more.
Processes& processes() {
  static posix::PosixProcesses port;
  return port;
}

}  // namespace platform::native
