// The POSIX backends against the real operating system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "contract_support.h"
#include "platform/command_line.h"
#include "posix_ports.h"

namespace platform::contract {
namespace {

using namespace std::string_literals;

// Waits for a file a child writes; the children here finish in moments, and
// the bound only keeps a broken test from hanging.
std::optional<std::string> awaitFile(const std::string& path) {
  // 6000 tries of 10 ms bound the wait at about a minute. An empty file counts as not yet written.
  for (int i = 0; i < 6000; ++i) {
    if (auto content = readFile(path); content && !content->empty()) return content;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

TEST(PosixFiles, ErrnoBecomesTheWindowsCode) {
  TemporaryFolder folder;
  posix::PosixFiles files;
  writeFile(folder.path("locked"), "x");
  ::chmod(folder.path("locked").c_str(), 0444);
  // A directory opened as a file must give AccessDenied, as on Windows.
  std::filesystem::create_directory(folder.path("sub"));
  // Root ignores the read-only mode, so the locked case expects Success there.
  const bool root = ::geteuid() == 0;

  // A missing parent folder gives PathNotFound, both when opening and when creating, and so does
  // an empty path. A 300-character name, far past the file system's limit for a name, gives
  // FilenameExcedRange.
  const struct {
    std::string path;
    std::uint32_t access;
    FileDisposition disposition;
    ErrorCode code;
  } cases[] = {
      {folder.path("missing"), kAccessRead, FileDisposition::OpenExisting, error::FileNotFound},
      {folder.path("nofolder/x"), kAccessRead, FileDisposition::OpenExisting, error::PathNotFound},
      {folder.path("nofolder/x"), kAccessWrite, FileDisposition::CreateAlways,
       error::PathNotFound},
      {folder.path("sub"), kAccessRead, FileDisposition::OpenExisting, error::AccessDenied},
      {folder.path("locked"), kAccessWrite, FileDisposition::OpenExisting,
       root ? error::Success : error::AccessDenied},
      {"", kAccessRead, FileDisposition::OpenExisting, error::PathNotFound},
      {folder.path(std::string(300, 'n')), kAccessRead, FileDisposition::OpenExisting,
       error::FilenameExcedRange},
  };
  for (const auto& c : cases) {
    std::unique_ptr<File> file;
    // Every case shares with readers only; just the access and the disposition vary.
    EXPECT_EQ(files.open(c.path, {c.access, kShareRead, c.disposition}, file), c.code) << c.path;
  }
  std::string temporary;
  // A temporary file in a missing folder fails with PathNotFound; the folder is not created.
  EXPECT_EQ(files.createTemporaryFile(folder.path("nofolder"), "FSF", &temporary),
            error::PathNotFound);
  // Removing a directory through the file call gives AccessDenied, and a path under a missing
  // folder gives PathNotFound.
  EXPECT_EQ(files.remove(folder.path("sub")), error::AccessDenied);
  EXPECT_EQ(files.remove(folder.path("nofolder/x")), error::PathNotFound);
}

TEST(PosixFiles, SizesAndOffsetsBeyondFourGigabytes) {
  TemporaryFolder folder;
  posix::PosixFiles files;
  std::unique_ptr<File> file;
  ASSERT_EQ(files.open(folder.path("big"),
                       {kAccessReadWrite, kShareNone, FileDisposition::CreateNew}, file),
            error::Success);
  // 5 × 2^30 = 5368709120, which is past what a 32-bit offset holds. The one-byte write there
  // makes the size far + 1 = 5368709121.
  const std::int64_t far = 5LL << 30;
  std::uint64_t position = 0;
  ASSERT_EQ(file->seek(far, SeekOrigin::Begin, &position), error::Success);
  EXPECT_EQ(position, static_cast<std::uint64_t>(far));
  ASSERT_EQ(file->write("z", 1), error::Success);
  std::uint64_t size = 0;
  ASSERT_EQ(file->size(&size), error::Success);
  EXPECT_EQ(size, static_cast<std::uint64_t>(far) + 1);
  // Seeking -1 from the end lands on the last byte, the 'z' just written.
  ASSERT_EQ(file->seek(-1, SeekOrigin::End, &position), error::Success);
  char c = 0;
  std::uint32_t got = 0;
  ASSERT_EQ(file->read(&c, 1, &got), error::Success);
  EXPECT_EQ(c, 'z');
}

TEST(PosixFiles, ReplaceKeepsThePermissionBitsOfTheReplacedFile) {
  TemporaryFolder folder;
  posix::PosixFiles files;
  writeFile(folder.path("doc"), "old");
  ::chmod(folder.path("doc").c_str(), 0640);
  std::string temporary;
  // The temporary file is made in the same folder as the file it will replace.
  ASSERT_EQ(files.createTemporaryFile(folder.path().string(), "FSF", &temporary), error::Success);
  writeFile(temporary, "new");
  ::chmod(temporary.c_str(), 0600);
  // After replace, the target must keep its own 0640 mode, not the temporary's 0600, while taking
  // the new content.
  ASSERT_EQ(files.replace(temporary, folder.path("doc")), error::Success);
  struct stat info;
  ASSERT_EQ(::stat(folder.path("doc").c_str(), &info), 0);
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(readFile(folder.path("doc")), "new");
}

TEST(PosixFiles, SharingHoldsBetweenProcesses) {
  TemporaryFolder folder;
  posix::PosixFiles files;
  writeFile(folder.path("doc"), "x");
  std::unique_ptr<File> held;
  // The parent holds write access and shares only reading.
  ASSERT_EQ(files.open(folder.path("doc"),
                       {kAccessWrite, kShareRead, FileDisposition::OpenExisting}, held),
            error::Success);
  // The second open happens in a forked process, so the sharing rule must hold across processes,
  // not only within one PosixFiles.
  const pid_t child = ::fork();
  if (child == 0) {
    posix::PosixFiles inChild;
    std::unique_ptr<File> second;
    // Write access conflicts with the parent's read-only sharing and must give SharingViolation.
    // Read access is allowed, as long as it shares writing with the parent that writes.
    const ErrorCode denied = inChild.open(
        folder.path("doc"), {kAccessWrite, kShareRead | kShareWrite, FileDisposition::OpenExisting},
        second);
    const ErrorCode allowed = inChild.open(
        folder.path("doc"), {kAccessRead, kShareRead | kShareWrite, FileDisposition::OpenExisting},
        second);
    ::_exit(denied == error::SharingViolation && allowed == error::Success ? 0 : 1);
  }
  int status = 0;
  // The child's verdict comes back only as exit status 0 or 1, since expectations checked in the
  // child stay in its own memory.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PosixProcesses, ArgumentsArriveAsTheWindowsRulesSplitThem) {
  TemporaryFolder folder;
  posix::PosixProcesses processes;
  const std::vector<std::string> arguments = {"a b",         "",  "q\"uote", "back\\", "it's",
                                              "caf\xC3\xA9", "\t"};
  // sh prints each argument followed by '|' into out, so an empty argument shows as two bars in a
  // row. The trailing sh fills $0, so $@ holds only the quoted arguments.
  std::string line = "sh -c \"printf '%s|' \\\"$@\\\" > " + folder.path("out") + "\" sh";
  // Each argument is quoted by the Windows rules; start must split the line back into the same
  // words.
  for (const std::string& argument : arguments) line += " " + quoteCommandLineArgument(argument);
  std::unique_ptr<Process> process;
  ASSERT_EQ(processes.start(line, process), error::Success);
  ASSERT_TRUE(process->waitForEnd(600000));
  EXPECT_EQ(process->exitCode(), 0u);
  EXPECT_EQ(readFile(folder.path("out")), "a b||q\"uote|back\\|it's|caf\xC3\xA9|\t|");
}

TEST(PosixProcesses, MissingProgramsAndSignalsAndInheritance) {
  TemporaryFolder folder;
  posix::PosixProcesses processes;
  std::unique_ptr<Process> process;
  // A program not on the search path, a path that does not exist and an empty line all give
  // FileNotFound.
  EXPECT_EQ(processes.start("vardo-no-such-program-anywhere x", process), error::FileNotFound);
  EXPECT_EQ(processes.start(folder.path("nothing"), process), error::FileNotFound);
  EXPECT_EQ(processes.start("", process), error::FileNotFound);

  // A descriptor of ours that is not marked close-on-exec still stays here.
  const int leaky = ::open(folder.path("leak").c_str(), O_CREAT | O_WRONLY, 0600);
  // Descriptors 0 to 2 are the standard streams, so a new one is at least 3.
  ASSERT_GE(leaky, 3);
  // The child exits 3 if it can see the descriptor in /proc/self/fd. Otherwise it kills itself
  // with SIGTERM, so only a death by that signal counts as a pass.
  const std::string check = "sh -c \"if [ -e /proc/self/fd/" + std::to_string(leaky) +
                            " ]; then exit 3; fi; kill -TERM $$\"";
  ASSERT_EQ(processes.start(check, process), error::Success);
  ASSERT_TRUE(process->waitForEnd(600000));
  ::close(leaky);
  // A death by signal is reported as 128 plus the signal number, here 15 for SIGTERM.
  EXPECT_EQ(process->exitCode(), 128u + 15u);  // ended by the signal, so nothing leaked
}

TEST(PosixProcesses, ClosingTheHandleLeavesTheChildRunning) {
  TemporaryFolder folder;
  posix::PosixProcesses processes;
  {
    // The Process is destroyed at the closing brace while the child is still waiting for the go
    // file.
    std::unique_ptr<Process> process;
    const std::string line = "sh -c \"while [ ! -e '" + folder.path("go") +
                             "' ]; do sleep 0.01; done; echo done > '" + folder.path("out") + "'\"";
    ASSERT_EQ(processes.start(line, process), error::Success);
  }
  // The go file appears only after the handle is gone. If destroying it had killed the child, out
  // would never appear; if it had waited for the child, the test would never get here.
  writeFile(folder.path("go"), "1");
  EXPECT_EQ(awaitFile(folder.path("out")), "done\n");
}

TEST(PosixLibraries, LoaderFailuresMapOntoWindowsCodes) {
  TemporaryFolder folder;
  writeFile(folder.path("text.so"), "not a library at all, only text\n");
  posix::PosixLibraries libraries;
  // A name without a folder is found through the loader's search. A text file gives BadExeFormat,
  // and CONTRACT_UNRESOLVED must fail to load with ProcNotFound.
  const struct {
    std::string path;
    ErrorCode code;
  } cases[] = {
      {CONTRACT_MODULE, error::Success},
      {"libm.so.6", error::Success},  // no folder: searched as the loader does
      {folder.path("missing.so"), error::ModNotFound},
      {"vardo-no-such-library.so", error::ModNotFound},
      {folder.path("text.so"), error::BadExeFormat},
      {CONTRACT_UNRESOLVED, error::ProcNotFound},
      {"", error::ModNotFound},
  };
  for (const auto& c : cases) {
    std::unique_ptr<Library> library;
    EXPECT_EQ(libraries.load(c.path, library), c.code) << c.path;
  }
}

TEST(PosixEnvironment, ModuleAndProgramPaths) {
  posix::PosixLibraries libraries;
  posix::PosixEnvironment environment;
  std::unique_ptr<Library> library;
  ASSERT_EQ(libraries.load(CONTRACT_MODULE, library), error::Success);
  // canonical resolves symbolic links and relative parts, the form modulePath is expected to
  // return.
  const std::string module = std::filesystem::canonical(CONTRACT_MODULE).string();
  EXPECT_EQ(environment.modulePath(library->symbol("ContractAnswer")), module);
  // The executable path must equal what /proc/self/exe links to.
  EXPECT_EQ(environment.executablePath(), std::filesystem::read_symlink("/proc/self/exe").string());
  // An address inside this test program maps to the executable itself.
  EXPECT_EQ(environment.modulePath(reinterpret_cast<const void*>(&awaitFile)),
            environment.executablePath());
}

// The command line travels: Windows rules to the child's argv, argv joined by
// the Environment port, and the uploader's token reader back to the words.
TEST(PosixEnvironment, CommandLineRoundTripsThroughARealChild) {
  TemporaryFolder folder;
  posix::PosixProcesses processes;
  const std::vector<std::string> arguments = {
      "-file", "/tmp/a document.pmf", "",          "say \"hi\"",  "it's",
      "\"'\"", "back\\slash\\",       "tab\there", "caf\xC3\xA9", "-server"};
  // SHOW_COMMAND_LINE gets the output file and every argument, each quoted by the Windows rules,
  // and writes what it received into that file.
  std::string line = quoteCommandLineArgument(SHOW_COMMAND_LINE) + " " +
                     quoteCommandLineArgument(folder.path("line"));
  for (const std::string& argument : arguments) line += " " + quoteCommandLineArgument(argument);
  std::unique_ptr<Process> process;
  ASSERT_EQ(processes.start(line, process), error::Success);
  ASSERT_TRUE(process->waitForEnd(600000));
  ASSERT_EQ(process->exitCode(), 0u);
  std::vector<std::string> expected = {SHOW_COMMAND_LINE, folder.path("line")};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  // The file must equal joinTokens of the program, the output path and every argument. So quoting,
  // splitting and joining must lose nothing, even for empty, quoted, backslash-ended and
  // tab-holding words.
  EXPECT_EQ(readFile(folder.path("line")), joinTokens(expected));
}

TEST(PosixCodePages, EveryWindowsPageRoundTrips) {
  // The pages are built with UTF-8 as the ANSI page; every case names its page explicitly, so that
  // choice does not affect them.
  posix::PosixCodePages pages(cp::Utf8);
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
  // Each page must convert its sample characters both ways without using the default character.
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
    // A character the page lacks becomes one '?'.
    EXPECT_EQ(pages.fromUtf16(c.page, u"x\U0001F600y", &narrow, &usedDefault), error::Success);
    // UTF-8 can encode the supplementary character, so only the other pages are expected to give
    // x?y.
    if (c.page != cp::Utf8) {
      EXPECT_EQ(narrow, "x?y") << c.page;
      EXPECT_TRUE(usedDefault) << c.page;
    }
  }
  std::u16string wide;
  // A lead byte with no trail byte at the end of the input decodes to U+FFFD instead of failing.
  EXPECT_EQ(pages.toUtf16(932, "a\x82", &wide), error::Success);  // a lead byte cut off
  EXPECT_EQ(wide, u"a\uFFFD");
}

TEST(PosixCodePages, TheAnsiPageComesFromTheLocaleCharacterSet) {
  const struct {
    const char* charset;
    std::optional<std::uint32_t> page;
  } cases[] = {
      {"UTF-8", cp::Utf8}, {"utf8", cp::Utf8},         {"ISO-8859-1", 28591},
      {"CP1251", 1251},   {"windows-1252", 1252},    {"EUC-KR", 949},
      {"SHIFT_JIS", 932}, {"ANSI_X3.4-1968", 20127}, {"klingon", std::nullopt},
  };
  // Different spellings of a set, such as "UTF-8" and "utf8", give the same page, and an unknown
  // name gives nullopt.
  for (const auto& c : cases) EXPECT_EQ(posix::codePageForCharset(c.charset), c.page) << c.charset;
  // A page passed to the constructor is the ANSI page reported back.
  EXPECT_EQ(posix::PosixCodePages(1251).ansiCodePage(), 1251u);
}

TEST(PosixRegistry, TheDefaultBrowserAnswersWhenNoFileDefinesHtm) {
  TemporaryFolder folder;
  int asked = 0;
  // The lambda counts its calls, so the test can check how often the browser source is asked.
  const auto browser = [&asked]() -> std::optional<std::string> {
    ++asked;
    return "/usr/bin/browser --new-window \"%1\"";
  };
  const auto command = [](Registry& registry) {
    std::unique_ptr<RegistryKey> key;
    char data[256];
    std::uint32_t size = sizeof data, type = 0;
    if (registry.openKey(RegistryRoot::ClassesRoot, "htmlfile\\shell\\open\\command", key) != 0 ||
        key->queryValue("", &type, data, &size) != 0) {
      return std::string("<none>");
    }
    return std::string(data, size);
  };

  // With no file, the .htm association and its command come from the browser source; the third
  // argument is null.
  posix::PosixRegistry noFile("", browser, nullptr);
  EXPECT_EQ(command(noFile), "/usr/bin/browser --new-window \"%1\"\0"s);
  std::unique_ptr<RegistryKey> key;
  EXPECT_EQ(noFile.openKey(RegistryRoot::ClassesRoot, ".htm", key), error::Success);
  EXPECT_EQ(asked, 1);  // asked once, whatever is opened after

  writeFile(folder.path("own.reg"),
            "REGEDIT4\n[HKEY_CLASSES_ROOT\\.htm]\n@=\"htmlfile\"\n"
            "[HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command]\n@=\"mine \\\"%1\\\"\"\n");
  // When the file defines .htm, the file's command wins and the browser is not asked again; asked
  // is shared by both registries and stays 1.
  posix::PosixRegistry withFile(folder.path("own.reg"), browser, nullptr);
  EXPECT_EQ(command(withFile), "mine \"%1\"\0"s);
  EXPECT_EQ(asked, 1);
  // The registry refuses writes: creating a key and setting a value both give AccessDenied.
  EXPECT_EQ(withFile.createKey(RegistryRoot::LocalMachine, "SYSTEM\\x", key), error::AccessDenied);
  ASSERT_EQ(withFile.openKey(RegistryRoot::ClassesRoot, ".htm", key), error::Success);
  EXPECT_EQ(key->setValue("", reg::Sz, "x", 2), error::AccessDenied);
}

TEST(PosixRegistry, DesktopExecLinesBecomeCommandLines) {
  const struct {
    const char* exec;
    const char* command;
  } cases[] = {
      {"firefox-esr %u", "firefox-esr \"%1\""},
      {"/usr/bin/chromium %U", "/usr/bin/chromium \"%1\""},
      {"browser --new-window %u --class=%c", "browser --new-window \"%1\" --class="},
      {"browser", "browser \"%1\""},
      {"\"/opt/my browser/run\" --url=%u", "\"/opt/my browser/run\" \"%1\""},
      {"run %i %u 100%%", "run \"%1\" 100%"},
      {"sh -c \"exec b \\\"\\$1\\\"\" sh %u", "sh -c \"exec b \\\"$1\\\"\" sh \"%1\""},
  };
  // %u and %U become a quoted "%1", and a line with no field code gets one appended. An argument
  // holding %u is replaced whole, %c and %i are dropped, %% becomes %, a quoted program path stays
  // quoted and an escaped dollar loses its backslash.
  for (const auto& c : cases) EXPECT_EQ(posix::commandFromDesktopExec(c.exec), c.command) << c.exec;
}

TEST(PosixRegistry, TheFileComesFromTheEnvironmentFirst) {
  TemporaryFolder folder;
  const char* saved = std::getenv("VARDO_REGISTRY");
  // The previous value is kept and later restored, or the variable unset, so later tests see the
  // environment unchanged. EXPECT does not return, so the restore always runs.
  const std::string previous = saved != nullptr ? saved : "";
  ::setenv("VARDO_REGISTRY", folder.path("chosen.reg").c_str(), 1);
  // defaultRegistryFile must return the path named by VARDO_REGISTRY when it is set.
  EXPECT_EQ(posix::defaultRegistryFile(), folder.path("chosen.reg"));
  if (saved != nullptr) {
    ::setenv("VARDO_REGISTRY", previous.c_str(), 1);
  } else {
    ::unsetenv("VARDO_REGISTRY");
  }
}

TEST(PosixDesktopAndDebugOutput, WriteOneLineEach) {
  // tmpfile gives an anonymous stream that both writers share; it is read back after rewind.
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  posix::PosixDesktop desktop("", stream);
  // A message box becomes one line: the title, a colon, then the text with its newline turned into
  // a space.
  EXPECT_EQ(desktop.messageBox("Upload failed.\nDetail", "Dravik", mb::Ok | mb::IconWarning), answer::Ok);
  posix::PosixDebugOutput debug(stream);
  // A line without a newline gets one, and a line already ending in one is not doubled.
  debug.write("FileUploadWS: retry");
  debug.write("second\n");
  // A null stream drops writes without failing.
  posix::PosixDebugOutput silent(nullptr);
  silent.write("dropped");
  std::rewind(stream);
  char buffer[256] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer, stream);
  std::fclose(stream);
  EXPECT_EQ(std::string(buffer, n), "Dravik: Upload failed. Detail\nFileUploadWS: retry\nsecond\n");

  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // With neither an X nor a Wayland display, findZenity must return an empty string.
  if (display == nullptr && wayland == nullptr) {
    EXPECT_EQ(posix::findZenity(), "");
  }
}

}  // namespace
}  // namespace platform::contract
