// A Kalmet core on fakes: a Windows-style log in C:\Temp, a computer named
// TESTHOST, virtual time.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/fake_system.h"
#include "servicemgr/kalmet_log.h"
#include "servicemgr/service_operations.h"

namespace kalmet::testing {

inline constexpr const char* kFrame = "*******************************************";

// The fake system comes first so the log can read TEMP when it is made.
struct FakeFirst {
  platform::testing::FakeSystem fake;
  FakeFirst() { fake.environment.variables["TEMP"] = "C:\\Temp"; }
};

class KalmetTest : public ::testing::Test, protected FakeFirst {
 protected:
  KalmetLog log{fake.system(), LogConventions{PathStyle::Windows, "\n", "C:\\"}};
  Context context{fake.system(), log};

  std::string logText() const { return fake.files.content(log.path()).value_or(""); }
  bool logWritten() const { return fake.files.exists(log.path()); }
  platform::ErrorCode lastError() { return fake.environment.lastError(); }

  // The error entry body the log writes for `text` and `code`.
  static std::string errorEntry(const std::string& text, platform::ErrorCode code,
                                const std::string& systemText) {
    return text + "\n" + kFrame + "\n(#" + std::to_string(static_cast<std::int32_t>(code)) +
           "): " + systemText + "\n" + kFrame + "\n\n";
  }
  // The same after the time stamp the fake clock gives at 0 ms.
  static std::string stamped(const std::string& body) { return "[2024-March-05 14:07:09]: " + body; }
};

}  // namespace kalmet::testing
