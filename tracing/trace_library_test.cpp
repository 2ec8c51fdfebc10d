// The front-end against the stand-in library loaded by the real loader: the
// entry points are found by name and called with their arguments in order
// across a real module boundary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/native.h"
#include "platform/system.h"
#include "platform/testing/fake_system.h"
#include "test_support/temporary_folder.h"
#include "testing/trace_double.h"
#include "tracing/trace.h"

namespace {

namespace fs = std::filesystem;
using test_support::TemporaryFolder;
using ::testing::ElementsAre;

TEST(TraceLibraryTest, RealModuleIsBoundAndRecordsArriveInOrder) {
  TemporaryFolder folder("trace");
  const fs::path libraryPath =
      folder.path() / "Vardo Shared" / platform::native::libraries().fileName("VardoLog");
  fs::create_directories(libraryPath.parent_path());
  // Placed where libraryPathFromRegistry will look once CommonFilesDir points at the temporary
  // folder.
  fs::copy_file(VARDO_TRACE_DOUBLE, libraryPath);

  platform::testing::FakeSystem fake;
  fake.registry.setString(platform::RegistryRoot::LocalMachine,
                          "Software\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir",
                          folder.path().string());
  platform::Ports ports = fake.system().ports();
  // Loading, path joining and the process environment are real; registry and debug output stay
  // fake so the test can set and read them.
  ports.libraries = &platform::native::libraries();
  // The front-end joins the library's path in the system's own syntax.
  ports.files = &platform::native::files();
  ports.environment = &platform::native::environment();
  ports.internet = nullptr;
  platform::System mixed(ports);
  platform::ScopedSystem scope(mixed);

  // The same module, loaded here first, to set its answers.
  std::unique_ptr<platform::Library> library;
  ASSERT_EQ(platform::native::libraries().load(libraryPath.string(), library),
            platform::error::Success);
  // The same module path is loaded here, so this control is the one the front-end's calls will
  // read.
  auto* control = library->function<TraceDoubleControl* (*)()>("trace_double_control")();
  ASSERT_NE(control, nullptr);
  control->descriptorName = "Dravik";
  control->openContext = 1;
  control->contextArgument = 2;
  // Configured level 2 with all severity bits and the XML category, so the record below at level
  // 2, severity 1 passes traceFilterAccepts.
  control->configuration[1] = 0x7000002u;
  control->configuration[2] = kTraceCategoryXml;
  control->onCall = [] {
    platform::native::environment().setLastError(platform::error::AccessDenied);
  };

  {
    tracing::TraceFrontEnd frontEnd;
    tracing::ScopedTraceFrontEnd traceScope(frontEnd);
    // The first check on a fresh front-end runs init, which performs the whole start sequence
    // logged below.
    EXPECT_TRUE(TraceIsEnabled(kTraceCategoryXml, kTraceLevelError2));
    EXPECT_EQ(frontEnd.libraryPath(), libraryPath.string());
    EXPECT_THAT(fake.debugOutput.lines, ElementsAre("TraceInit OK ", "Dravik", "\n"));

    platform::native::environment().setLastError(platform::error::FileNotFound);
    {
      // The temporary dies at the end of this statement, so trc_end comes after the three parts,
      // each carrying argument 6.
      CTraceRecord(kTraceCategoryXml, kTraceLevelError2, "at %1!d!, %2!d!: %3", 6)
          .addNumber(3)
          .addNumber(14)
          .addText("mismatched tag");
    }
    EXPECT_EQ(platform::native::environment().lastError(), platform::error::FileNotFound);
  }

  const std::string module = traceDoublePointer(tracing::ownModule());
  // The created handle 7 is used only until trc_open_contextExA swaps in 9.
  EXPECT_THAT(
      control->calls,
      ElementsAre("trc_initialize()", "trc_createA(" + module + ")",
                  "trc_get_shared_configuration(7)",
                  "trc_open_contextExA(7, Dravik, (nil), (nil), 0, " + module + ", 0, " +
                      std::to_string(::getpid()) + ", 2)",
                  "trc_begin(9, 0x40000000, 0x1000002)",
                  "trc_write_rawA(9, at %1!d!, %2!d!: %3, " + module + ", 6)",
                  "trc_write_param2(9, 3, 6)", "trc_write_param2(9, 14, 6)",
                  "trc_write_param1A(9, mismatched tag, 6)", "trc_end(9, 1, 6)"));
}

}  // namespace
