// The real Dravik program up to the point where the upload begins: the usage
// box, the missing "-file" page opened through a .reg association that names
// the recorder as the browser, and real plug-ins loaded by path, whose
// document is then uploaded to the reference server.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "test_support/child_process.h"
#include "test_support/temporary_folder.h"

namespace {

using test_support::ChildResult;
using test_support::TemporaryFolder;

// The programs and the plug-in folder come from macros the build defines; kServer has no server
// started on it and is used only by the missing-file case, which expects an error page built from
// it.
constexpr const char* kDravik = VARDO_DRAVIK_PATH;
constexpr const char* kRecorder = VARDO_RECORDER_PATH;
constexpr const char* kServerProgram = VARDO_UPLOADWS_SERVER_PATH;
const std::string kPluginDir = VARDO_TEST_PLUGIN_DIR;
const std::string kServer = "http://127.0.0.1:9";
const std::string kErrorPage = kServer + "/tolvane/webaccess/uploaderror.aspx";

// Each test gets its own TemporaryFolder, and the constructor has written registry.reg into it
// before the test body runs, so every run of Dravik finds the association.
class DravikFrontEnd : public ::testing::Test {
 protected:
  DravikFrontEnd() {
    // The recorder is the association's command, as a browser would be on a
    // user's machine.
    const std::string command = "\\\"" + std::string(kRecorder) + "\\\" --log \\\"" +
                                pagesLog().string() + "\\\" \\\"%1\\\"";
    // Quotes inside the .reg value are written as backslash-quote, so the command becomes
    // "<recorder>" --log "<folder>/pages.log" "%1". The temporary stream closes at the end of the
    // statement, so the file is complete before any run.
    std::ofstream(registryPath()) << "Windows Registry Editor Version 5.00\n\n"
                                  << "[HKEY_CLASSES_ROOT\\.htm]\n@=\"htmlfile\"\n\n"
                                  << "[HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command]\n"
                                  << "@=\"" << command << "\"\n";
  }

  // The recorder writes pages.log, one line per page; calls.log is where the test plug-ins log
  // their calls, and they are told its path through VARDO_TEST_PLUGIN_LOG.
  std::filesystem::path registryPath() const { return folder.path() / "registry.reg"; }
  std::filesystem::path pagesLog() const { return folder.path() / "pages.log"; }
  std::filesystem::path callsLog() const { return folder.path() / "calls.log"; }

  // Runs Dravik in the fixture's folder with the registry file and the plug-in log named in its
  // environment, and returns at least its exit code and standard error.
  ChildResult run(const std::vector<std::string>& arguments) {
    return test_support::runChild(kDravik, arguments,
                                  {{"VARDO_REGISTRY", registryPath().string()},
                                   {"VARDO_TEST_PLUGIN_LOG", callsLog().string()}},
                                  folder.path());
  }

  TemporaryFolder folder;
};

// The usage goes to standard error as a box, and a missing pages.log shows that no browser was
// started.
TEST_F(DravikFrontEnd, WithoutArgumentsShowsTheUsageAndNothingElse) {
  const ChildResult result = run({});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.standardError.find("Dravik: usage"), std::string::npos);
  EXPECT_NE(
      result.standardError.find("Dravik -file <local_file_path> -server <server_url> [-webservice "
                                "<webservice_page>]"),
      std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(pagesLog()));
}

// Both spellings are checked. With ChildOutput::File the child's standard output lands in
// stdout.txt in the folder, and rfind(..., 0) == 0 checks that the usage starts at its first byte.
TEST_F(DravikFrontEnd, HelpPrintsTheUsageAndContactsNothing) {
  for (const char* help : {"--help", "-h"}) {
    const ChildResult result =
        test_support::runChild(kDravik, {help}, {{"VARDO_REGISTRY", registryPath().string()}},
                               folder.path(), test_support::ChildOutput::File);
    EXPECT_EQ(result.exitCode, 0) << help;
    const std::string out = test_support::readFile(folder.path() / "stdout.txt");
    EXPECT_EQ(out.rfind("usage: Dravik -file <local_file_path> -server <server_url>", 0), 0u) << out;
    EXPECT_NE(out.find("-checkwizard no"), std::string::npos) << out;
    EXPECT_EQ(result.standardError, "") << "no box, no error for " << help;
    EXPECT_FALSE(std::filesystem::exists(pagesLog())) << "no page opened for " << help;
  }
}

// -filex is not -file, so the document is missing. Dravik still exits 0, its standard error must
// show the -server and -lang arguments, and the error page carries lang first with the failure
// text's spaces as %20.
TEST_F(DravikFrontEnd, WithoutFileOptionOpensTheErrorPageInTheBrowser) {
  const ChildResult result = run({"-server", kServer, "-lang", "de", "-filex", "a.pmf"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.standardError.find("-server " + kServer + " -lang de"), std::string::npos);
  EXPECT_EQ(
      test_support::waitForLines(pagesLog(), 1),
      std::vector<std::string>{kErrorPage + "?lang=de&Failure=Missing%20file%20option:%20-file"});
}

// One plug-in run: calls lists the lines the plug-in must log, in order, and an empty pagePrefix
// means the wizard page is expected instead of an error page.
struct PluginCase {
  const char* plugin;
  std::vector<std::string> calls;
  std::string pagePrefix;  // empty when the plug-in accepts the document
  // What is left at the document's path: nothing once it has been uploaded.
  std::optional<std::string> documentAfter;
  // What the server stored: the plug-in's result, or nothing when refused.
  std::optional<std::string> uploaded;
};

// The name holds a space so that the filename and FilePath values must show it as %20.
TEST_F(DravikFrontEnd, RunsTheSubmitPluginOnTheDocument) {
  const std::string documentName = "doc 1.pmf";
  const std::string document = (folder.path() / documentName).string();
  const std::string submitCall = "SubmitDocA(null," + document + ",-1,0)";
  // Escapes only spaces; the expected FilePath is built from this text.
  const std::string escapedDocument = [&] {
    std::string text;
    for (const char c : document) text += c == ' ' ? std::string("%20") : std::string(1, c);
    return text;
  }();
  // The refused cases give four values, so uploaded stays nullopt: the server must store nothing,
  // and documentAfter requires the document as it was written.
  const PluginCase cases[] = {
      {"plugin_only_submit.so", {submitCall}, "", std::nullopt, "original document"},
      {"plugin_shrinks.so",
       {"InitializeA(0,0)", submitCall, "Uninitialize()"},
       "",
       std::nullopt,
       "shrunk"},
      {"plugin_init_refuses.so",
       {"InitializeA(0,0)"},
       "?Failure=Cannot%20initialize%20submitdoc%20library&LibraryPath=",
       "original document"},
      {"plugin_no_submit.so",
       {"InitializeA(0,0)", "Uninitialize()"},
       "?Failure=Cannot%20retrieve%20submitdoc%20library%20procedure&LibraryPath=",
       "original document"},
      {"plugin_submit_refuses.so",
       {"InitializeA(0,0)", submitCall, "Uninitialize()"},
       "?Failure=Submitdoc%20failed&LibraryPath=",
       "original document"},
      {"absent.so",
       {},
       "?Failure=Cannot%20load%20submitdoc%20library&LibraryPath=",
       "original document"},
  };
  // Each case clears both logs and rewrites the document, because an accepted case deletes it.
  // Each also gets a fresh store and server, so no earlier .data file is counted.
  for (const PluginCase& c : cases) {
    SCOPED_TRACE(c.plugin);
    std::filesystem::remove(pagesLog());
    std::filesystem::remove(callsLog());
    std::ofstream(document, std::ios::binary) << "original document";
    const std::string library = kPluginDir + "/" + c.plugin;
    TemporaryFolder store;
    const test_support::ReferenceServer server(kServerProgram, store.path());
    // An empty address means the server did not start, and ASSERT then ends the whole test.
    ASSERT_FALSE(server.address().empty());

    // The recorder ends as soon as it has logged the page; the watch would
    // take that for a cancelled wizard.
    const ChildResult result = run({"-file", document, "-submitdoc", library, "-server",
                                    server.address(), "-checkwizard", "no"});
    EXPECT_EQ(result.exitCode, 0);
    const std::string calls = test_support::readFile(callsLog());
    std::string expectedCalls;
    // Every expected call is followed by a newline, so a case with no calls expects empty text.
    for (const std::string& call : c.calls) expectedCalls += call + "\n";
    EXPECT_EQ(calls, expectedCalls);
    // A refused document is kept for the user; an uploaded one goes.
    EXPECT_EQ(std::filesystem::exists(document), c.documentAfter.has_value());
    if (c.documentAfter) {
      EXPECT_EQ(test_support::readFile(document), *c.documentAfter);
    }
    std::optional<std::string> uploaded;
    // Any .data file in the store is taken as the uploaded bytes; with none, uploaded stays
    // nullopt.
    for (const auto& entry : std::filesystem::directory_iterator(store.path())) {
      if (entry.path().extension() == ".data") uploaded = test_support::readFile(entry.path());
    }
    EXPECT_EQ(uploaded, c.uploaded);
    const std::vector<std::string> pages = test_support::waitForLines(pagesLog(), 1);
    ASSERT_EQ(pages.size(), 1u);
    // Accepted case: the wizard page's FileSize is the size the server stored, not the size of the
    // written document. plugin_shrinks therefore expects FileSize=6 for "shrunk", where "original
    // document" would give 17.
    if (c.pagePrefix.empty()) {
      EXPECT_TRUE(
          pages[0].starts_with(server.address() + "/tolvane/webaccess/printdriver.xuf?sid="))
          << pages[0];
      EXPECT_TRUE(pages[0].ends_with("&filename=doc%201.pmf&FileSize=" +
                                     std::to_string(c.uploaded->size())))
          << pages[0];
      continue;
    }
    const std::string errorPage = server.address() + "/tolvane/webaccess/uploaderror.aspx";
    EXPECT_TRUE(pages[0].starts_with(errorPage + c.pagePrefix + library)) << pages[0];
    // Only plugin_submit_refuses both keeps the original document and logs three calls, so only
    // its page is checked for FilePath.
    if (c.documentAfter == "original document" && c.calls.size() == 3) {
      EXPECT_NE(pages[0].find("&FilePath=" + escapedDocument), std::string::npos) << pages[0];
    }
  }
}

}  // namespace
