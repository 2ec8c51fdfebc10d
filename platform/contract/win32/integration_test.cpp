// The Win32 backends against the real system (under Wine in CI: where Wine
// behaves unlike Windows, the rule is tested on the fakes and only the wiring
// here).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <thread>

#include "contract_support.h"
#include "platform/command_line.h"
#include "win32_api.h"
#include "win32_ports.h"

namespace platform::contract {
namespace {

using namespace std::string_literals;

// Paths compared the way Windows compares them.
std::string folded(std::string path) {
  // For example, "C:/Dir/A.txt" and "c:\dir\a.txt" both fold to "c:\dir\a.txt".
  for (char& c : path) {
    c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return path;
}

std::string fullPath(const std::string& path) {
  char buffer[MAX_PATH];
  // On success `GetFullPathNameA` returns the length without the terminator; it returns the size
  // it needs when the buffer is too small, and 0 on failure. Anything outside 1..MAX_PATH-1
  // therefore falls back to the path as given.
  const DWORD n = ::GetFullPathNameA(path.c_str(), MAX_PATH, buffer, nullptr);
  return n > 0 && n < MAX_PATH ? std::string(buffer, n) : path;
}

TEST(Win32Files, FailuresCarryTheSystemsCodes) {
  TemporaryFolder folder;
  win32::Win32Files files;
  std::filesystem::create_directory(folder.path("sub"));
  // A missing file in an existing folder gives `FileNotFound`, and a missing folder gives
  // `PathNotFound` whether opening or creating. A folder opened as a file gives `AccessDenied`,
  // and the empty path gives `PathNotFound`.
  const struct {
    std::string path;
    std::uint32_t access;
    FileDisposition disposition;
    ErrorCode code;
  } cases[] = {
      {folder.path("missing"), kAccessRead, FileDisposition::OpenExisting, error::FileNotFound},
      {folder.path("nofolder\\x"), kAccessRead, FileDisposition::OpenExisting,
       error::PathNotFound},
      {folder.path("nofolder\\x"), kAccessWrite, FileDisposition::CreateAlways,
       error::PathNotFound},
      {folder.path("sub"), kAccessRead, FileDisposition::OpenExisting, error::AccessDenied},
      {"", kAccessRead, FileDisposition::OpenExisting, error::PathNotFound},
  };
  for (const auto& c : cases) {
    std::unique_ptr<File> file;
    EXPECT_EQ(files.open(c.path, {c.access, kShareRead, c.disposition}, file), c.code) << c.path;
  }
  std::string temporary;
  // A temporary file asked for in a folder that does not exist answers `error::Directory`.
  EXPECT_EQ(files.createTemporaryFile(folder.path("nofolder"), "FSF", &temporary),
            error::Directory);
  // `remove` of a folder fails with `AccessDenied` instead of deleting it.
  EXPECT_EQ(files.remove(folder.path("sub")), error::AccessDenied);
}

TEST(Win32Files, SizesAndOffsetsBeyondFourGigabytes) {
  TemporaryFolder folder;
  win32::Win32Files files;
  std::unique_ptr<File> file;
  ASSERT_EQ(files.open(folder.path("big"),
                       {kAccessReadWrite, kShareNone, FileDisposition::CreateNew}, file),
            error::Success);
  // 5 << 30 is 5368709120, past what 32 bits hold, so a seek, write or size carried in 32 bits
  // would land elsewhere.
  const std::int64_t beyond = 5LL << 30;
  std::uint64_t position = 0;
  ASSERT_EQ(file->seek(beyond, SeekOrigin::Begin, &position), error::Success);
  EXPECT_EQ(position, static_cast<std::uint64_t>(beyond));
  ASSERT_EQ(file->write("z", 1), error::Success);
  std::uint64_t size = 0;
  ASSERT_EQ(file->size(&size), error::Success);
  // The one byte written at 5368709120 makes the size 5368709121.
  EXPECT_EQ(size, static_cast<std::uint64_t>(beyond) + 1);
  // One byte back from the end is the byte just written.
  ASSERT_EQ(file->seek(-1, SeekOrigin::End, &position), error::Success);
  char c = 0;
  std::uint32_t got = 0;
  ASSERT_EQ(file->read(&c, 1, &got), error::Success);
  EXPECT_EQ(c, 'z');
}

TEST(Win32Files, PathsAreUtf8AndAnsiTextStillFindsItsFile) {
  TemporaryFolder folder;
  win32::Win32Files files;
  const std::string utf8 = folder.path().string() + "\\caf\xC3\xA9.pmf";
  std::unique_ptr<File> file;
  ASSERT_EQ(files.open(utf8, {kAccessWrite, kShareRead, FileDisposition::CreateNew}, file),
            error::Success);
  ASSERT_EQ(file->write("x", 1), error::Success);
  file.reset();
  const std::wstring wide = folder.path().wstring() + L"\\caf\u00e9.pmf";
  // Finding the file through the wide API shows the UTF-8 name was converted, not passed on as
  // ANSI bytes.
  EXPECT_NE(::GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
  // Text that is not UTF-8 is the ANSI code page's.
  if (::GetACP() == 1252) {
    // Under code page 1252, the single-byte spelling of the same name must open the file just
    // created.
    EXPECT_EQ(files.open(folder.path().string() + "\\caf\xE9.pmf",
                         {kAccessRead, kShareRead, FileDisposition::OpenExisting}, file),
              error::Success);
    file.reset();
  }
  EXPECT_EQ(files.remove(utf8), error::Success);
}

// The child reads GetCommandLineA: the very text it was started with arrives,
// and splitting it by the Windows rules gives the arguments back.
TEST(Win32Processes, TheChildGetsTheCommandLineAsWritten) {
  TemporaryFolder folder;
  win32::Win32Processes processes;
  // The arguments need quoting for spaces, an empty value, embedded quotes, a trailing backslash
  // and a tab.
  const std::vector<std::string> arguments = {"-file", "C:\\a document.pmf", "", "say \"hi\"",
                                              "back\\slash\\", "tab\there"};
  // The two spaces after the program make the exact comparison below fail if the line were rebuilt
  // from the split arguments rather than passed as written.
  std::string line = quoteCommandLineArgument(SHOW_COMMAND_LINE) + "  " +
                     quoteCommandLineArgument(folder.path("line"));
  for (const std::string& argument : arguments) line += " " + quoteCommandLineArgument(argument);
  std::unique_ptr<Process> process;
  ASSERT_EQ(processes.start(line, process), error::Success);
  // The wait is bounded at 600000 ms so a child that never ends fails the test instead of hanging
  // it.
  ASSERT_TRUE(process->waitForEnd(600000));
  EXPECT_EQ(process->exitCode(), 0u);
  const std::optional<std::string> seen = readFile(folder.path("line"));
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, line);
  std::vector<std::string> expected = {SHOW_COMMAND_LINE, folder.path("line")};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(splitCommandLine(*seen), expected);
}

TEST(Win32Processes, MissingProgramsAndAHandleThatGoesFirst) {
  TemporaryFolder folder;
  win32::Win32Processes processes;
  std::unique_ptr<Process> process;
  // An unknown bare name, a quoted path to a missing file and an empty line all answer
  // `FileNotFound`.
  EXPECT_EQ(processes.start("vardo-no-such-program-anywhere x", process), error::FileNotFound);
  EXPECT_EQ(processes.start("\"" + folder.path("nothing.exe") + "\"", process),
            error::FileNotFound);
  EXPECT_EQ(processes.start("", process), error::FileNotFound);

  // Closing our handle does not end the child: it still writes its file.
  {
    // `child` is destroyed at the end of this block, before the stop file exists.
    std::unique_ptr<Process> child;
    ASSERT_EQ(processes.start(std::string("\"") + CONTRACT_CHILD + "\" wait \"" +
                                  folder.path("stop") + "\"",
                              child),
              error::Success);
  }
  writeFile(folder.path("stop"), "5");
  // The child has the file open only for moments; once it has gone, the
  // folder can go too, which the temporary folder checks at its end.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

TEST(Win32Libraries, LoaderFailuresCarryTheSystemsCodes) {
  TemporaryFolder folder;
  writeFile(folder.path("text.dll"), "not a library at all, only text\n");
  win32::Win32Libraries libraries;
  const struct {
    std::string path;
    ErrorCode code;
  } cases[] = {
      {CONTRACT_MODULE, error::Success},
      {"kernel32.dll", error::Success},  // no folder: searched the system's way
      {folder.path("missing.dll"), error::ModNotFound},
      {"vardo-no-such-library.dll", error::ModNotFound},
      {folder.path("text.dll"), error::BadExeFormat},
      {"", error::ModNotFound},
  };
  for (const auto& c : cases) {
    std::unique_ptr<Library> library;
    // The cases show the loader's own codes: a missing file or unknown name gives `ModNotFound`, a
    // text file gives `BadExeFormat`, and the empty path gives `ModNotFound`.
    EXPECT_EQ(libraries.load(c.path, library), c.code) << c.path;
  }
}

TEST(Win32Environment, ModuleAndProgramPathsAndTheMachine) {
  win32::Win32Libraries libraries;
  win32::Win32Environment environment;
  std::unique_ptr<Library> library;
  ASSERT_EQ(libraries.load(CONTRACT_MODULE, library), error::Success);
  // An address inside the loaded library maps to that library's file; both sides are folded
  // because the spelling of the path may differ.
  EXPECT_EQ(folded(environment.modulePath(library->symbol("ContractAnswer"))),
            folded(fullPath(CONTRACT_MODULE)));
  const std::string program = environment.executablePath();
  EXPECT_NE(folded(program).find("platform_contract_test.exe"), std::string::npos) << program;
  // `folded` lies in the test program itself, so its module path must equal `executablePath`
  // exactly, without folding.
  EXPECT_EQ(environment.modulePath(reinterpret_cast<const void*>(&folded)), program);
  EXPECT_FALSE(environment.computerName().empty());
  const std::string temporary = environment.temporaryFolder();
  ASSERT_FALSE(temporary.empty());
  EXPECT_EQ(temporary.back(), '\\');
  // The last error is the thread's own, shared with the system's calls.
  environment.setLastError(error::SharingViolation);
  EXPECT_EQ(::GetLastError(), error::SharingViolation);
  ::SetLastError(error::ModNotFound);
  EXPECT_EQ(environment.lastError(), error::ModNotFound);
  // An unset variable gives `nullopt`, but a variable set to "" gives an empty string; passing
  // `nullptr` afterwards removes it again.
  EXPECT_EQ(environment.variable("VARDO_CONTRACT_NEVER_SET"), std::nullopt);
  ::SetEnvironmentVariableA("VARDO_CONTRACT_EMPTY", "");
  EXPECT_EQ(environment.variable("VARDO_CONTRACT_EMPTY"), std::optional<std::string>(""));
  ::SetEnvironmentVariableA("VARDO_CONTRACT_EMPTY", nullptr);
}

TEST(Win32SystemMessages, InternetCodesReadFromWinInetAndOthersFromTheSystem) {
  win32::Win32SystemMessages messages;
  for (const ErrorCode code : {error::InternetCannotConnect, error::InternetTimeout,
                               error::FileNotFound, hresult::Fail}) {
    // Each code must yield some text, and any trailing newline from the system's message must have
    // been trimmed.
    const std::optional<std::string> text = messages.message(code);
    ASSERT_TRUE(text) << code;
    EXPECT_FALSE(text->empty()) << code;
    EXPECT_NE(text->back(), '\n') << code;
  }
}

TEST(Win32CodePages, EveryWindowsPageRoundTrips) {
  win32::Win32CodePages pages;
  const struct {
    std::uint32_t page;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {874, "\xA1\x80", u"\u0E01\u20AC"},
      {932, "\x82\xA0\x93\xFA", u"\u3042\u65E5"},
      {936, "\xC4\xE3\xBA\xC3", u"\u4F60\u597D"},
      {949, "\xC7\xD1", u"\uD55C"},
      {950, "\xA4\xA4", u"\u4E2D"},
      {1250, "\x8A\xE8", u"\u0160\u010D"},
      {1251, "\xC0\xFF", u"\u0410\u044F"},
      {1252, "\x80\xE9", u"\u20AC\u00E9"},
      {1253, "\xC1\xF9", u"\u0391\u03C9"},
      {1254, "\xD0\xFE", u"\u011E\u015F"},
      {1255, "\xE0\xFA", u"\u05D0\u05EA"},
      {1256, "\xC7\xED", u"\u0627\u064A"},
      {1257, "\xC0\xFE", u"\u0104\u017E"},
      {1258, "\xC3\xFE", u"\u0102\u20AB"},
      {437, "\x82\xB0", u"\u00E9\u2591"},
      {850, "\x82\xD0", u"\u00E9\u00F0"},
      {cp::Utf8, "\xE2\x82\xAC", u"\u20AC"},
  };
  // Each page must decode its bytes to the text, then encode that text back to the same bytes
  // without the default character.
  for (const auto& c : cases) {
    EXPECT_TRUE(pages.isSupported(c.page)) << c.page;
    std::u16string wide;
    EXPECT_EQ(pages.toUtf16(c.page, c.bytes, &wide), error::Success) << c.page;
    EXPECT_EQ(wide, c.text) << c.page;
    std::string narrow;
    bool usedDefault = true;
    EXPECT_EQ(pages.fromUtf16(c.page, c.text, &narrow, &usedDefault), error::Success) << c.page;
    EXPECT_EQ(narrow, c.bytes) << c.page;
    EXPECT_FALSE(usedDefault) << c.page;
    // A character the page lacks becomes one '?', never a look-alike.
    EXPECT_EQ(pages.fromUtf16(c.page, u"x\U0001F600\u0100y", &narrow, &usedDefault),
              error::Success);
    if (c.page != cp::Utf8 && c.page != 1250 && c.page != 1257) {
      EXPECT_EQ(narrow, "x??y") << c.page;
      EXPECT_TRUE(usedDefault) << c.page;
    }
  }
}

// The components are only reached from inside the apartment: outside it the
// system answers that COM is not initialised, which must not be mistaken for
// a missing component; inside it that answer never comes. A thread of its own
// keeps the test runner's thread out of the apartment.
TEST(Win32XmlComponents, TheComponentsAreReachedOnlyInsideTheApartment) {
  constexpr ErrorCode kNotInitialised = 0x800401F0u;  // CO_E_NOTINITIALIZED
  ErrorCode outside = 0;
  ErrorCode inside = 0;
  ErrorCode entered = 0;
  ErrorCode afterLeaving = 0;
  // All four calls run on this new thread, so the apartment entered and left here is this thread's
  // alone.
  std::thread([&] {
    win32::Win32XmlComponents components;
    std::unique_ptr<XmlSaxReader> reader;
    outside = components.createSaxReader(reader);
    {
      std::unique_ptr<ComApartment> apartment;
      entered = components.enterApartment(apartment);
      std::unique_ptr<XmlDomDocument> document;
      inside = components.createDomDocument(document);
    }
    // The apartment has been destroyed by now, so the thread is outside it again.
    afterLeaving = components.createSaxReader(reader);
  }).join();
  EXPECT_EQ(outside, kNotInitialised);
  EXPECT_EQ(entered, error::Success);
  // Only the not-initialised answer is ruled out; whether the document is created is not checked
  // here.
  EXPECT_NE(inside, kNotInitialised);
  EXPECT_EQ(afterLeaving, kNotInitialised);
}

}  // namespace
}  // namespace platform::contract
