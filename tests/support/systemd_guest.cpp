/*
 * Boots a throwaway systemd guest through the script SYSTEMD_GUEST_SCRIPT, runs this test binary
 * again inside it and powers the guest off afterwards. boot keeps the pid and holder that the
 * script's start step prints; run enters the guest through that pid with nsenter, and the
 * destructor hands both back to the stop step. runInSystemdGuest, called from main, ties these
 * together. Where no guest boots, the tests run here instead, and guestSkipReason tells them why
 * to skip.
 */
#include "test_support/systemd_guest.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace test_support {
namespace {

constexpr const char* kInsideVariable = "VARDO_INSIDE_SYSTEMD_GUEST";

std::string g_skipReason;

// Wraps a word in single quotes for the shell, closing and reopening around each quote it holds:
// it's becomes 'it'\''s'.
std::string quote(const std::string& word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::unique_ptr<SystemdGuest> SystemdGuest::boot(const std::string& name, std::string* whyNot) {
  const auto start = std::chrono::steady_clock::now();
  const std::string command = quote(SYSTEMD_GUEST_SCRIPT) + " start " + quote(name) + " 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *whyNot = "can't run " SYSTEMD_GUEST_SCRIPT;
    return nullptr;
  }
  std::string output;
  char buffer[512];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = ::pclose(pipe);
  int pid = 0, holder = 0;
  std::istringstream fields(output);
  // The script's output must start with two integers, pid then holder; otherwise that output,
  // minus trailing newlines, becomes the reason, so whyNot must not be null.
  if (status != 0 || !(fields >> pid >> holder)) {
    while (!output.empty() && output.back() == '\n') output.pop_back();
    *whyNot = output.empty() ? std::string("the guest did not boot") : output;
    return nullptr;
  }
  return std::unique_ptr<SystemdGuest>(new SystemdGuest(name, pid, holder, secondsSince(start)));
}

SystemdGuest::~SystemdGuest() {
  const auto start = std::chrono::steady_clock::now();
  const std::string command = quote(SYSTEMD_GUEST_SCRIPT) + " stop " + quote(name_) + " " +
                              std::to_string(pid_) + " " + std::to_string(holder_);
  const int status = std::system(command.c_str());
  std::printf("systemd guest %s: up in %.2f s, powered off in %.2f s%s\n", name_.c_str(),
              bootSeconds_, secondsSince(start), status == 0 ? "" : " (with errors)");
}

int SystemdGuest::run(const std::string& commandLine) const {
  const std::string command = "nsenter -t " + std::to_string(pid_) + " -a " + commandLine;
  const int status = std::system(command.c_str());
  // A command ended by a signal has no exit status, so 128 is reported instead.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

const std::string& guestSkipReason() { return g_skipReason; }

int runInSystemdGuest(int argc, char** argv, const std::string& guestName) {
  if (std::getenv(kInsideVariable) != nullptr) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
  }
  std::string whyNot;
  auto guest = SystemdGuest::boot(guestName + "-" + std::to_string(::getpid()), &whyNot);
  if (!guest) {
    g_skipReason = "no systemd guest on this machine: " + whyNot;
    std::printf("%s\n", g_skipReason.c_str());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
  }
  // readlink does not end the text with a NUL, so the string is cut to the length it returns.
  std::string self(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
  self.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  std::string command = std::string("env ") + kInsideVariable + "=1 " + quote(self);
  for (int i = 1; i < argc; ++i) command += " " + quote(argv[i]);
  // Flushes what this process printed so that it appears before the child's output.
  std::fflush(stdout);
  return guest->run(command);
}

}  // namespace test_support
