// A real systemd booted for a test run in private namespaces (see the
// systemd-guest script beside this file), and a test main that runs the
// test program inside it.
#pragma once

#include <memory>
#include <string>

namespace test_support {

class SystemdGuest {
 public:
  // Boots a guest named `name`; nothing, with the reason in `*whyNot`, when
  // this machine can't.
  static std::unique_ptr<SystemdGuest> boot(const std::string& name, std::string* whyNot);
  // Powers the guest off and removes what it left (cgroups).
  ~SystemdGuest();
  SystemdGuest(const SystemdGuest&) = delete;
  SystemdGuest& operator=(const SystemdGuest&) = delete;

  int pid() const { return pid_; }
  double bootSeconds() const { return bootSeconds_; }
  // Runs a command line inside the guest; its exit code.
  int run(const std::string& commandLine) const;

 private:
  SystemdGuest(std::string name, int pid, int holder, double bootSeconds)
      : name_(std::move(name)), pid_(pid), holder_(holder), bootSeconds_(bootSeconds) {}
  std::string name_;
  int pid_;
  int holder_;
  double bootSeconds_;
};

// Set inside the guest; tests that need systemd skip when it is empty.
const std::string& guestSkipReason();

// main() for a GoogleTest program whose tests need systemd: outside a guest
// it boots one, runs itself inside with the same arguments, powers the guest
// off and prints the times; where no guest can boot, the tests run here and
// skip with the reason.
int runInSystemdGuest(int argc, char** argv, const std::string& guestName);

}  // namespace test_support
