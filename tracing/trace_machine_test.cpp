// The front-end on the machine's own registry and event log: the stand-in
// library is installed where the registry says shared components go, and the
// start registers the source the library names in the real event log's key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/native.h"
#include "platform/system.h"
#include "platform/testing/fake_system.h"
#include "test_support/machine_registry.h"
#include "testing/trace_double.h"
#include "tracing/trace.h"

namespace {

namespace fs = std::filesystem;
using platform::RegistryRoot;
using ::testing::ElementsAre;

// Returns "<missing>" when the query fails. One byte is held back so the data always ends in a
// terminator, and c_str cuts at the first one, dropping the stored terminator. E.g. "left alone"
// stored as 11 bytes comes back as 10 characters.
std::string stringValue(platform::RegistryKey& key, const char* name, std::uint32_t* type) {
  char data[1024] = {};
  std::uint32_t size = sizeof(data) - 1;
  if (key.queryValue(name, type, data, &size) != platform::error::Success) return "<missing>";
  return std::string(data, size).c_str();
}

// Returns 0xdeadbeef when the query fails, which none of the expected values equals.
std::uint32_t dwordValue(platform::RegistryKey& key, const char* name, std::uint32_t* type) {
  std::uint32_t value = 0xdeadbeef;
  std::uint32_t size = sizeof(value);
  if (key.queryValue(name, type, &value, &size) != platform::error::Success) return 0xdeadbeef;
  return value;
}

// Leaves the machine as the test found it: the library and its folder, and
// the source's key.
struct Installed {
  fs::path library;
  std::string sourceKey;
  // Errors are ignored; removing the folder fails and leaves it in place if it still holds
  // anything else.
  ~Installed() {
    std::error_code ignored;
    fs::remove(library, ignored);
    fs::remove(library.parent_path(), ignored);
    test_support::deleteMachineKey(sourceKey);
  }
};

TEST(TraceOnThisMachine, LibraryFromTheCommonFilesFolderAndSourceInTheEventLog) {
  namespace native = platform::native;
  std::unique_ptr<platform::RegistryKey> versionKey;
  ASSERT_EQ(native::registry().openKey(RegistryRoot::LocalMachine,
                                       "Software\\Microsoft\\Windows\\CurrentVersion", versionKey),
            platform::error::Success);
  std::uint32_t type = 0;
  const std::string commonFiles = stringValue(*versionKey, "CommonFilesDir", &type);
  ASSERT_NE(commonFiles, "<missing>");

  const fs::path library = fs::path(commonFiles) / "Vardo Shared" / "VardoLog.dll";
  // Skipped rather than overwriting a library already installed on the machine.
  if (fs::exists(library)) GTEST_SKIP() << "a trace library is installed on this machine";
  // The process id keeps concurrent runs from sharing a source key.
  const std::string source = "VardoTraceTest" + std::to_string(native::environment().processId());
  // Declared before anything is installed, so an ASSERT failing later still leaves the machine
  // clean.
  const Installed installed{library,
                            "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + source};
  fs::create_directories(library.parent_path());
  fs::copy_file(VARDO_TRACE_DOUBLE, library);

  // A source key that is there already: its six values are written anew and
  // anything else in it stays.
  std::unique_ptr<platform::RegistryKey> sourceKey;
  ASSERT_EQ(native::registry().createKey(RegistryRoot::LocalMachine, installed.sourceKey,
                                         sourceKey),
            platform::error::Success);
  const std::string kept = "left alone";
  ASSERT_EQ(sourceKey->setValue("Kept", platform::reg::Sz, kept.c_str(),
                                static_cast<std::uint32_t>(kept.size() + 1)),
            platform::error::Success);
  // The stale 99 must come back as 1 after the start, while Kept must survive untouched.
  const std::uint32_t stale = 99;
  ASSERT_EQ(sourceKey->setValue("CategoryCount", platform::reg::Dword, &stale, sizeof(stale)),
            platform::error::Success);
  // Closes the key before the front-end opens and writes it.
  sourceKey.reset();

  std::unique_ptr<platform::Library> loaded;
  ASSERT_EQ(native::libraries().load(library.string(), loaded), platform::error::Success);
  auto* control = loaded->function<TraceDoubleControl* (*)()>("trace_double_control")();
  ASSERT_NE(control, nullptr);
  // Only the name is set; openContext stays 0, so no shared configuration is fetched and isEnabled
  // falls back.
  control->descriptorName = source;

  platform::testing::FakeSystem fake;
  platform::Ports ports = fake.system().ports();
  ports.registry = &native::registry();
  ports.libraries = &native::libraries();
  ports.files = &native::files();
  ports.environment = &native::environment();
  // The real event log, so the source's key is written on this machine.
  ports.eventLog = &native::eventLog();
  ports.internet = nullptr;
  platform::System machine(ports);
  platform::ScopedSystem scope(machine);
  {
    tracing::TraceFrontEnd frontEnd;
    tracing::ScopedTraceFrontEnd traceScope(frontEnd);
    // Without a configuration from the library, level 2 is not wanted.
    EXPECT_FALSE(TraceIsEnabled(kTraceCategoryXml, kTraceLevelError2));
    EXPECT_EQ(frontEnd.libraryPath(), library.string());
    EXPECT_TRUE(frontEnd.isLibraryLoaded());
    EXPECT_THAT(fake.debugOutput.lines, ElementsAre("TraceInit OK ", source, "\n"));
    // A successful registration lets openSource hand back a source, and that sets eventSourceOpen.
    EXPECT_TRUE(frontEnd.eventSourceOpen());
  }

  ASSERT_EQ(native::registry().openKey(RegistryRoot::LocalMachine, installed.sourceKey, sourceKey),
            platform::error::Success);
  // The message file values must name the file containing this test's front-end.
  const std::string modulePath = native::environment().modulePath(tracing::ownModule());
  for (const char* name : {"EventMessageFile", "CategoryMessageFile", "DisplayNameFile"}) {
    EXPECT_EQ(stringValue(*sourceKey, name, &type), modulePath) << name;
    EXPECT_EQ(type, platform::reg::ExpandSz) << name;
  }
  EXPECT_EQ(dwordValue(*sourceKey, "TypesSupported", &type), 7u);
  EXPECT_EQ(dwordValue(*sourceKey, "CategoryCount", &type), 1u);
  EXPECT_EQ(dwordValue(*sourceKey, "DisplayNameID", &type), 0xffffu);
  EXPECT_EQ(type, platform::reg::Dword);
  EXPECT_EQ(stringValue(*sourceKey, "Kept", &type), kept);
}

}  // namespace
