/*
 * Checks the upload session and its helpers against a fake system. CUploadSession reads its
 * options from the fake command line when it is constructed. Run reports each failure in a message
 * box and opens the error page through the browser named in the registered .htm association. The
 * Upload fixture scripts the HTTP answers, so a test can compare the SOAP actions sent, the box
 * captions and the browser command lines against expected lists. ProbeHeader is fed hand-built
 * headers, and RunProgram and AsksForHelp are given whole argument lists. Each test builds its own
 * fake; the only state that carries between tests is debugLevel and messageLevel, which
 * construction sets.
 */
#include "uploader/upload_session.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <span>

#include "platform/testing/fake_system.h"
#include "test_support/system_sax_reader.h"
#include "uploader/header_probe.h"
#include "uploader/messages.h"
#include "uploader/program.h"

namespace uploader {
namespace {

using platform::testing::FakeSystem;

// Maps .htm to a file type whose open command is browser "%1". Once this is loaded, the error page
// opens as a process whose command line starts with browser, and the tests compare that whole
// line.
constexpr std::string_view kBrowserAssociation =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_CLASSES_ROOT\\.htm]\r\n@=\"htmlfile\"\r\n"
    "[HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command]\r\n@=\"browser \\\"%1\\\"\"\r\n";

// The quoted program path contains a space but counts as one argument. -wizard "" falls back to
// the default page rather than an empty path. "3x" is read as level 3, taking the digits up to the
// first other character, and messageLevel follows the debug level.
TEST(CUploadSession, ReadsTheStartUpOptionsAndTheirDefaults) {
  FakeSystem fake;
  fake.environment.commandLineText =
      "\"C:\\Program Files\\Dravik.exe\" -server http://h:81 -wizard \"\" -error /e.aspx "
      "-lang de -skin blue -debug 3x";
  CUploadSession session(fake);
  EXPECT_EQ(session.server, "http://h:81");
  EXPECT_EQ(session.webServicePath, "/FileUploadWS/FileUploadWS.dll");
  EXPECT_EQ(session.wizardPath, "/tolvane/webaccess/printdriver.xuf");
  EXPECT_EQ(session.errorPath, "/e.aspx");
  EXPECT_EQ(session.languageCode, "de");
  EXPECT_EQ(session.skinName, "blue");
  EXPECT_EQ(session.sessionId, "");
  EXPECT_EQ(session.bytesSent, 0u);
  EXPECT_EQ(session.fileSize, 0u);
  EXPECT_EQ(debugLevel, 3);
  EXPECT_EQ(messageLevel, 3);

  // This line has no -server or -debug, so the server stays empty and both levels return to 0; the
  // levels set by the first session do not survive into this one.
  fake.environment.commandLineText = "Dravik -file x";
  CUploadSession bare(fake);
  EXPECT_EQ(bare.server, "");
  EXPECT_EQ(bare.errorPath, "/tolvane/webaccess/uploaderror.aspx");
  EXPECT_EQ(debugLevel, 0);
  EXPECT_EQ(messageLevel, 0);
}

// -filex is not taken for -file. The first box shows system message 160 and then the whole command
// line. The second box names the missing option. The error page is opened under the given server,
// with its Failure text percent-encoded.
TEST(Run, WithoutFileOptionReportsAndOpensTheErrorPage) {
  FakeSystem fake;
  fake.systemMessages.texts = {{160, "One or more arguments are not correct."}};
  ASSERT_EQ(fake.registry.loadRegText(kBrowserAssociation), 0u);
  const std::string line = "Dravik -server http://h -filex a.pmf -debug 1";
  fake.environment.commandLineText = line;
  CUploadSession session(fake);
  session.Run();

  ASSERT_EQ(fake.desktop.boxes.size(), 2u);
  EXPECT_EQ(fake.desktop.boxes[0].caption, "Dravik");
  EXPECT_EQ(fake.desktop.boxes[0].text, "160: One or more arguments are not correct.\r\n\n" + line);
  EXPECT_EQ(fake.desktop.boxes[1].caption, "Dravik(1): file option missing");
  EXPECT_EQ(fake.desktop.boxes[1].text, "-file");
  ASSERT_EQ(fake.processes.commandLines.size(), 1u);
  EXPECT_EQ(fake.processes.commandLines[0],
            "browser \"http://h/tolvane/webaccess/uploaderror.aspx"
            "?Failure=Missing%20file%20option:%20-file\"");
  // The handle of the started browser is closed once it has been launched.
  EXPECT_TRUE(fake.processes.started[0]->handleClosed);
}

// The plug-in library can't be loaded, so the document is reported invalid in the third box. No
// -server is given, and exactly one browser is still started for the error page.
TEST(Run, APluginRefusalEndsTheRunWithoutTouchingTheDocument) {
  FakeSystem fake;
  fake.systemMessages.texts.clear();
  ASSERT_EQ(fake.registry.loadRegText(kBrowserAssociation), 0u);
  fake.environment.commandLineText = "Dravik -file /t/doc.pmf -submitdoc /p/missing.so -debug 1";
  CUploadSession session(fake);
  session.Run();
  ASSERT_EQ(fake.desktop.boxes.size(), 3u);
  EXPECT_EQ(fake.desktop.boxes[1].caption, "Dravik(1): SubmitDoc cannot load library");
  EXPECT_EQ(fake.desktop.boxes[2].caption, "Dravik(1): invalid document");
  EXPECT_EQ(fake.desktop.boxes[2].text, "/t/doc.pmf");
  EXPECT_EQ(fake.processes.commandLines.size(), 1u);
}

// The path is 3 + 297 = 300 characters. Opening it fails with 206 before the -submitdoc library is
// loaded, and only the first 259 characters are reported.
TEST(Run, AnOverLongPathIsNeverCutIntoAnotherFile) {
  FakeSystem fake;
  fake.systemMessages.texts = {{206, "The file name or path is too long."}};
  ASSERT_EQ(fake.registry.loadRegText(kBrowserAssociation), 0u);
  const std::string path = "/t/" + std::string(297, 'd');
  fake.environment.commandLineText = "Dravik -file " + path + " -submitdoc /p/plug.so -debug 1";
  fake.libraries.add("/p/plug.so", {});
  CUploadSession session(fake);
  session.Run();

  // For example, of the 300-character path, only the leading 259 characters appear, both in the
  // box text and in FilePath.
  const std::string cut = path.substr(0, 259);
  EXPECT_TRUE(fake.libraries.loads.empty());
  ASSERT_EQ(fake.desktop.boxes.size(), 2u);
  EXPECT_EQ(fake.desktop.boxes[0].text, "206: The file name or path is too long.\r\n\n" + cut);
  EXPECT_EQ(fake.desktop.boxes[1].caption, "CreateFile failed");
  ASSERT_EQ(fake.processes.commandLines.size(), 1u);
  EXPECT_EQ(
      fake.processes.commandLines[0],
      "browser \"/tolvane/webaccess/uploaderror.aspx?Failure=Cannot%20open%20file&FilePath=" + cut +
          "&SystemError=206:%20The%20file%20name%20or%20path%20is%20too%20long.%0d%0a\"");
}

// Builds a probe-sized header. It holds the 24-byte magic text, the version as a little-endian
// 32-bit value at offset 24, the page count plus one at offset 40 and the size ratio byte at
// offset 44; every other byte is zero.
std::array<std::byte, kHeaderProbeSize> metaHeader(std::uint32_t version,
                                                   std::uint32_t pageCountPlusOne,
                                                   std::uint8_t sizeRatio) {
  std::array<std::byte, kHeaderProbeSize> header{};
  std::memcpy(header.data(), "VARDO PRINTER META FILE ", 24);
  for (int i = 0; i < 4; ++i) {
    header[24 + i] = static_cast<std::byte>(version >> (8 * i));
    header[40 + i] = static_cast<std::byte>(pageCountPlusOne >> (8 * i));
  }
  header[44] = static_cast<std::byte>(sizeRatio);
  return header;
}

// Ratio 30 gives a rate of 100 - 30 = 70, and a count field of 4 gives 4 - 1 = 3 pages. Version
// 0x80000000 still counts as five or above. A ratio of 100 or more and a count field of 0 or 1
// give 0. Version 4, a header one byte short, empty input and a changed magic byte all give 0 for
// both values.
TEST(ProbeHeader, TrustsOnlyAWholeHeaderOfVersionFiveOrAbove) {
  struct Case {
    const char* name;
    std::array<std::byte, kHeaderProbeSize> header;
    std::size_t length;
    std::int32_t compressionRate;
    std::int32_t pageCount;
  };
  // Alters offset 23, the last byte of the magic text.
  auto otherMagic = metaHeader(5, 4, 30);
  otherMagic[23] = std::byte{'_'};
  const Case cases[] = {
      {"statistics", metaHeader(5, 4, 30), kHeaderProbeSize, 70, 3},
      {"a later version", metaHeader(0x80000000u, 2, 99), kHeaderProbeSize, 1, 1},
      {"ratio 0", metaHeader(5, 4, 0), kHeaderProbeSize, 100, 3},
      {"ratio 100 and count unknown", metaHeader(5, 1, 100), kHeaderProbeSize, 0, 0},
      {"ratio above 100, count 0", metaHeader(5, 0, 250), kHeaderProbeSize, 0, 0},
      {"version 4", metaHeader(4, 4, 30), kHeaderProbeSize, 0, 0},
      {"short", metaHeader(5, 4, 30), kHeaderProbeSize - 1, 0, 0},
      {"nothing", metaHeader(5, 4, 30), 0, 0, 0},
      {"other magic", otherMagic, kHeaderProbeSize, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Passes only the first length bytes, so the short and empty cases are probed over the same
    // header bytes.
    const HeaderStatistics statistics = ProbeHeader(std::span(c.header).first(c.length));
    EXPECT_EQ(statistics.compressionRate, c.compressionRate);
    EXPECT_EQ(statistics.pageCount, c.pageCount);
  }
}

// The upload against scripted HTTP and files in memory, for what the real
// system can't be made to do on cue.
class Upload : public ::testing::Test {
 protected:
  static constexpr const char* kDocument = "/spool/doc.pmf";

  // Provides message texts for errors 31 and 1223 and installs the browser association that every
  // Upload test relies on.
  Upload() {
    fake.systemMessages.texts = {{31, "A device attached to the system is not functioning."},
                                 {1223, "The operation was canceled by the user."}};
    EXPECT_EQ(fake.registry.loadRegText(kBrowserAssociation), 0u);
  }

  // Queues one 200 OK answer. Answers are used in the order they were queued, one per request the
  // session sends.
  void answer(std::string body) {
    fake.internet.exchanges.push_back(
        platform::testing::ScriptedExchange::answer(200, "OK", std::move(body)));
  }
  // The session id S-1 arrives in the SOAP header and as the StartUpload return; later error pages
  // carry it as sid=S-1.
  void answerStart() {
    answer(
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Header>"
        "<SessionHeaderValue><sessionID>S-1</sessionID></SessionHeaderValue></s:Header>"
        "<s:Body><StartUpload><return>S-1</return></StartUpload></s:Body></s:Envelope>");
  }
  // A 500 answer carrying a SOAP fault. Its detail text appears after "SOAP error 7: ..." in the
  // box and as errordetail on the error page.
  void answerFault(std::string detail) {
    fake.internet.exchanges.push_back(platform::testing::ScriptedExchange::answer(
        500, "Internal Server Error",
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
        "<faultcode>s:Server</faultcode><faultstring>Injected</faultstring><detail>" +
            detail + "</detail></s:Fault></s:Body></s:Envelope>"));
  }

  // The document, server and debug level 1 always come before the test's own options; a session is
  // then constructed and run on that line.
  void run(const std::string& options) {
    fake.environment.commandLineText =
        "Dravik -file " + std::string(kDocument) + " -server http://h:81 -debug 1 " + options;
    CUploadSession session(fake);
    session.Run();
  }

  // Each send's headers carry the SOAP action as ...#Name". The text between the first '#' and the
  // next double quote is kept, so #UploadChunk" yields UploadChunk.
  std::vector<std::string> actions() const {
    std::vector<std::string> sent;
    for (const auto& send : fake.internet.sends) {
      const std::size_t at = send.headers.find("#");
      sent.push_back(send.headers.substr(at + 1, send.headers.find('"', at) - at - 1));
    }
    return sent;
  }

  std::vector<std::string> captions() const {
    std::vector<std::string> shown;
    for (const auto& box : fake.desktop.boxes) shown.push_back(box.caption);
    return shown;
  }

  // Declared before systemReader and installed, both of which refer to it, so it is constructed
  // before them and destroyed after them.
  platform::testing::FakeSystem fake;
  // Faults are read with the system's reader, as in the program.
  test_support::SystemSaxReaderPlug systemReader{fake.xmlComponents};
  // What Dravik's main does: the XML facility reaches its ports through the
  // installed System.
  platform::ScopedSystem installed{fake};
};

// A 3072-byte file with -chunksize 1 is sent in 1024-byte chunks. The read at offset 2048 fails
// with error 31 after two chunks. EndUpload is still sent, and the fault it receives becomes the
// third box and the third browser page.
TEST_F(Upload, AReadErrorAfterTwoChunksOpensItsPageAndStillClosesTheSession) {
  fake.files.setFile(kDocument, std::string(3 * 1024, 'x'));
  fake.files.failReadAt(kDocument, 2 * 1024, 31);
  answerStart();
  answer("<ok/>");
  answer("<ok/>");
  answerFault("Session closed early");
  run("-chunksize 1");

  EXPECT_EQ(actions(),
            (std::vector<std::string>{"StartUpload", "UploadChunk", "UploadChunk", "EndUpload"}));
  EXPECT_EQ(captions(), (std::vector<std::string>{"Dravik", "Dravik", "EndUpload failed"}));
  EXPECT_EQ(fake.desktop.boxes[0].text,
            "31: A device attached to the system is not functioning.\r\n\n/spool/doc.pmf");
  EXPECT_EQ(fake.desktop.boxes[2].text,
            "SOAP error 7: The server returned a SOAP fault. Session closed early");
  ASSERT_EQ(fake.processes.commandLines.size(), 3u);
  EXPECT_EQ(fake.processes.commandLines[1],
            "browser \"http://h:81/tolvane/webaccess/uploaderror.aspx?sid=S-1"
            "&FilePath=/spool/doc.pmf&Failure=Cannot%20read%20file&FileSize=3072"
            "&FileOffset=2048&SystemError=31:%20A%20device%20attached%20to%20the%20system%20is"
            "%20not%20functioning.%0d%0a\"");
  EXPECT_EQ(fake.processes.commandLines[2],
            "browser \"http://h:81/tolvane/webaccess/uploaderror.aspx?sid=S-1"
            "&Failure=SOAP%20error%207:%20The%20server%20returned%20a%20SOAP%20fault."
            "&errordetail=Session%20closed%20early&action=EndUpload&filename=doc.pmf"
            "&FileSize=3072&FileOffset=2048"
            "&URL=http://h:81/FileUploadWS/FileUploadWS.dll%3fHandler%3dDefault"
            "&Status=500%20Internal%20Server%20Error&SystemError=0x80004005\"");
  // The document is deleted despite the failure, because -delete NO is not given. An open count of
  // 0 shows the file was closed.
  EXPECT_FALSE(fake.files.exists(kDocument));
  EXPECT_EQ(fake.files.openCount(), 0);
}

// 4194304 KiB is 4 GiB. No chunk is sent, yet EndUpload still is. Error 8 has no message text, so
// the box shows only "8", one newline and the path.
TEST_F(Upload, AChunkSizeBeyondWhatAReadTakesIsReportedAsAReadFailure) {
  fake.files.setFile(kDocument, "abc");
  answerStart();
  answer("<ok/>");
  run("-chunksize 4194304");

  EXPECT_EQ(actions(), (std::vector<std::string>{"StartUpload", "EndUpload"}));
  EXPECT_EQ(captions(), (std::vector<std::string>{"Dravik"}));
  EXPECT_EQ(fake.desktop.boxes[0].text, "8\n/spool/doc.pmf");
  ASSERT_EQ(fake.processes.commandLines.size(), 2u);
  EXPECT_EQ(fake.processes.commandLines[1],
            "browser \"http://h:81/tolvane/webaccess/uploaderror.aspx?sid=S-1"
            "&FilePath=/spool/doc.pmf&Failure=Cannot%20read%20file&FileSize=3&FileOffset=0"
            "&SystemError=8\"");
}

// Browsers whose window the user closes: every started process ends by the
// given look at it.
class ClosedBrowsers : public platform::testing::RecordedProcesses {
 public:
  // check is the number of the look at which each started process reports that it has ended.
  explicit ClosedBrowsers(int check) : check_(check) {}
  // Only successful starts are marked, and the mark applies to the process just recorded.
  platform::ErrorCode start(std::string_view commandLine,
                            std::unique_ptr<platform::Process>& out) override {
    const platform::ErrorCode error = RecordedProcesses::start(commandLine, out);
    if (error == platform::error::Success) last().endOnCheck = check_;
    return error;
  }

 private:
  int check_;
};

// The browser opened at the start ends at its second check. That stops the chunks after the first
// 1024 bytes, yet EndUpload is still sent. -delete NO, in upper case, keeps the document.
TEST_F(Upload, ABrowserClosedDuringTheUploadStopsTheChunksButClosesTheSession) {
  fake.files.setFile(kDocument, std::string(3 * 1024, 'x'));
  answerStart();
  answer("<ok/>");
  answer("<ok/>");
  ClosedBrowsers processes(2);
  // A copy of the fake's ports with only the processes swapped, so files, HTTP and boxes are still
  // the fake's.
  platform::Ports ports = fake.system().ports();
  ports.processes = &processes;
  platform::System system(ports);
  fake.environment.commandLineText =
      "Dravik -file /spool/doc.pmf -server http://h:81 -debug 1 -chunksize 1 -delete NO";
  CUploadSession session(system);
  session.Run();

  EXPECT_EQ(actions(), (std::vector<std::string>{"StartUpload", "UploadChunk", "EndUpload"}));
  EXPECT_EQ(captions(), (std::vector<std::string>{"Dravik", "Dravik(1): UploadChunk aborted"}));
  EXPECT_EQ(session.bytesSent, 1024u);
  ASSERT_EQ(processes.started.size(), 1u);
  EXPECT_EQ(processes.started[0]->checks, 2);
  EXPECT_TRUE(processes.started[0]->handleClosed);
  EXPECT_TRUE(fake.files.exists(kDocument));
}

// With just the program name, the usage box is the only effect. No browser starts, and the exit
// code is 0.
TEST(RunProgram, NoArgumentTextShowsOnlyTheUsageBox) {
  FakeSystem fake;
  fake.environment.commandLineText = "Dravik";
  EXPECT_EQ(RunProgram(fake, false), 0);
  ASSERT_EQ(fake.desktop.boxes.size(), 1u);
  EXPECT_EQ(fake.desktop.boxes[0].caption, "Dravik: usage");
  EXPECT_EQ(fake.desktop.boxes[0].style, platform::mb::IconInformation | platform::mb::Ok);
  EXPECT_EQ(fake.desktop.boxes[0].text,
            "Dravik -file <local_file_path> -server <server_url> [-webservice "
            "<webservice_page>] [-wizard <wizard_page>] [-error <error_page>] [-skin <skin>] "
            "[-lang <language_code>] [-timeout <seconds>] [-delete no] [-chunksize <kbytes>] "
            "[-submitdoc <dll_path>] [-printer <printer_name>] [-checkwizard no] [-association "
            ".<extension>|<type>] [-debug 1|2|3|4|5|6]");
  EXPECT_TRUE(fake.processes.commandLines.empty());
}

// The session runs and reports the missing file, and the first box text holds the command line
// after a newline. The exit code is still 0.
TEST(RunProgram, ArgumentsWithoutFileRunTheSessionAndStillExitWithZero) {
  FakeSystem fake;
  fake.environment.commandLineText = "Dravik -server http://h";
  EXPECT_EQ(RunProgram(fake, true), 0);
  ASSERT_FALSE(fake.desktop.boxes.empty());
  EXPECT_EQ(fake.desktop.boxes[0].caption, "Dravik");
  EXPECT_NE(fake.desktop.boxes[0].text.find("\nDravik -server http://h"), std::string::npos);
}

// Only --help or -h, in lower case, as the sole argument counts as a request for help. -help,
// --HELP and help combined with other options do not.
TEST(AsksForHelp, OnlyHelpAloneIsAskingForIt) {
  struct Case {
    std::vector<const char*> arguments;
    bool help;
  };
  const Case cases[] = {
      {{"Dravik", "--help"}, true},
      {{"Dravik", "-h"}, true},
      {{"Dravik"}, false},
      {{"Dravik", "-help"}, false},
      {{"Dravik", "--HELP"}, false},
      // The print driver's command lines run as they always did.
      {{"Dravik", "-file", "--help"}, false},
      {{"Dravik", "--help", "-file", "doc.pmf"}, false},
      {{"Dravik", "-h", "-server", "http://h"}, false},
  };
  for (const Case& c : cases) {
    // The message names the second argument and the argument count, so a failing case can be
    // found.
    EXPECT_EQ(AsksForHelp(static_cast<int>(c.arguments.size()), c.arguments.data()), c.help)
        << (c.arguments.size() > 1 ? c.arguments[1] : "(none)") << " of " << c.arguments.size();
  }
}

}  // namespace
}  // namespace uploader
