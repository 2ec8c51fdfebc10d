/*
 * Tests RegisterEventLogSource against a fake system whose registry is inspected afterwards. They
 * cover the values written for each log name, the handling of a key that already exists, and the
 * refusals that leave the registry untouched or only partly written.
 */
#include "tracing/event_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/testing/fake_system.h"

namespace {

using platform::RegistryRoot;

// Per-log keys sit under this key, with source keys under them; log "System" and source "Dravik"
// give kEventLogKey + "\\System\\Dravik".
constexpr const char* kEventLogKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog";

std::vector<std::uint8_t> stringBytes(const std::string& text) {
  // Keeps the terminating NUL, so "kept" becomes 5 bytes, matching the stored string values the
  // tests compare against.
  return std::vector<std::uint8_t>(text.c_str(), text.c_str() + text.size() + 1);
}

std::vector<std::uint8_t> dwordBytes(std::uint32_t value) {
  std::vector<std::uint8_t> bytes(4);
  // Copies in host byte order, the form the stored DWORD bytes are compared in.
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

class EventLogTest : public ::testing::Test {
 protected:
  EventLogTest() {
    // The fake reports this as the module's path, which the expected message-file values repeat.
    fake_.environment.modulePathText = "/opt/vardo/Dravik";
    // Registering as the Windows backend does, over the fake registry.
    fake_.eventLog.available = true;
  }

  // Must be declared before scope_, since members are built in declaration order and scope_
  // installs fake_ as the system for the test's lifetime.
  platform::testing::FakeSystem fake_;
  platform::ScopedSystem scope_{fake_};
  // Only its address is used, as the module handle.
  const int anchor_ = 0;
};

TEST_F(EventLogTest, WritesTheSixValuesUnderTheSourceKey) {
  struct Case {
    const char* log;
    std::string key;
  };
  // A null and an empty log name both land under Application.
  const Case cases[] = {
      {nullptr, std::string(kEventLogKey) + "\\Application\\Dravik"},
      {"", std::string(kEventLogKey) + "\\Application\\Dravik"},
      {"System", std::string(kEventLogKey) + "\\System\\Dravik"},
  };
  for (const Case& c : cases) {
    // All cases share one fixture, so each case writes to its own key.
    ASSERT_EQ(RegisterEventLogSource("Dravik", c.log, &anchor_), platform::error::Success);
    struct Expected {
      const char* name;
      std::uint32_t type;
      std::vector<std::uint8_t> bytes;
    };
    const Expected values[] = {
        {"EventMessageFile", platform::reg::ExpandSz, stringBytes("/opt/vardo/Dravik")},
        {"TypesSupported", platform::reg::Dword, dwordBytes(7)},
        {"CategoryMessageFile", platform::reg::ExpandSz, stringBytes("/opt/vardo/Dravik")},
        {"CategoryCount", platform::reg::Dword, dwordBytes(1)},
        {"DisplayNameFile", platform::reg::ExpandSz, stringBytes("/opt/vardo/Dravik")},
        {"DisplayNameID", platform::reg::Dword, dwordBytes(0xFFFF)},
    };
    for (const Expected& e : values) {
      const auto stored = fake_.registry.value(RegistryRoot::LocalMachine, c.key, e.name);
      ASSERT_TRUE(stored.has_value()) << c.key << " " << e.name;
      EXPECT_EQ(stored->type, e.type) << e.name;
      EXPECT_EQ(stored->bytes, e.bytes) << e.name;
    }
  }
}

TEST_F(EventLogTest, ExistingKeyKeepsItsOtherValues) {
  const std::string key = std::string(kEventLogKey) + "\\Application\\Dravik";
  // The preset TypesSupported of 1 must become 7 while "Other" survives, so the key is updated in
  // place, not replaced.
  fake_.registry.setDword(RegistryRoot::LocalMachine, key, "TypesSupported", 1);
  fake_.registry.setString(RegistryRoot::LocalMachine, key, "Other", "kept");

  ASSERT_EQ(RegisterEventLogSource("Dravik", nullptr, &anchor_), platform::error::Success);
  EXPECT_EQ(fake_.registry.value(RegistryRoot::LocalMachine, key, "TypesSupported")->bytes,
            dwordBytes(7));
  EXPECT_EQ(fake_.registry.value(RegistryRoot::LocalMachine, key, "Other")->bytes,
            stringBytes("kept"));
}

TEST_F(EventLogTest, RefusalsWriteNothing) {
  fake_.registry.readOnly = true;
  EXPECT_EQ(RegisterEventLogSource("Dravik", nullptr, &anchor_), platform::error::AccessDenied);
  fake_.registry.readOnly = false;
  // Not even the parent EventLog key may exist after a refused write.
  EXPECT_FALSE(fake_.registry.hasKey(RegistryRoot::LocalMachine, kEventLogKey));

  // An empty source would make the log's own key the source.
  for (const char* source : {static_cast<const char*>(nullptr), ""}) {
    // Both null and empty sources are refused.
    EXPECT_EQ(RegisterEventLogSource(source, nullptr, &anchor_), platform::error::InvalidParameter);
  }
  EXPECT_FALSE(fake_.registry.hasKey(RegistryRoot::LocalMachine, kEventLogKey));

  // A system without an event log says so and writes nothing.
  fake_.eventLog.available = false;
  // An unavailable event log yields NotSupported.
  EXPECT_EQ(RegisterEventLogSource("Dravik", nullptr, &anchor_), platform::error::NotSupported);
  EXPECT_FALSE(fake_.registry.hasKey(RegistryRoot::LocalMachine, kEventLogKey));
  fake_.eventLog.available = true;

  // Without the module's path the key is made but holds no values.
  fake_.environment.modulePathText.clear();
  // The failing module-path query reports this error, and the registration returns it.
  fake_.environment.lastErrorValue = platform::error::InsufficientBuffer;
  EXPECT_EQ(RegisterEventLogSource("Dravik", nullptr, &anchor_),
            platform::error::InsufficientBuffer);
  const std::string key = std::string(kEventLogKey) + "\\Application\\Dravik";
  // The source key is created before the path lookup fails, so it remains without values.
  EXPECT_TRUE(fake_.registry.hasKey(RegistryRoot::LocalMachine, key));
  EXPECT_FALSE(
      fake_.registry.value(RegistryRoot::LocalMachine, key, "EventMessageFile").has_value());
}

}  // namespace
