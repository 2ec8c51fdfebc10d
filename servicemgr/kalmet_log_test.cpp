/*
 * Checks the log against a fake system supplied by the KalmetTest fixture, whose files, clock,
 * environment and system messages each test adjusts before comparing the exact text written. The
 * cases cover when informational lines appear, the framing of error entries and notes, fallback
 * text for codes without a message, the time stamp under another locale, line ends, the default
 * path and setLogFile, an unwritable file, and the last line written when a log is destroyed.
 */
#include "servicemgr/kalmet_log.h"

#include <clocale>

#include "test_fixture.h"

namespace kalmet::testing {
namespace {

using platform::LocalTime;
namespace error = platform::error;

class KalmetLogTest : public KalmetTest {};

TEST_F(KalmetLogTest, InformationalLinesOnlyWhileDebugLoggingIsOn) {
  // Before debugOn nothing is written at all, not even an empty file.
  log.info("before %d", 1);
  EXPECT_FALSE(logWritten());
  EXPECT_TRUE(log.debugOn());
  log.info("service %s", "agent");
  log.info(nullptr);
  EXPECT_FALSE(log.debugOff());
  log.info("after");
  EXPECT_EQ(logText(),
            stamped("====================Logging on=================================\n") +
                stamped("service agent\n") + stamped("<NULL>\n") +
                stamped("====================Logging off================================\n\n\n"));
}

TEST_F(KalmetLogTest, ErrorEntriesAndNotesAreAlwaysWrittenWithTheirFrames) {
  EXPECT_EQ(log.error(error::ServiceDoesNotExist, "%s: %s", "agent", "OpenService() failed"),
            error::ServiceDoesNotExist);
  // A null format leaves the message empty, but the code and its system text are still written.
  log.error(error::AccessDenied, nullptr);
  log.note("CServiceManager::StopService - error time out for %s", "agent");
  EXPECT_EQ(logText(),
            stamped(errorEntry("agent: OpenService() failed", 1060, "The service does not exist.")) +
                stamped(errorEntry("", 5, "Access was denied.")) +
                stamped(std::string("\n") + kFrame +
                        "\nCServiceManager::StopService - error time out for agent\n" + kFrame +
                        "\n\n"));
}

TEST_F(KalmetLogTest, ACodeWithoutSystemTextSaysSo) {
  // With the text removed, as with a code that never had one, the entry falls back to the fixed
  // phrase.
  fake.systemMessages.texts.erase(error::ServiceDoesNotExist);
  log.error(error::ServiceDoesNotExist, "x");
  log.error(0x2B0F, "y");
  EXPECT_EQ(logText(), stamped(errorEntry("x", 1060, "Unable to format error message")) +
                           stamped(errorEntry("y", 0x2B0F, "Unable to format error message")));
}

TEST_F(KalmetLogTest, TheTimeHasEnglishMonthNamesWhateverTheLocale) {
  // A locale with other month names, where the machine has one.
  const char* previous = std::setlocale(LC_TIME, nullptr);
  // setlocale changes LC_TIME for the whole process, so the current value is kept to be put back
  // at the end.
  const std::string saved = previous != nullptr ? previous : "C";
  // Where the machine lacks this locale, the call fails and the cases run under the old one.
  std::setlocale(LC_TIME, "de_DE.UTF-8");
  struct Case {
    LocalTime start;
    std::uint64_t after;
    const char* stamp;
  } cases[] = {
      {{2024, 1, 1, 0, 0, 0}, 0, "[2024-January-01 00:00:00]: "},
      {{2023, 12, 31, 23, 59, 59}, 1000, "[2024-January-01 00:00:00]: "},
      {{2024, 2, 28, 23, 59, 59}, 1500, "[2024-February-29 00:00:00]: "},
      {{2025, 5, 9, 8, 7, 6}, 0, "[2025-May-09 08:07:06]: "},
      {{2025, 9, 30, 12, 0, 0}, 3600000, "[2025-September-30 13:00:00]: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stamp);
    // Removing the file makes each case's stamp the first text in the log.
    fake.files.remove(log.path());
    fake.clock.wallStart = c.start;
    // `now` counts milliseconds after wallStart: 1000 moves 2023-12-31 23:59:59 into 2024, 1500
    // lands on 2024-02-29 00:00:00 with the half second dropped, and 3600000 adds exactly one
    // hour.
    fake.clock.now = c.after;
    log.note("n");
    EXPECT_EQ(logText().substr(0, std::string(c.stamp).size()), c.stamp);
  }
  std::setlocale(LC_TIME, saved.c_str());
}

TEST_F(KalmetLogTest, LinesEndAsTheSystemsTextFilesDo) {
  KalmetLog windows(fake.system(), {PathStyle::Windows, "\r\n", "C:\\"});
  windows.setLogFile("crlf.log");
  windows.debugOn();
  // The path is the fixture's TEMP folder plus the bare name, and the Windows convention has
  // turned the entry's line break into CR LF.
  EXPECT_EQ(fake.files.content("C:\\Temp\\crlf.log").value_or(""),
            stamped("====================Logging on=================================\r\n"));
  // Turning logging off first keeps the destructor from writing another line.
  windows.debugOff();
}

TEST(KalmetLogPath, DefaultPlaceAndSetLogFile) {
  struct Case {
    const char* name;
    PathStyle style;
    const char* temp;  // null: not set
    const char* temporaryFolder;
    const char* root;
    const char* expected;
  } cases[] = {
      {"temp", PathStyle::Windows, "C:\\Temp", "C:\\Sys\\", "C:\\", "C:\\Temp\\kalmet.log"},
      {"temp with separator", PathStyle::Windows, "D:\\T\\", "C:\\Sys\\", "C:\\", "D:\\T\\kalmet.log"},
      {"empty temp", PathStyle::Windows, "", "C:\\Sys\\", "C:\\", "C:\\Sys\\kalmet.log"},
      {"no temp", PathStyle::Windows, nullptr, "C:\\Sys\\", "C:\\", "C:\\Sys\\kalmet.log"},
      {"no folder at all", PathStyle::Windows, nullptr, "", "C:\\", "C:\\kalmet.log"},
      {"posix temp", PathStyle::Posix, "/var/tmp", "/tmp/", "/", "/var/tmp/kalmet.log"},
      {"posix root", PathStyle::Posix, nullptr, "", "/", "/kalmet.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::FakeSystem fake;
    // An unset TEMP and an empty one both fall through to the temporary folder.
    if (c.temp != nullptr) fake.environment.variables["TEMP"] = c.temp;
    fake.environment.temporaryFolderPath = c.temporaryFolder;
    KalmetLog log(fake.system(), {c.style, "\n", c.root});
    EXPECT_EQ(log.path(), c.expected);
  }

  platform::testing::FakeSystem fake;
  fake.environment.variables["TEMP"] = "C:\\Temp";
  KalmetLog log(fake.system(), {PathStyle::Windows, "\n", "C:\\"});
  log.setLogFile("setup.log");
  EXPECT_EQ(log.path(), "C:\\Temp\\setup.log");
  log.setLogFile("E:\\logs\\install.txt");
  EXPECT_EQ(log.path(), "E:\\logs\\install.txt");
  log.setLogFile("other.txt");
  EXPECT_EQ(log.path(), "E:\\logs\\other.txt");
  // Forward slashes are no separators there: a bare name.
  log.setLogFile("a/b.txt");
  EXPECT_EQ(log.path(), "E:\\logs\\a/b.txt");
  log.setLogFile(nullptr);
  log.setLogFile("");
  // Three hundred characters is past kMaxPath, so this text is ignored like the null and the empty
  // one.
  log.setLogFile(std::string(300, 'x').c_str());
  EXPECT_EQ(log.path(), "E:\\logs\\a/b.txt");
  EXPECT_FALSE(log.enabled());
  // Choosing and changing the path never touches the file system.
  EXPECT_TRUE(fake.files.paths().empty());

  KalmetLog posix(fake.system(), {PathStyle::Posix, "\n", "/"});
  posix.setLogFile("/var/log/kalmet/setup.log");
  posix.setLogFile("second.log");
  EXPECT_EQ(posix.path(), "/var/log/kalmet/second.log");
}

TEST_F(KalmetLogTest, AnUnwritableLogChangesNothingElseAndKeepsTheLastError) {
  // Opening fails from here on, so nothing is written; error still returns its code, and the last
  // error set beforehand survives every call.
  fake.files.failOpen("", error::AccessDenied);
  fake.environment.setLastError(error::ServiceDoesNotExist);
  log.debugOn();
  log.info("line");
  EXPECT_EQ(log.error(error::ServiceExists, "x"), error::ServiceExists);
  log.note("n");
  EXPECT_EQ(lastError(), error::ServiceDoesNotExist);
  EXPECT_FALSE(logWritten());

  fake.files.clearFailures();
  fake.files.failWriteAt("", 0, error::DiskFull);
  log.error(error::ServiceExists, "y");
  EXPECT_EQ(lastError(), error::ServiceDoesNotExist);
  // The failed write leaves no file open and the last error unchanged.
  EXPECT_EQ(fake.files.openCount(), 0);
}

TEST(KalmetLogUnload, LoggingOffIsWrittenWhenTheLogEndsWhileOn) {
  platform::testing::FakeSystem fake;
  fake.environment.variables["TEMP"] = "C:\\Temp";
  {
    KalmetLog log(fake.system(), {PathStyle::Windows, "\n", "C:\\"});
    // This log leaves scope with debug logging on, so its destructor writes the Logging off line.
    log.debugOn();
  }
  {
    KalmetLog quiet(fake.system(), {PathStyle::Windows, "\n", "C:\\"});
    // Never turned on, so its destructor writes nothing and quiet.log is never created.
    quiet.setLogFile("quiet.log");
  }
  const std::string text = fake.files.content("C:\\Temp\\kalmet.log").value_or("");
  EXPECT_NE(text.find("Logging on"), std::string::npos);
  EXPECT_NE(text.find("====================Logging off================================\n\n\n"),
            std::string::npos);
  EXPECT_FALSE(fake.files.exists("C:\\Temp\\quiet.log"));
}

}  // namespace
}  // namespace kalmet::testing
