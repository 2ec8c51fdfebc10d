// Tests inside the systemd guest: the native Services and Accounts backends
// and the Kalmet core on the system's own ports, with a log in /tmp.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/native.h"
#include "platform/system.h"
#include "servicemgr/kalmet_log.h"
#include "servicemgr/native_kalmet.h"
#include "servicemgr/service_operations.h"
#include "test_support/systemd_guest.h"

namespace kalmet_systemd {

class GuestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::guestSkipReason().empty()) GTEST_SKIP() << test_support::guestSkipReason();
    ::unlink(log.path().c_str());
  }

  kalmet::NativeKalmet native;
  std::unique_ptr<platform::Services>& services = native.services;
  platform::System& system = native.system;
  kalmet::KalmetLog& log = native.log;
  kalmet::Context& context = native.context;

  static std::string read(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
  }
  static int sh(const std::string& command) { return std::system(command.c_str()); }
  std::string logText() const { return read(log.path()); }

  // Waits up to `seconds` for the service to reach `state` (by the manager's
  // own account); the last state seen.
  int waitFor(const char* name, int state, int seconds = 10) {
    int now = 0;
    for (int i = 0; i < seconds * 20; ++i) {
      now = kalmet::getServiceState(context, name);
      if (now == state) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return now;
  }
};

}  // namespace kalmet_systemd
