/*
 * Tests the trace front-end against a fake system and a scripted double of the tracing library.
 * The cases cover where the library path comes from, which entry points must bind, how a failing
 * start call unloads the library, how the enabled check filters by category and level, and which
 * library calls a record makes. The fixture resets the double's process-wide control block and
 * registers frontEnd_ through ScopedTraceFrontEnd, so TraceInit, TraceIsEnabled and CTraceRecord
 * reach it. Loops that need a fresh front-end per case build their own FakeSystem, ScopedSystem
 * and TraceFrontEnd, but they still share the one control block.
 */
#include "tracing/trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/fake_system.h"
#include "testing/trace_double.h"

namespace {

using platform::RegistryRoot;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// The front-end falls back to this path when the common-files value is absent, empty or not a
// string, and install() puts the double here.
constexpr const char* kDefaultPath = "/usr/lib/vardo/Vardo Shared/VardoLog.so";
// This key under LocalMachine holds the CommonFilesDir value that the library folder is built
// from.
constexpr const char* kCurrentVersion = "Software\\Microsoft\\Windows\\CurrentVersion";

class TraceFrontEndTest : public ::testing::Test {
 protected:
  // The double's control block outlives each test, so every test starts from a default one.
  // symbols_ keeps the full entry-point map that install() and the binding cases trim.
  TraceFrontEndTest() {
    *trace_double_control() = TraceDoubleControl();
    symbols_ = traceDoubleSymbols();
  }

  // Installs the double where the front-end looks for the library.
  void install(const std::vector<std::string>& missing = {}) {
    // This is a copy, so a trimmed install leaves symbols_ whole for later tests.
    auto symbols = symbols_;
    for (const auto& name : missing) symbols.erase(name);
    fake_.libraries.add(kDefaultPath, symbols);
  }

  TraceDoubleControl& control() { return *trace_double_control(); }
  // This is the text the double prints for this module's handle in recorded call arguments.
  std::string module() { return traceDoublePointer(tracing::ownModule()); }

  platform::testing::FakeSystem fake_;
  // Members are built in declaration order. The fake is therefore installed before the front-end
  // exists, and the front-end is registered only once it is built. Destruction runs the other way.
  platform::ScopedSystem scope_{fake_};
  tracing::TraceFrontEnd frontEnd_;
  tracing::ScopedTraceFrontEnd traceScope_{frontEnd_};
  std::map<std::string, void*> symbols_;
};

// With no library at the path, init fails once with kTraceErrorLoadFailed and prints a single
// failure line. From then on the enabled check answers from the level alone.
TEST_F(TraceFrontEndTest, WithoutLibraryFailsOnceAndAnswersByLevelNumber) {
  EXPECT_EQ(TraceInit(), kTraceErrorLoadFailed);
  EXPECT_THAT(fake_.debugOutput.lines,
              ElementsAre("[TRACE subsytem] : TraceInit FAILED 80000012\n"));

  // Without a library, only level 2 is unwanted, and nothing is ever reloaded.
  struct Case {
    std::uint32_t level;
    bool wanted;
  };
  // Of these levels only the two named constants are refused. 0x1000001, 0x3 and 0 are all
  // reported as wanted.
  for (const Case& c : {Case{kTraceLevelError2, false}, Case{kTraceLevelInformation2, false},
                        Case{0x1000001u, true}, Case{0x3u, true}, Case{0x0u, true}}) {
    EXPECT_EQ(TraceIsEnabled(kTraceCategoryXml, c.level), c.wanted) << std::hex << c.level;
  }
  // A second TraceInit reports success without loading or printing again, so the failed state is
  // kept rather than retried.
  EXPECT_EQ(TraceInit(), platform::error::Success);
  EXPECT_THAT(fake_.libraries.loads, ElementsAre(kDefaultPath));
  EXPECT_EQ(fake_.debugOutput.lines.size(), 1u);

  // A record made while no library is bound stays inactive through its chained adds.
  CTraceRecord record(kTraceCategoryXml, 0x3u, "ignored");
  EXPECT_FALSE(record.addNumber(1).addText("x").isActive());
}

// The library sits in a fixed subfolder of CommonFilesDir. A trailing slash is not doubled, and
// both the Sz and ExpandSz value types are read.
TEST_F(TraceFrontEndTest, LibraryPathComesFromTheCommonFilesFolder) {
  struct Case {
    const char* value;  // null: no value
    std::uint32_t type;
    const char* path;
  };
  const Case cases[] = {
      {nullptr, platform::reg::Sz, kDefaultPath},
      {"/opt/common", platform::reg::Sz, "/opt/common/Vardo Shared/VardoLog.so"},
      {"/opt/common/", platform::reg::ExpandSz, "/opt/common/Vardo Shared/VardoLog.so"},
      {"", platform::reg::Sz, kDefaultPath},
  };
  for (const Case& c : cases) {
    // Each case needs its own front-end because init does not load a second time on the same one.
    platform::testing::FakeSystem fake;
    platform::ScopedSystem scope(fake);
    tracing::TraceFrontEnd frontEnd;
    if (c.value != nullptr) {
      fake.registry.setString(RegistryRoot::LocalMachine, kCurrentVersion, "CommonFilesDir",
                              c.value, c.type);
    }
    frontEnd.init();
    EXPECT_THAT(fake.libraries.loads, ElementsAre(c.path)) << (c.value ? c.value : "(none)");
  }

  // A number is not a folder.
  platform::testing::FakeSystem fake;
  platform::ScopedSystem scope(fake);
  tracing::TraceFrontEnd frontEnd;
  // A DWORD value is not used as a folder, so the default path is loaded.
  fake.registry.setDword(RegistryRoot::LocalMachine, kCurrentVersion, "CommonFilesDir", 5);
  frontEnd.init();
  EXPECT_THAT(fake.libraries.loads, ElementsAre(kDefaultPath));
}

// Every symbol of the double must resolve except the five listed in the second case. A single
// missing required name fails the whole bind.
TEST_F(TraceFrontEndTest, BindingNeedsEveryEntryPointButTheFiveOptionalOnes) {
  struct Case {
    std::vector<std::string> missing;
    platform::ErrorCode result;
  };
  const Case cases[] = {
      {{}, platform::error::Success},
      {{"trc_context_setDBRecord", "trc_dump_blocks", "trc_fix_shmem", "trc_write_param4",
        "trc_are_traces_activated"},
       platform::error::Success},
      {{"trc_write_id"}, kTraceErrorLoadFailed},
      {{"snmp_stop_agent_impl"}, kTraceErrorLoadFailed},
      {{"trc_initialize"}, kTraceErrorLoadFailed},
  };
  for (const Case& c : cases) {
    platform::testing::FakeSystem fake;
    platform::ScopedSystem scope(fake);
    tracing::TraceFrontEnd frontEnd;
    auto symbols = symbols_;
    for (const auto& name : c.missing) symbols.erase(name);
    fake.libraries.add(kDefaultPath, symbols);
    // The double's call log is shared across cases, so it is emptied before each init.
    control().calls.clear();

    EXPECT_EQ(frontEnd.init(), c.result) << ::testing::PrintToString(c.missing);
    EXPECT_EQ(frontEnd.isLibraryLoaded(), c.result == platform::error::Success);
    // A count of zero after a failed bind shows the library was unloaded rather than left open.
    EXPECT_EQ(fake.libraries.loadedCount(), c.result == platform::error::Success ? 1 : 0);
    if (c.result != platform::error::Success) {
      // Binding failed before anything in the library was called.
      EXPECT_THAT(control().calls, IsEmpty());
    }
  }
}

// Each case makes one start call return 0x57. It then checks that init returns that code, that no
// call follows the failing one, that the library is unloaded, and that the failure line carries
// the descriptor name as far as it was filled.
TEST_F(TraceFrontEndTest, AFailingStartCallUnloadsTheLibraryWithItsCode) {
  struct Case {
    // This points at the control field that makes the chosen start call fail, so a single loop
    // walks through each step.
    int TraceDoubleControl::*result;
    const char* name;  // what the descriptor holds when the call fails
    std::vector<std::string> calls;
  };
  const std::string m = module();
  const Case cases[] = {
      {&TraceDoubleControl::initializeResult, "", {"trc_initialize()"}},
      {&TraceDoubleControl::createResult, "Dravik", {"trc_initialize()", "trc_createA(" + m + ")"}},
      {&TraceDoubleControl::sharedConfigurationResult,
       "Dravik",
       {"trc_initialize()", "trc_createA(" + m + ")", "trc_get_shared_configuration(7)"}},
      {&TraceDoubleControl::openContextResult,
       "Dravik",
       {"trc_initialize()", "trc_createA(" + m + ")", "trc_get_shared_configuration(7)",
        "trc_open_contextExA(7, Dravik, (nil), (nil), 0, " + m + ", 0, 4242, 3)"}},
  };
  for (const Case& c : cases) {
    platform::testing::FakeSystem fake;
    platform::ScopedSystem scope(fake);
    tracing::TraceFrontEnd frontEnd;
    fake.libraries.add(kDefaultPath, symbols_);
    // The control block is reset again here because the previous case left a result field set to
    // fail.
    control() = TraceDoubleControl();
    control().descriptorName = "Dravik";
    // A set openContext makes the start go on to trc_get_shared_configuration and
    // trc_open_contextExA. When it is zero the start stops after trc_createA, as the
    // zeroed-descriptor test shows.
    control().openContext = 1;
    control().contextArgument = 3;
    control().*c.result = 0x57;

    EXPECT_EQ(frontEnd.init(), 0x57u);
    EXPECT_EQ(control().calls, c.calls);
    EXPECT_FALSE(frontEnd.isLibraryLoaded());
    EXPECT_EQ(fake.libraries.loadedCount(), 0);
    EXPECT_THAT(fake.debugOutput.lines, ElementsAre("[TRACE subsytem] " + std::string(c.name) +
                                                    ": TraceInit FAILED 00000057\n"));
    // Tracing is off for the rest of the run, whatever the level.
    EXPECT_FALSE(frontEnd.isEnabled(kTraceCategoryXml, kTraceLevelError2));
    // The isEnabled call after the failure did not cause a second load.
    EXPECT_EQ(fake.libraries.loads.size(), 1u);
  }
}

// TraceIsEnabled triggers init here. With a default control block the start stops after
// trc_createA, and the enabled check answers as in the no-library case: Error2 is refused and
// 0x1000003 accepted.
TEST_F(TraceFrontEndTest, ZeroedDescriptorStartsWithoutConfigurationAndWritesNothing) {
  install();
  EXPECT_FALSE(TraceIsEnabled(kTraceCategoryXml, kTraceLevelError2));
  // The success message arrives as three debug-output pieces, and the empty middle one is the
  // descriptor name.
  EXPECT_THAT(fake_.debugOutput.lines, ElementsAre("TraceInit OK ", "", "\n"));
  EXPECT_THAT(control().calls, ElementsAre("trc_initialize()", "trc_createA(" + module() + ")"));
  // No name, so no event source; nothing was written to the registry.
  EXPECT_FALSE(frontEnd_.eventSourceOpen());
  EXPECT_FALSE(fake_.registry.hasKey(RegistryRoot::LocalMachine,
                                     "SYSTEM\\CurrentControlSet\\Services\\EventLog"));

  // init has already run, so calling it again adds no library calls and no load.
  EXPECT_EQ(TraceInit(), platform::error::Success);
  EXPECT_TRUE(TraceIsEnabled(kTraceCategoryXml, 0x1000003u));
  EXPECT_EQ(control().calls.size(), 2u);
  EXPECT_EQ(fake_.libraries.loads.size(), 1u);
}

TEST_F(TraceFrontEndTest, OpenContextReplacesTheHandleAndTheConfigurationFilters) {
  install();
  control().descriptorName = std::string(68, 'n');  // fills the field, no terminator
  control().openContext = 1;
  control().contextArgument = 44;
  control().configuration[1] = 0x3000002u;  // errors and warnings up to level 2
  // configuration[2] selects the enabled categories. Below, category 0x1 is refused while
  // kTraceCategoryXml passes.
  control().configuration[2] = 0x40000000u;

  EXPECT_EQ(TraceInit(), platform::error::Success);
  const std::string name(68, 'n');
  EXPECT_THAT(control().calls, ElementsAre("trc_initialize()", "trc_createA(" + module() + ")",
                                           "trc_get_shared_configuration(7)",
                                           "trc_open_contextExA(7, " + name +
                                               ", (nil), (nil), 0, " + module() + ", 0, 4242, 44)"));
  // The full 68-character name is printed and passed on, so the field is copied by its size and
  // not up to a terminator.
  EXPECT_THAT(fake_.debugOutput.lines, ElementsAre("TraceInit OK ", name, "\n"));

  struct Case {
    std::uint32_t category;
    std::uint32_t level;
    bool wanted;
  };
  // With configuration[1] = 0x3000002 the low part 2 is the level limit. So 0x4000001 passes
  // because level 1 is below it, and 0x1000003 fails because level 3 is above it.
  const Case cases[] = {
      {kTraceCategoryXml, kTraceLevelError2, true},
      {kTraceCategoryXml, kTraceLevelWarning2, true},
      {kTraceCategoryXml, kTraceLevelInformation2, false},  // severity not configured
      {kTraceCategoryXml, 0x0000002u, true},                // no severity counts as all
      {kTraceCategoryXml, 0x4000001u, true},                // lower level, any severity
      {kTraceCategoryXml, 0x1000003u, false},               // above the configured level
      {0x1u, 0x1000001u, false},                            // category not enabled
      {0x1u, 0x4000000u, true},                             // level 0 ignores categories
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TraceIsEnabled(c.category, c.level), c.wanted)
        << std::hex << c.category << " " << c.level;
  }
}

TEST(TraceFilterTest, ConfiguredSeveritySetIsTheWholeTopByte) {
  // Bits above the severity nibble of the configuration still take part.
  EXPECT_TRUE(tracing::traceFilterAccepts(1, 0x4000005u, 0x00000005u, 1));  // 0 means all
  // The level's severity 0x04 is matched against the configuration's whole top byte. 0x10 lacks
  // that bit and refuses, while 0x14 has it and accepts.
  EXPECT_FALSE(tracing::traceFilterAccepts(1, 0x4000005u, 0x10000005u, 1));
  EXPECT_TRUE(tracing::traceFilterAccepts(1, 0x4000005u, 0x14000005u, 1));
}

TEST_F(TraceFrontEndTest, RecordCallsCarryTheirArgumentsInOrder) {
  install();
  control().openContext = 1;
  // Level 5, any category: the Error2 records below are active.
  control().configuration[1] = 0x7000005u;
  control().configuration[2] = 0xFFFFFFFFu;
  ASSERT_EQ(TraceInit(), platform::error::Success);

  struct Case {
    int beginResult;
    int writeRawResult;
    int param2Result;
    std::vector<std::string> calls;
  };
  const std::string m = module();
  // The calls are listed in order. 9 is the opened context, 0x40000000 and 0x1000002 are the
  // category and level, and 5 is the record's last constructor argument carried on every call.
  // addText(nullptr) shows up as <>.
  const std::vector<std::string> all = {
      "trc_begin(9, 0x40000000, 0x1000002)",
      "trc_write_rawA(9, line %1!d!, column %2!d!: %3, " + m + ", 5)",
      "trc_write_param2(9, 12, 5)",
      "trc_write_param2(9, -4, 5)",
      "trc_write_param1A(9, <>, 5)",
      "trc_end(9, 1, 5)"};
  // A beginResult of 4 is taken as success and 1 as failure. A failed raw write also ends the
  // record with no trc_end.
  const Case cases[] = {
      {0, 0, 0, all},
      {4, 0, 0, all},
      {1, 0, 0, {all[0]}},
      {0, 1, 0, {all[0], all[1]}},
      // A failed parameter closes the record: nothing more, no end.
      {0, 0, 1, {all[0], all[1], all[2]}},
  };
  for (const Case& c : cases) {
    control().calls.clear();
    control().beginResult = c.beginResult;
    control().writeRawResult = c.writeRawResult;
    control().writeParam2Result = c.param2Result;
    {
      CTraceRecord record(kTraceCategoryXml, kTraceLevelError2, "line %1!d!, column %2!d!: %3", 5);
      record.addNumber(12).addNumber(-4).addText(nullptr);
    }
    EXPECT_EQ(control().calls, c.calls) << c.beginResult << c.writeRawResult << c.param2Result;
  }
}

// Every library call below overwrites the last error, yet the caller's value survives the record.
TEST_F(TraceFrontEndTest, RecordLeavesTheCallersLastErrorAlone) {
  install();
  ASSERT_EQ(TraceInit(), platform::error::Success);
  // The lambda given to onCall captures nothing, so it reaches the fake environment through this
  // static.
  static platform::testing::FakeEnvironment* environment;
  environment = &fake_.environment;
  control().onCall = [] { environment->setLastError(platform::error::AccessDenied); };

  fake_.environment.lastErrorValue = platform::error::FileNotFound;
  {
    CTraceRecord record(kTraceCategoryXml, kTraceLevelError2, "text");
    record.addText("a").addNumber(1);
    // Without openContext the handle stays 7, where the opened context in the earlier test was 9.
    EXPECT_THAT(control().calls, Contains("trc_write_param1A(7, a, 0)"));
  }
  EXPECT_THAT(control().calls, Contains("trc_end(7, 1, 0)"));
  EXPECT_EQ(fake_.environment.lastErrorValue, platform::error::FileNotFound);
}

// The fake has no event log by default, so a named descriptor opens no event source and writes no
// registry key, while tracing still starts.
TEST_F(TraceFrontEndTest, NamedModuleGetsNoEventSourceOnThisSystem) {
  install();
  control().descriptorName = "Dravik";
  ASSERT_EQ(TraceInit(), platform::error::Success);
  EXPECT_FALSE(frontEnd_.eventSourceOpen());
  EXPECT_FALSE(fake_.registry.hasKey(RegistryRoot::LocalMachine,
                                     "SYSTEM\\CurrentControlSet\\Services\\EventLog"));
  EXPECT_THAT(control().calls, Not(IsEmpty()));
}

// Once an event log is available, the descriptor name is opened as a source and registered under
// the Application log with an EventMessageFile value.
TEST_F(TraceFrontEndTest, NamedModuleIsRegisteredAndOpenedWhereThereIsAnEventLog) {
  install();
  control().descriptorName = "Dravik";
  fake_.eventLog.available = true;
  fake_.environment.modulePathText = "/opt/vardo/Dravik";
  ASSERT_EQ(TraceInit(), platform::error::Success);
  EXPECT_TRUE(frontEnd_.eventSourceOpen());
  EXPECT_THAT(fake_.eventLog.opened, ElementsAre("Dravik"));
  EXPECT_TRUE(fake_.registry
                  .value(RegistryRoot::LocalMachine,
                         "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Dravik",
                         "EventMessageFile")
                  .has_value());
}

}  // namespace
