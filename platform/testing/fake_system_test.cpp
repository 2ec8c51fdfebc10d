// What only the fakes do: scripting, recording and injected failures.
#include "platform/testing/fake_system.h"

#include <gtest/gtest.h>

namespace platform::testing {
namespace {

// Answers come from the queue in order. Once the queue is empty, Ok is returned.
TEST(ScriptedDesktop, RecordsBoxesAndAnswersFromTheQueueThenOk) {
  FakeSystem fake;
  fake.desktop.answers = {answer::Cancel};
  Desktop& desktop = fake.system().desktop();
  EXPECT_EQ(desktop.messageBox("first", "Dravik", mb::OkCancel | mb::IconWarning), answer::Cancel);
  EXPECT_EQ(desktop.messageBox("second", "Dravik", mb::Ok), answer::Ok);
  ASSERT_EQ(fake.desktop.boxes.size(), 2u);
  EXPECT_EQ(fake.desktop.boxes[0].text, "first");
  EXPECT_EQ(fake.desktop.boxes[0].caption, "Dravik");
  EXPECT_EQ(fake.desktop.boxes[0].style, mb::OkCancel | mb::IconWarning);

  // A failing desktop returns 0 and records no box.
  fake.desktop.failing = true;
  EXPECT_EQ(desktop.messageBox("third", "Dravik", mb::Ok), 0);
  EXPECT_EQ(fake.desktop.boxes.size(), 2u);
}

TEST(RecordedProcesses, TheTestDecidesWhenAProcessEnds) {
  FakeSystem fake;
  std::unique_ptr<Process> browser;
  ASSERT_EQ(fake.system().processes().start("browser \"http://x/\"", browser), error::Success);
  // endOnCheck 3 makes the first two hasEnded calls false and the third true. exitCode reads as -1
  // cast to unsigned until the process has ended, then 0.
  fake.processes.last().endOnCheck = 3;
  EXPECT_FALSE(browser->hasEnded());
  EXPECT_FALSE(browser->hasEnded());
  EXPECT_EQ(browser->exitCode(), static_cast<std::uint32_t>(-1));
  EXPECT_TRUE(browser->hasEnded());
  EXPECT_EQ(browser->exitCode(), 0u);

  std::unique_ptr<Process> other;
  // The failure applies only to the next start, so "present" succeeds, and commandLines records
  // the failed start too.
  fake.processes.failNextStart(error::FileNotFound);
  EXPECT_EQ(fake.processes.start("missing", other), error::FileNotFound);
  EXPECT_EQ(fake.processes.start("present", other), error::Success);
  EXPECT_EQ(fake.processes.commandLines,
            (std::vector<std::string>{"browser \"http://x/\"", "missing", "present"}));

  // A wait for a process that never ends costs virtual time only.
  EXPECT_FALSE(other->waitForEnd(5000));
  // The clock advances by the full timeout instead of the test sleeping.
  EXPECT_EQ(fake.clock.now, 5000u);
  browser.reset();
  // Destroying a Process marks its record's handle closed. The second record stays open because
  // other still holds it.
  EXPECT_TRUE(fake.processes.started[0]->handleClosed);
  EXPECT_FALSE(fake.processes.started[1]->handleClosed);
}

// Gives the fake table a real function address, so the looked-up symbol can be called.
int exportedAnswer() { return 42; }

TEST(FakeLibraries, LoadsTablesRecordsUnloadsAndInjectsFailures) {
  FakeSystem fake;
  fake.libraries.add("/opt/plugin.so", {{"SubmitDocA", FakeLibraries::address(&exportedAnswer)}});
  fake.libraries.failLoad("/opt/broken.so", error::BadExeFormat);
  std::unique_ptr<Library> library;
  EXPECT_EQ(fake.libraries.load("/opt/broken.so", library), error::BadExeFormat);
  EXPECT_EQ(fake.libraries.load("/opt/none.so", library), error::ModNotFound);
  ASSERT_EQ(fake.libraries.load("/opt/plugin.so", library), error::Success);
  EXPECT_EQ(fake.libraries.loadedCount(), 1);
  EXPECT_EQ(library->function<int (*)()>("SubmitDocA")(), 42);
  // error starts at 0, so the ProcNotFound seen afterwards must come from the miss.
  ErrorCode error = 0;
  EXPECT_EQ(library->symbol("InitializeA", &error), nullptr);
  EXPECT_EQ(error, error::ProcNotFound);
  library.reset();
  EXPECT_EQ(fake.libraries.loadedCount(), 0);
  EXPECT_EQ(fake.libraries.unloads, std::vector<std::string>{"/opt/plugin.so"});
  // Each lookup is logged, the miss included.
  EXPECT_EQ(fake.libraries.lookups,
            (std::vector<std::string>{"/opt/plugin.so!SubmitDocA", "/opt/plugin.so!InitializeA"}));
}

TEST(FakeFiles, InjectedFailuresHitTheChosenOperation) {
  FakeFiles files;
  files.setFile("/d/doc", std::string(100, 'x'));
  // The first 64 bytes read fine, and the read at offset 64 fails with zero bytes read.
  files.failReadAt("/d/doc", 64, error::ReadFault);
  // An empty path applies the write failure to any file, here /d/out.
  files.failWriteAt("", 10, error::DiskFull);

  std::unique_ptr<File> file;
  ASSERT_EQ(files.open("/d/doc", {}, file), error::Success);
  char buffer[64];
  std::uint32_t got = 0;
  EXPECT_EQ(file->read(buffer, 64, &got), error::Success);
  EXPECT_EQ(got, 64u);
  EXPECT_EQ(file->read(buffer, 1, &got), error::ReadFault);
  EXPECT_EQ(got, 0u);

  std::unique_ptr<File> out;
  ASSERT_EQ(files.open("/d/out", {kAccessWrite, kShareNone, FileDisposition::CreateNew}, out),
            error::Success);
  EXPECT_EQ(out->write("0123456789", 10), error::Success);
  // The write that would go past 10 bytes fails and leaves exactly the first 10 in the file.
  EXPECT_EQ(out->write("a", 1), error::DiskFull);
  EXPECT_EQ(files.content("/d/out"), "0123456789");
  EXPECT_EQ(files.openCount(), 2);
  file.reset();
  out.reset();
  EXPECT_EQ(files.openCount(), 0);

  files.failOpen("/d/doc", error::AccessDenied);
  files.failCreateTemporaryFile(error::PathNotFound);
  files.failReplace(error::NotSameDevice);
  std::string temporary;
  EXPECT_EQ(files.open("/d/doc", {}, file), error::AccessDenied);
  EXPECT_EQ(files.createTemporaryFile("/d", "FSF", &temporary), error::PathNotFound);
  EXPECT_EQ(files.replace("/d/out", "/d/doc"), error::NotSameDevice);
  // Drops the open, temporary-file and replace failures together.
  files.clearFailures();
  EXPECT_EQ(files.open("/d/doc", {}, file), error::Success);
}

TEST(FakeRegistry, DirectValuesAndWritesAreVisibleToTheTest) {
  FakeRegistry registry;
  registry.setString(RegistryRoot::ClassesRoot, ".htm", "", "htmlfile");
  std::unique_ptr<RegistryKey> key;
  // Key paths match without regard to case, so ".HTM" opens ".htm".
  ASSERT_EQ(registry.openKey(RegistryRoot::ClassesRoot, ".HTM", key), error::Success);
  char data[16];
  std::uint32_t type = 0, size = sizeof data;
  ASSERT_EQ(key->queryValue("", &type, data, &size), error::Success);
  EXPECT_EQ(type, reg::Sz);
  // size comes back as 9, which includes the zero byte setString adds.
  EXPECT_EQ(std::string(data, size), std::string("htmlfile\0", 9));

  std::unique_ptr<RegistryKey> written;
  ASSERT_EQ(registry.createKey(RegistryRoot::LocalMachine, "SYSTEM\\Log\\Source", written),
            error::Success);
  const std::uint32_t types = 7;
  ASSERT_EQ(written->setValue("TypesSupported", reg::Dword, &types, 4), error::Success);
  // Key paths and value names are both matched case-insensitively.
  const auto stored =
      registry.value(RegistryRoot::LocalMachine, "system\\log\\source", "typessupported");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, reg::Dword);
  EXPECT_EQ(stored->bytes, (std::vector<std::uint8_t>{7, 0, 0, 0}));

  registry.readOnly = true;
  EXPECT_EQ(registry.createKey(RegistryRoot::LocalMachine, "SYSTEM\\Other", written),
            error::AccessDenied);
  // A create refused by readOnly leaves no key behind.
  EXPECT_FALSE(registry.hasKey(RegistryRoot::LocalMachine, "SYSTEM\\Other"));
}

TEST(FakeSystem, ReplacesTheSystemForItsScope) {
  FakeSystem fake;
  {
    // ScopedSystem installs fake as the global system only inside this block. The sleep is
    // recorded instead of waited.
    ScopedSystem scope(fake);
    EXPECT_EQ(&platform::system().clock(), &fake.clock);
    platform::system().clock().sleep(2000);
  }
  EXPECT_EQ(fake.clock.sleeps, std::vector<std::uint32_t>{2000});
  fake.environment.setArguments({"/opt/Dravik", "-file", "/tmp/a b.pmf"});
  // An argument containing a space is quoted when the command line is rebuilt.
  EXPECT_EQ(fake.system().environment().commandLine(), "/opt/Dravik -file \"/tmp/a b.pmf\"");
  fake.environment.variables["Temp"] = "/t";
  // Variable names are looked up without regard to case.
  EXPECT_EQ(fake.environment.variable("TEMP"), "/t");
  EXPECT_EQ(fake.systemMessages.message(error::FileNotFound), "The file could not be found.");
  // texts is the fake's message table, so erasing an entry leaves message with no text to return.
  fake.systemMessages.texts.erase(error::FileNotFound);
  EXPECT_EQ(fake.systemMessages.message(error::FileNotFound), std::nullopt);
}

}  // namespace
}  // namespace platform::testing
