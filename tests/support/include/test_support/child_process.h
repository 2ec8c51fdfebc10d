// Programs the tests run in child processes: the real binaries, the reference
// server, the oracles. One helper, so that every test starts, waits for and
// cleans up its children the same way.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

struct ChildResult {
  int exitCode = -1;  // -1 when the child did not exit normally
  std::string standardError;
  // What the child used, for the benchmarks that run whole programs.
  double cpuSeconds = 0;  // user and system time
  long peakKiB = 0;       // largest resident set
};

// Where a child's standard output goes. Its standard error always goes to
// `folder`/stderr.txt, and its standard input reads nothing.
enum class ChildOutput {
  Inherit,            // the test's own
  Pipe,               // read with Child::readLine
  File,               // `folder`/stdout.txt
  WithStandardError,  // together with standard error, so ChildResult holds both
};

// A program running in a child process. It sees the test's environment
// without a display (so boxes come out on standard error), without the
// system's own settings (VARDO_REGISTRY, VARDO_DEBUG_OUTPUT) and with
// `variables` added. A child that has not been waited for is ended when the
// object goes.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& arguments,
        const std::map<std::string, std::string>& variables, const std::filesystem::path& folder,
        ChildOutput output = ChildOutput::Inherit);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  int pid() const { return pid_; }
  // One line of its standard output (when piped), without the line feed;
  // empty at the end.
  std::string readLine();
  ChildResult wait();
  // Ends the child at once, the way a crash or a power cut would, and
  // collects it.
  ChildResult kill();

 private:
  int pid_ = -1;
  int output_ = -1;
  std::filesystem::path errorPath_;
};

// Runs `program` as a Child and waits for it.
ChildResult runChild(const std::string& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& variables,
                     const std::filesystem::path& folder,
                     ChildOutput output = ChildOutput::Inherit);

// The reference FileUploadWS server on 127.0.0.1, storing into `store` (its
// standard error goes there too), with its command-line options and extra
// environment variables; stopped when the object goes.
class ReferenceServer {
 public:
  ReferenceServer(const std::string& program, const std::filesystem::path& store,
                  const std::vector<std::string>& options = {},
                  const std::map<std::string, std::string>& variables = {});

  // "http://127.0.0.1:<port>", or empty when it did not start.
  const std::string& address() const { return address_; }
  // The port it listens on, 0 when it did not start.
  int port() const { return port_; }
  int pid() const { return child_->pid(); }
  std::filesystem::path requestLog() const { return store_ / "requests.jsonl"; }
  const std::filesystem::path& store() const { return store_; }

 private:
  std::filesystem::path store_;
  std::unique_ptr<Child> child_;
  std::string address_;
  int port_ = 0;
};

// True once a child of process `parent` has ended and waits to be collected,
// which is what a parent polling without waiting will see next.
bool hasEndedChild(int parent);

// The write end of a named pipe at `path`, opened once its reader has opened
// it; -1 when no reader came within `patience`.
int openPipeForWriting(const std::filesystem::path& path,
                       std::chrono::milliseconds patience = std::chrono::seconds(20));

}  // namespace test_support
