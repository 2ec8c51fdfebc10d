// The other ports: each fake and the native backend meet the same expectations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "contract_support.h"
#include "native_subjects.h"
#include "platform/testing/fake_system.h"

namespace platform::contract {
namespace {

using namespace std::string_literals;

// Each suite below runs once per implementation of its port.
template <typename Subject>
class SubjectTest : public ::testing::Test {
 protected:
  // Google Test builds a new fixture for every test, so each test gets a fresh subject.
  Subject subject;
};

// ---- Registry

const char kRegText[] =
    "REGEDIT4\n"
    "[HKEY_CLASSES_ROOT\\.htm]\n@=\"htmlfile\"\n"
    "[HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command]\n@=hex(2):25,42,25,20,22,25,31,22,00\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion]\n"
    "\"CommonFilesDir\"=\"/usr/lib/vardo\"\n\"Flags\"=dword:00000102\n";

// The fake is loaded from the same REGEDIT4 text the native subject receives, so both answer the
// cases from identical data. A failed load is recorded, but the test still runs.
struct FakeRegistrySubject {
  testing::FakeRegistry registry;
  FakeRegistrySubject() { EXPECT_EQ(registry.loadRegText(kRegText), error::Success); }
};

// Hands the shared text to NativeRegistrySubject's constructor.
struct NativeRegistryWithText : NativeRegistrySubject {
  NativeRegistryWithText() : NativeRegistrySubject(kRegText) {}
};

template <typename Subject>
class RegistryContract : public SubjectTest<Subject> {};
using RegistrySubjects = ::testing::Types<FakeRegistrySubject, NativeRegistryWithText>;
// Every TYPED_TEST of this suite runs once for each listed subject.
TYPED_TEST_SUITE(RegistryContract, RegistrySubjects);

TYPED_TEST(RegistryContract, KeysAndValuesReadAsOnWindows) {
  Registry& registry = this->subject.registry;
  // Each case names a root, key and value, then the expected code, type and bytes. String data
  // includes its terminating NUL, which the s suffix keeps inside the std::string. Keys and value
  // names are spelled in other cases than the text, so lookups must ignore case.
  const struct {
    RegistryRoot root;
    const char* key;
    const char* name;
    ErrorCode code;
    std::uint32_t type;
    std::string data;
  } cases[] = {
      {RegistryRoot::ClassesRoot, ".htm", "", error::Success, reg::Sz, "htmlfile\0"s},
      {RegistryRoot::ClassesRoot, "HTMLFILE\\shell\\OPEN\\command", "", error::Success,
       reg::ExpandSz, "%B% \"%1\"\0"s},
      {RegistryRoot::LocalMachine, "software\\microsoft\\windows\\currentversion", "commonfilesdir",
       error::Success, reg::Sz, "/usr/lib/vardo\0"s},
      {RegistryRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion", "Flags",
       error::Success, reg::Dword, "\x02\x01\0\0"s},
      {RegistryRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion", "Missing",
       error::FileNotFound, 0, ""},
      {RegistryRoot::ClassesRoot, ".pdf", "", error::FileNotFound, 0, ""},
      {RegistryRoot::CurrentUser, "Software", "", error::FileNotFound, 0, ""},
  };
  // When the open or the query fails, only the code is compared; type and data are skipped.
  for (const auto& c : cases) {
    std::unique_ptr<RegistryKey> key;
    ErrorCode code = registry.openKey(c.root, c.key, key);
    std::uint32_t type = 0;
    char data[64];
    // size goes in as the buffer's capacity and comes back as the number of bytes written, so the
    // data is built from size rather than from its first NUL.
    std::uint32_t size = sizeof data;
    if (code == error::Success) code = key->queryValue(c.name, &type, data, &size);
    EXPECT_EQ(code, c.code) << c.key << "!" << c.name;
    if (code != error::Success) continue;
    // Flags, stored as dword:00000102, must read back as four bytes with the low byte first.
    EXPECT_EQ(type, c.type) << c.key << "!" << c.name;
    EXPECT_EQ(std::string(data, size), c.data) << c.key << "!" << c.name;
  }

  // Opening step by step reaches the same value, and a short buffer is told
  // the size it needs.
  std::unique_ptr<RegistryKey> root, type, shell;
  // An empty key name opens the root itself, and a subkey path may cross several
  // backslash-separated levels.
  ASSERT_EQ(registry.openKey(RegistryRoot::ClassesRoot, "", root), error::Success);
  ASSERT_EQ(root->openSubKey("htmlfile", type), error::Success);
  ASSERT_EQ(type->openSubKey("shell\\open\\command", shell), error::Success);
  char small[4];
  std::uint32_t size = sizeof small;
  // The command value is the 8 characters of %B% "%1" plus its NUL, 9 bytes in all. A 4-byte
  // buffer gets MoreData with size raised to the 9 it needs, and a null type pointer is accepted.
  EXPECT_EQ(shell->queryValue("", nullptr, small, &size), error::MoreData);
  EXPECT_EQ(size, 9u);
}

// ---- Processes

struct RecordedProcessesSubject {
  // The fake clock is passed to RecordedProcesses, which is built after it because members are
  // constructed in declaration order.
  testing::FakeClock clock;
  testing::RecordedProcesses processes{&clock};
  // The recorded fake accepts any command, so any name serves here.
  std::string waitingCommand() { return "waiter"; }
  // Marks the most recently started process as ended with the given code, in place of a child
  // finishing.
  void end(std::uint32_t code) {
    processes.last().exitCode = code;
    processes.last().ended = true;
  }
};

template <typename Subject>
class ProcessesContract : public SubjectTest<Subject> {};
using ProcessesSubjects = ::testing::Types<RecordedProcessesSubject, NativeProcessesSubject>;
TYPED_TEST_SUITE(ProcessesContract, ProcessesSubjects);

TYPED_TEST(ProcessesContract, RunsUntilItEndsAndThenTellsItsExitCode) {
  std::unique_ptr<Process> process;
  ASSERT_EQ(this->subject.processes.start(this->subject.waitingCommand(), process), error::Success);
  EXPECT_FALSE(process->hasEnded());
  // Until the process ends, exitCode is -1 cast to uint32 (4294967295), and a zero wait returns
  // false at once.
  EXPECT_EQ(process->exitCode(), static_cast<std::uint32_t>(-1));
  EXPECT_FALSE(process->waitForEnd(0));
  this->subject.end(7);
  // The long bound only keeps a broken implementation from hanging; the process is expected to end
  // well before it.
  EXPECT_TRUE(process->waitForEnd(600000));
  EXPECT_TRUE(process->hasEnded());
  EXPECT_EQ(process->exitCode(), 7u);
}

// ---- Libraries

int answer() { return 42; }

// Registers the module under the same path the native loader opens, with ContractAnswer pointing
// at answer above, so both subjects' calls return 42.
struct FakeLibrariesSubject {
  testing::FakeLibraries libraries;
  FakeLibrariesSubject() {
    libraries.add(CONTRACT_MODULE, {{"ContractAnswer", testing::FakeLibraries::address(&answer)}});
  }
};

template <typename Subject>
class LibrariesContract : public SubjectTest<Subject> {};
using LibrariesSubjects = ::testing::Types<FakeLibrariesSubject, NativeLibrariesSubject>;
TYPED_TEST_SUITE(LibrariesContract, LibrariesSubjects);

TYPED_TEST(LibrariesContract, LoadsByPathAndFindsExports) {
  std::unique_ptr<Library> library;
  // A failed load returns ModNotFound and leaves the out pointer null.
  EXPECT_EQ(this->subject.libraries.load("/nonexistent/Plugin.so", library), error::ModNotFound);
  EXPECT_EQ(library, nullptr);
  ASSERT_EQ(this->subject.libraries.load(CONTRACT_MODULE, library), error::Success);
  // error starts at 99, so the check shows that function() writes Success instead of leaving the
  // value untouched.
  ErrorCode error = 99;
  const auto answer = library->function<int (*)()>("ContractAnswer", &error);
  EXPECT_EQ(error, error::Success);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  // A missing symbol gives null with ProcNotFound. The error pointer is optional, as the last call
  // shows.
  EXPECT_EQ(library->symbol("SubmitDocA", &error), nullptr);
  EXPECT_EQ(error, error::ProcNotFound);
  EXPECT_EQ(library->symbol("SubmitDocA"), nullptr);
}

// The native loader names a library's file as the build makes it, and has a
// folder of shared components to fall back on.
TEST(NativeLibraries, NamesLibraryFilesAsTheBuildMakesThem) {
  NativeLibrariesSubject subject;
  const std::string module = CONTRACT_MODULE;
  const std::string name = subject.libraries.fileName("ContractModule");
  // The built module path must end with fileName's result preceded by one separator, so it must be
  // at least one character longer than the name.
  ASSERT_GE(module.size(), name.size() + 1);
  EXPECT_EQ(module.substr(module.size() - name.size()), name);
  // Either the native separator or '/' may precede the file name.
  EXPECT_TRUE(module[module.size() - name.size() - 1] == kNativeSeparator ||
              module[module.size() - name.size() - 1] == '/')
      << module;
  EXPECT_FALSE(subject.libraries.defaultComponentsFolder().empty());
}

// ---- Code pages

struct FakeCodePagesSubject {
  testing::FakeCodePages codePages;
  // The fake is set to page 1252, so the cases below run instead of being skipped.
  FakeCodePagesSubject() { codePages.ansi = 1252; }
};

template <typename Subject>
class CodePagesContract : public SubjectTest<Subject> {};
using CodePagesSubjects = ::testing::Types<FakeCodePagesSubject, NativeCodePagesSubject>;
TYPED_TEST_SUITE(CodePagesContract, CodePagesSubjects);

TYPED_TEST(CodePagesContract, ConvertsLikeWindows) {
  CodePages& pages = this->subject.codePages;
  // The expected bytes hold only for ANSI page 1252, so a native system with another page skips
  // the test instead of failing it.
  if (pages.ansiCodePage() != 1252u) {
    GTEST_SKIP() << "the ANSI code page here is " << pages.ansiCodePage()
                 << "; these cases are written for 1252";
  }
  EXPECT_TRUE(pages.isSupported(cp::Utf8));
  EXPECT_TRUE(pages.isSupported(cp::Acp));
  // An unsupported page number; it is reused below to check the InvalidParameter path.
  EXPECT_FALSE(pages.isSupported(12345));

  // Each row must convert both ways. cp::Acp stands for the ANSI page, and the empty row checks
  // that empty input gives empty output.
  const struct {
    std::uint32_t page;
    std::string bytes;
    std::u16string text;
  } both[] = {
      {cp::Acp, "caf\xE9 \x80 \x9F", u"caf\u00E9 \u20AC \u0178"},
      {1252, "", u""},
      {cp::Utf8, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", u"caf\u00E9 \u20AC \U0001F600"},
  };
  for (const auto& c : both) {
    std::u16string wide;
    EXPECT_EQ(pages.toUtf16(c.page, c.bytes, &wide), error::Success);
    EXPECT_EQ(wide, c.text) << c.bytes;
    // The outputs are prefilled with "stale" and true, which proves fromUtf16 replaces the string
    // and clears the flag on success.
    std::string narrow = "stale";
    bool usedDefault = true;
    EXPECT_EQ(pages.fromUtf16(c.page, c.text, &narrow, &usedDefault), error::Success);
    EXPECT_EQ(narrow, c.bytes);
    EXPECT_FALSE(usedDefault);
  }

  std::string narrow;
  bool usedDefault = false;
  EXPECT_EQ(pages.fromUtf16(1252, u"a\u0100\U0001F600\xD800z", &narrow, &usedDefault),
            error::Success);
  EXPECT_EQ(narrow, "a???z");
  EXPECT_TRUE(usedDefault);
  std::u16string wide;
  // An invalid UTF-8 byte decodes to U+FFFD instead of failing the call.
  EXPECT_EQ(pages.toUtf16(cp::Utf8, "a\xFFz", &wide), error::Success);
  EXPECT_EQ(wide, u"a\uFFFDz");
  // An unsupported page fails with InvalidParameter in both directions, and fromUtf16 also works
  // without the usedDefault pointer.
  EXPECT_EQ(pages.toUtf16(12345, "x", &wide), error::InvalidParameter);
  EXPECT_EQ(pages.fromUtf16(12345, u"x", &narrow), error::InvalidParameter);
}

// ---- System messages

struct FakeSystemMessagesSubject {
  testing::FakeSystemMessages messages;
  // When kOwnTexts is true, every text must end with a full stop.
  static constexpr bool kOwnTexts = true;
};

template <typename Subject>
class SystemMessagesContract : public SubjectTest<Subject> {};
using MessagesSubjects = ::testing::Types<FakeSystemMessagesSubject, NativeSystemMessagesSubject>;
TYPED_TEST_SUITE(SystemMessagesContract, MessagesSubjects);

TYPED_TEST(SystemMessagesContract, EveryCodeTheSystemProducesHasAShortText) {
  // The list mixes Win32 codes, Internet codes, HRESULTs and a Win32 code wrapped as an HRESULT;
  // each must map to a non-empty text.
  const ErrorCode codes[] = {
      error::Success,
      error::FileNotFound,
      error::PathNotFound,
      error::AccessDenied,
      error::InvalidHandle,
      error::NotEnoughMemory,
      error::InvalidData,
      error::BadLength,
      error::SharingViolation,
      error::FileExists,
      error::InvalidParameter,
      error::DiskFull,
      error::CallNotImplemented,
      error::InsufficientBuffer,
      error::ModNotFound,
      error::ProcNotFound,
      error::NegativeSeek,
      error::BadArguments,
      error::AlreadyExists,
      error::BadExeFormat,
      error::FileTooLarge,
      error::MoreData,
      error::DllInitFailed,
      error::Cancelled,
      error::Timeout,
      error::FunctionFailed,
      error::InternetTimeout,
      error::InternetNameNotResolved,
      error::InternetIncorrectPassword,
      error::InternetCannotConnect,
      error::InternetConnectionAborted,
      error::InternetConnectionReset,
      error::InternetForceRetry,
      error::InternetSecCertDateInvalid,
      error::InternetSecCertCnInvalid,
      error::InternetHttpToHttpsOnRedir,
      error::InternetPostIsNonSecure,
      error::InternetSecCertErrors,
      error::InternetInvalidCa,
      error::HttpInvalidServerResponse,
      hresult::NoInterface,
      hresult::Fail,
      hresult::OutOfMemory,
      hresult::InvalidArg,
      hresultFromWin32(error::AccessDenied),
  };
  for (const ErrorCode code : codes) {
    const std::optional<std::string> text = this->subject.messages.message(code);
    ASSERT_TRUE(text) << code;
    EXPECT_FALSE(text->empty()) << code;
    // No trailing newline or carriage return, so a text can be placed inside a line.
    EXPECT_NE(text->back(), '\n') << code;
    EXPECT_NE(text->back(), '\r') << code;
    // The system words its own texts; ours are sentences.
    if (TypeParam::kOwnTexts) {
      EXPECT_EQ(text->back(), '.') << code;
    }
  }
  // A code outside the list yields nullopt, not a placeholder text.
  EXPECT_EQ(this->subject.messages.message(0x0BADC0DEu), std::nullopt);
}

// ---- Environment

struct FakeEnvironmentSubject {
  testing::FakeEnvironment environment;
  // The fake stores names as given; the lookups below in another case must still find them.
  void set(const std::string& name, const std::string& value) {
    environment.variables[name] = value;
  }
};

template <typename Subject>
class EnvironmentContract : public SubjectTest<Subject> {};
using EnvironmentSubjects = ::testing::Types<FakeEnvironmentSubject, NativeEnvironmentSubject>;
TYPED_TEST_SUITE(EnvironmentContract, EnvironmentSubjects);

TYPED_TEST(EnvironmentContract, VariablesExpansionFoldersAndLastError) {
  this->subject.set("VARDO_CONTRACT_BROWSER", "/opt/b");
  Environment& environment = this->subject.environment;
  EXPECT_EQ(environment.variable("VARDO_CONTRACT_BROWSER"), "/opt/b");
  EXPECT_EQ(environment.variable("vardo_contract_browser"), "/opt/b");
  EXPECT_EQ(environment.variable("VARDO_CONTRACT_UNSET"), std::nullopt);
  // Names between percent signs expand regardless of case. Text that names no set variable,
  // including the %1 placeholder and the unset variable, is left exactly as written.
  EXPECT_EQ(environment.expandStrings("%Vardo_Contract_Browser%/run \"%1\" %VARDO_CONTRACT_UNSET%"),
            "/opt/b/run \"%1\" %VARDO_CONTRACT_UNSET%");
  const std::string temporary = environment.temporaryFolder();
  ASSERT_FALSE(temporary.empty());
  // The folder ends with a separator, so a file name can be appended directly.
  EXPECT_TRUE(temporary.back() == '/' || temporary.back() == kNativeSeparator) << temporary;
  EXPECT_FALSE(environment.executablePath().empty());
  // A process id is never 0, and stays for the life of the process.
  EXPECT_NE(environment.processId(), 0u);
  EXPECT_EQ(environment.processId(), environment.processId());
  // A code set through setLastError must read back unchanged.
  environment.setLastError(error::SharingViolation);
  EXPECT_EQ(environment.lastError(), error::SharingViolation);
}

// ---- Desktop

struct ScriptedDesktopSubject {
  testing::ScriptedDesktop desktop;
};

template <typename Subject>
class DesktopContract : public SubjectTest<Subject> {};
using DesktopSubjects = ::testing::Types<ScriptedDesktopSubject, NativeDesktopSubject>;
TYPED_TEST_SUITE(DesktopContract, DesktopSubjects);

TYPED_TEST(DesktopContract, UnattendedBoxesAnswerOk) {
  // Only the presence of kNeedsAUser is checked, not its value; a subject that declares it is
  // skipped.
  if constexpr (requires { TypeParam::kNeedsAUser; }) {
    GTEST_SKIP() << "this system's boxes wait for a user; the rule holds for the other desktops";
  }
  // Both a plain Ok box and an OkCancel box must answer Ok when nobody is there to choose.
  EXPECT_EQ(this->subject.desktop.messageBox("text", "Dravik: usage", mb::Ok | mb::IconInformation),
            answer::Ok);
  EXPECT_EQ(this->subject.desktop.messageBox("Upload?", "Dravik", mb::OkCancel | mb::IconWarning),
            answer::Ok);
}

// ---- EventLog: where the system has one, a source is described in the
// registry and opens; where it has none, both answer alike and write nothing

constexpr const char* kSourceKey =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\VardoContract";
// An address inside the test program, whose file becomes the message file.
const int kModuleAnchor = 0;

// kHasEventLog false runs the NotSupported test and skips the registration test.
struct FakeEventLogSubject {
  testing::FakeRegistry registry;
  testing::FakeEnvironment environment;
  testing::FakeEventLog eventLog{registry, environment};
  static constexpr bool kHasEventLog = false;
};
struct FakeEventLogAvailableSubject {
  testing::FakeRegistry registry;
  testing::FakeEnvironment environment;
  testing::FakeEventLog eventLog{registry, environment};
  static constexpr bool kHasEventLog = true;
  // The same fakes, switched to having a log, with a module path so registration has a message
  // file to record.
  FakeEventLogAvailableSubject() {
    eventLog.available = true;
    environment.modulePathText = "/opt/vardo/Dravik";
  }
};

template <typename Subject>
class EventLogContract : public SubjectTest<Subject> {};
using EventLogSubjects =
    ::testing::Types<FakeEventLogSubject, FakeEventLogAvailableSubject, NativeEventLogSubject>;
TYPED_TEST_SUITE(EventLogContract, EventLogSubjects);

TYPED_TEST(EventLogContract, WithoutAnEventLogNothingRegistersOrOpens) {
  // if constexpr discards the branch not taken, so each subject compiles only the checks meant for
  // it.
  if constexpr (TypeParam::kHasEventLog) {
    GTEST_SKIP() << "this event log exists; the rule is for systems without one";
  } else {
    const int anchor = 0;
    EXPECT_EQ(this->subject.eventLog.registerSource("VardoContract", "", &anchor),
              error::NotSupported);
    // The pointer starts non-null, to prove that a refused open resets it.
    std::unique_ptr<EventSource> source = std::make_unique<EventSource>();
    EXPECT_EQ(this->subject.eventLog.openSource("VardoContract", source), error::NotSupported);
    EXPECT_EQ(source, nullptr);
  }
}

// The key read back through the registry the subject registered into.
template <typename Subject>
std::optional<std::string> sourceValue(Subject& subject, const char* name, std::uint32_t* type) {
  // Reads through the subject's own registry, so each subject is checked against the registry it
  // was built with. It returns the raw bytes, including any NUL, or nullopt when the key or the
  // value is missing.
  std::unique_ptr<RegistryKey> key;
  if (subject.registry.openKey(RegistryRoot::LocalMachine, kSourceKey, key) != error::Success) {
    return std::nullopt;
  }
  char buffer[1024] = {};
  std::uint32_t size = sizeof(buffer);
  if (key->queryValue(name, type, buffer, &size) != error::Success) return std::nullopt;
  return std::string(buffer, size);
}

TYPED_TEST(EventLogContract, ASourceIsDescribedInTheRegistryAndOpens) {
  if constexpr (!TypeParam::kHasEventLog) {
    GTEST_SKIP() << "this system has no event log";
  } else {
    // An empty source name is refused with InvalidParameter.
    EXPECT_EQ(this->subject.eventLog.registerSource("", "", &kModuleAnchor),
              error::InvalidParameter);
    ASSERT_EQ(this->subject.eventLog.registerSource("VardoContract", "", &kModuleAnchor),
              error::Success);

    // The message file is the module that holds the anchor, as a path the
    // log expands.
    std::uint32_t type = 0;
    const auto file = sourceValue(this->subject, "EventMessageFile", &type);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(type, reg::ExpandSz);
    // More than one byte and ending in NUL means the path is neither empty nor unterminated.
    EXPECT_GT(file->size(), 1u);
    EXPECT_EQ(file->back(), '\0');
    // CategoryMessageFile must hold the same bytes as EventMessageFile.
    EXPECT_EQ(sourceValue(this->subject, "CategoryMessageFile", &type), file);
    const auto types = sourceValue(this->subject, "TypesSupported", &type);
    ASSERT_TRUE(types.has_value());
    EXPECT_EQ(type, reg::Dword);
    // TypesSupported is the DWORD 7, stored with the low byte first.
    EXPECT_EQ(*types, std::string("\x07\0\0\0", 4));

    std::unique_ptr<EventSource> source;
    ASSERT_EQ(this->subject.eventLog.openSource("VardoContract", source), error::Success);
    EXPECT_NE(source, nullptr);
    // Resetting first means the check below shows that the failed open handed out no source.
    source.reset();
    EXPECT_EQ(this->subject.eventLog.openSource("", source), error::InvalidParameter);
    EXPECT_EQ(source, nullptr);
  }
}

// ---- XmlComponents: the apartment is entered, nested and left; a component
// either comes or its absence is told, never half of each

struct FakeXmlComponentsSubject {
  testing::FakeXmlComponents components;
  // The fake has none of the components, so the SAX and DOM creations must fail with
  // ClassNotRegistered.
  static constexpr bool kComponentsMissing = true;
};

template <typename Subject>
class XmlComponentsContract : public SubjectTest<Subject> {};
using XmlComponentsSubjects =
    ::testing::Types<FakeXmlComponentsSubject, NativeXmlComponentsSubject>;
TYPED_TEST_SUITE(XmlComponentsContract, XmlComponentsSubjects);

TYPED_TEST(XmlComponentsContract, TheApartmentNestsAndComponentsComeOrAreTold) {
  std::unique_ptr<ComApartment> apartment;
  // Entering twice must succeed. The inner apartment is released at its closing brace, while the
  // outer one stays entered for the creations below.
  ASSERT_EQ(this->subject.components.enterApartment(apartment), error::Success);
  EXPECT_NE(apartment, nullptr);
  {
    std::unique_ptr<ComApartment> inner;
    EXPECT_EQ(this->subject.components.enterApartment(inner), error::Success);
    EXPECT_NE(inner, nullptr);
  }
  std::unique_ptr<XmlSaxReader> reader;
  const ErrorCode sax = this->subject.components.createSaxReader(reader);
  // Success and a non-null result must go together. A failure code is printed in hex, the way
  // HRESULTs are read.
  EXPECT_EQ(sax == error::Success, reader != nullptr) << std::hex << sax;
  std::unique_ptr<XmlDomDocument> document;
  const ErrorCode dom = this->subject.components.createDomDocument(document);
  EXPECT_EQ(dom == error::Success, document != nullptr) << std::hex << dom;
  std::unique_ptr<XmlSaxReader> systemReader;
  const ErrorCode system = this->subject.components.createSystemSaxReader(systemReader);
  EXPECT_EQ(system == error::Success, systemReader != nullptr) << std::hex << system;
  if constexpr (TypeParam::kComponentsMissing) {
    EXPECT_EQ(sax, hresult::ClassNotRegistered);
    EXPECT_EQ(dom, hresult::ClassNotRegistered);
  }
  // Only a subject that declares allComponentsInstalled, and reports true, must have all three
  // creations succeed.
  if constexpr (requires { TypeParam::allComponentsInstalled(); }) {
    if (TypeParam::allComponentsInstalled()) {
      EXPECT_EQ(sax, error::Success) << std::hex << sax;
      EXPECT_EQ(dom, error::Success) << std::hex << dom;
      EXPECT_EQ(system, error::Success) << std::hex << system;
    }
  }
}

}  // namespace
}  // namespace platform::contract
