/*
 * Starts programs with posix_spawn and collects them with wait4, along with their CPU time and
 * peak memory. Each child gets a filtered environment, standard input from /dev/null, standard
 * error in the folder's stderr.txt and standard output routed by ChildOutput. Child holds the pid
 * and, when piped, the read end of standard output; wait and kill both reset the pid, so a later
 * wait or the destructor does nothing more. ReferenceServer wraps a piped Child and blocks on its
 * first output line to learn the port. The two free helpers poll /proc and a named pipe for what
 * another process has done.
 */
#include "test_support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <thread>

#include "test_support/temporary_folder.h"

extern char** environ;

namespace test_support {

Child::Child(const std::string& program, const std::vector<std::string>& arguments,
             const std::map<std::string, std::string>& variables,
             const std::filesystem::path& folder, ChildOutput output)
    : errorPath_(folder / "stderr.txt") {
  // Inherited entries starting with any of these prefixes are not passed on, and neither is any
  // variable that `variables` sets. In the Dravik test, for example, an inherited VARDO_REGISTRY
  // is dropped and the test's own is added back below.
  static const std::string kDropped[] = {
      "DISPLAY=", "WAYLAND_DISPLAY=", "VARDO_REGISTRY=", "VARDO_DEBUG_OUTPUT="};
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool dropped = false;
    for (const std::string& prefix : kDropped) dropped = dropped || text.starts_with(prefix);
    for (const auto& [name, value] : variables) dropped = dropped || text.starts_with(name + "=");
    if (!dropped) environment.push_back(text);
  }
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);

  // envp and argv point into `environment` and `argumentCopies`, so both vectors must stay
  // unchanged until posix_spawn has returned.
  std::vector<char*> envp;
  for (std::string& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> argumentCopies = {program};
  argumentCopies.insert(argumentCopies.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argumentCopies) argv.push_back(text.data());
  argv.push_back(nullptr);

  const bool piped = output == ChildOutput::Pipe;
  int pipeEnds[2] = {-1, -1};
  // If the pipe can't be made, nothing is spawned: pid_ stays -1, so started() is false and wait
  // returns exitCode -1.
  if (piped && ::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  const std::string outputPath = (folder / "stdout.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard error is opened before the switch below, so the WithStandardError dup2 copies this
  // file onto standard output and wait later reads both streams from stderr.txt.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  switch (output) {
    case ChildOutput::Inherit:
      break;
    case ChildOutput::Pipe:
      // The dup2 gives the child a descriptor 1 without close-on-exec, while the O_CLOEXEC
      // originals of both ends close at exec.
      posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
      break;
    case ChildOutput::File:
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
      break;
    case ChildOutput::WithStandardError:
      posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
      break;
  }

  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (piped) {
    ::close(pipeEnds[1]);
    output_ = pipeEnds[0];
  }
  // A failed spawn leaves pid_ at -1, which started() reports as false.
  if (spawned == 0) pid_ = pid;
}

Child::~Child() {
  // SIGTERM lets a child that was never waited for shut down, and the wait that follows collects
  // it so no zombie is left behind.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    wait();
  }
  if (output_ >= 0) ::close(output_);
}

// Reads one byte at a time, so it never consumes output past the line feed and later lines stay in
// the pipe for the next call. End of file or a read error ends the line, so a partial last line is
// returned as it is and a closed pipe gives "".
std::string Child::readLine() {
  std::string line;
  char c = 0;
  while (output_ >= 0) {
    const ssize_t n = ::read(output_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line += c;
  }
  return line;
}

// Without a live child it returns the defaults: exitCode -1 and no standard error. Setting pid_ to
// -1 makes any later wait, kill or destructor do nothing.
ChildResult Child::wait() {
  ChildResult result;
  if (pid_ <= 0) return result;
  int status = 0;
  rusage usage{};
  // wait4 is retried when a signal interrupts it. It fills `usage` with the child's resource use,
  // so utime 1 s 500000 µs and stime 0 s 250000 µs give cpuSeconds 1.75.
  while (wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // A child ended by a signal, such as kill's SIGKILL, keeps exitCode -1.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  result.peakKiB = usage.ru_maxrss;
  result.standardError = readFile(errorPath_);
  return result;
}

ChildResult Child::kill() {
  // SIGKILL can't be caught, so the child gets no chance to tidy up before wait collects it.
  if (pid_ > 0) ::kill(pid_, SIGKILL);
  return wait();
}

ChildResult runChild(const std::string& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& variables,
                     const std::filesystem::path& folder, ChildOutput output) {
  Child child(program, arguments, variables, folder, output);
  return child.wait();
}

ReferenceServer::ReferenceServer(const std::string& program, const std::filesystem::path& store,
                                 const std::vector<std::string>& options,
                                 const std::map<std::string, std::string>& variables)
    : store_(store) {
  std::filesystem::create_directories(store);
  std::vector<std::string> arguments = {"--store", store.string()};
  arguments.insert(arguments.end(), options.begin(), options.end());
  // The store doubles as the child's folder, so the server's stderr.txt lands in the store.
  child_ = std::make_unique<Child>(program, arguments, variables, store, ChildOutput::Pipe);
  // The first line of its output is the port, written once it listens.
  const std::string port = child_->readLine();
  if (!port.empty() && port.find_first_not_of("0123456789") == std::string::npos &&
      port.size() <= 5) {
    port_ = std::stoi(port);
    address_ = "http://127.0.0.1:" + port;
  }
}

// Scans every numeric /proc entry for a process in state Z whose parent is `parent`. A process
// that vanishes mid-scan reads as "", has no ')', and is skipped.
bool hasEndedChild(int parent) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = readFile(entry.path() / "stat");
    // "pid (command) state ppid ...": the command may hold anything.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    int ppid = 0;
    if (fields >> state >> ppid && ppid == parent && state == 'Z') return true;
  }
  return false;
}

int openPipeForWriting(const std::filesystem::path& path, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // Without a reader a non-blocking open fails at once instead of hanging
    // the test when the program never gets that far.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    // ENXIO means no reader yet, and the open is retried every 5 ms until `patience` ends. Any
    // other error, such as a missing path, gives -1 at once.
    if (errno != ENXIO || std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace test_support
