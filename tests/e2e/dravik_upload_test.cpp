// The whole upload with the real programs: Dravik on a real document, the
// reference server on loopback with its faults, and the recorder as the
// browser. Each scenario is judged by what the server saw (its request log and
// store), the pages the browser was given, the boxes on standard error and
// whether the document is still there.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support/child_process.h"
#include "test_support/temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildResult;

// The paths of the three programs come from macros the build defines.
constexpr const char* kDravik = VARDO_DRAVIK_PATH;
constexpr const char* kRecorder = VARDO_RECORDER_PATH;
constexpr const char* kServerProgram = VARDO_UPLOADWS_SERVER_PATH;

// Dravik needs some 16 MiB; a server that never stops answering used to take
// it into the gigabytes within seconds. Sanitizer builds need more.
constexpr long kMaxResidentKiB = 256 << 10;

// How the document reaches Dravik.
enum class Document {
  File,        // a file holding `content`
  Sparse4GiB,  // a file of exactly 4 GiB that takes no space
  Pipe,        // a named pipe: a header's worth of bytes, then `content` once the
               // browser has ended
  Unreadable,  // a path that opens but fails every read
};

// What the association's command does with a page.
enum class Browser {
  Open,    // logs the page and stays until the scenario ends
  Closes,  // logs the page and ends at once
  Absent,  // names a program that does not exist
};

// One row of the tables below, run by check(). options follow Dravik's fixed arguments and
// serverOptions go to the reference server. content is both what Dravik reads and the text whose
// accepted prefix the store must hold.
struct Scenario {
  const char* name;
  Document document;
  std::string content;
  std::vector<std::string> options;
  std::vector<std::string> serverOptions;
  Browser browser;
  // "<operation> <size> [<status when not 200>]", size being the StartUpload
  // file size or the bytes of a chunk.
  std::vector<std::string> requests;
  // Page addresses, with {server}, {sid} and {doc} put in; "*" matches any
  // text (the system's wording of an error code).
  std::vector<std::string> pages;
  // Lines of standard error, matched in order, with the same placeholders and "*" as pages.
  std::vector<std::string> boxes;
  // Compared with whether the path itself exists, pipes included.
  bool documentKept;
};

// A linear congruential generator with a fixed seed that keeps the top byte of each state, so
// equal counts always give equal bytes. The uint32_t arithmetic wraps modulo 2^32.
std::string bytes(std::size_t count) {
  std::string text(count, '\0');
  std::uint32_t state = 12345;
  for (char& c : text) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return text;
}

// The header is 24 bytes of text, five 32-bit values written low byte first, one byte and 11 zero
// bytes: 56 bytes in all. The result is 56 + 1000 = 1056 bytes, the size the meta-file scenarios
// expect.
std::string metaFile(std::uint32_t version) {
  std::string header = "VARDO PRINTER META FILE ";
  auto put32 = [&](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) header += static_cast<char>(value >> (8 * i));
  };
  put32(version);
  put32(0);                         // compressed
  put32(0);                         // recordSetParameter
  put32(1);                         // recordSet
  put32(4);                         // pageCountPlusOne
  header += static_cast<char>(40);  // sizeRatio
  header += std::string(11, '\0');
  return header + bytes(1000);
}

// Only the first "*" splits the pattern. The rest, which may hold more stars, is tried recursively
// against every suffix starting at the end of the prefix, the empty suffix included. For "a*c" and
// "abc" the suffixes "bc", "c" and "" are tried, and "c" matches. A text shorter than the prefix
// fails at starts_with.
bool globMatch(std::string_view pattern, std::string_view text) {
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == text;
  if (!text.starts_with(pattern.substr(0, star))) return false;
  const std::string_view rest = pattern.substr(star + 1);
  for (std::size_t at = star; at <= text.size(); ++at) {
    if (globMatch(rest, text.substr(at))) return true;
  }
  return false;
}

// Lines and patterns pair up by position; a count mismatch is reported, and only the common part
// is compared.
void expectLinesMatch(const std::vector<std::string>& patterns,
                      const std::vector<std::string>& lines, const char* what) {
  EXPECT_EQ(lines.size(), patterns.size()) << what;
  for (std::size_t i = 0; i < std::min(lines.size(), patterns.size()); ++i) {
    EXPECT_TRUE(globMatch(patterns[i], lines[i]))
        << what << " " << i << "\n  expected " << patterns[i] << "\n  got      " << lines[i];
  }
}

// Browsers log their pages in their own time, so pages opened one after the
// other may arrive in either order: each pattern takes one line of its own.
void expectSameLines(const std::vector<std::string>& patterns, std::vector<std::string> lines,
                     const char* what) {
  EXPECT_EQ(lines.size(), patterns.size()) << what;
  for (const std::string& pattern : patterns) {
    const auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return globMatch(pattern, line);
    });
    if (found == lines.end()) {
      ADD_FAILURE() << what << " missing: " << pattern;
    } else {
      // A matched line is removed so it cannot satisfy a second pattern.
      lines.erase(found);
    }
  }
  // Lines that no pattern took are failures too.
  for (const std::string& line : lines) ADD_FAILURE() << what << " unexpected: " << line;
}

// An empty from returns the text unchanged. Each search resumes after the inserted text, so a
// replacement that holds from is not replaced again and the loop ends.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The text of a JSON string member of one log line.
std::string jsonText(const std::string& line, const std::string& key) {
  const std::string opening = "\"" + key + "\":\"";
  std::size_t at = line.find(opening);
  if (at == std::string::npos) return {};
  std::string text;
  for (at += opening.size(); at < line.size() && line[at] != '"'; ++at) {
    if (line[at] != '\\' || at + 1 >= line.size()) {
      text += line[at];
      continue;
    }
    const char escaped = line[++at];
    text += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped == 't' ? '\t' : escaped;
  }
  return text;
}

// Returns empty when open is absent. When close is absent, end is npos, the length passed to
// substr runs past the text, and the whole rest of the text is returned.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
  const std::size_t start = text.find(open);
  if (start == std::string::npos) return {};
  const std::size_t end = text.find(close, start + open.size());
  return text.substr(start + open.size(), end - start - open.size());
}

// One request of the server's log as the scenarios state it.
std::string describeRequest(const std::string& line) {
  const std::string body = jsonText(line, "body");
  std::string operation = between(line, "SOAPAction\",\"\\\"#", "\\\"");
  std::string text = operation;
  if (operation == "StartUpload") text += " " + between(body, "<filesize>", "</filesize>");
  if (operation == "UploadChunk") {
    const std::string data = between(body, "<chunkdata>", "</chunkdata>");
    const std::size_t padding = data.ends_with("==") ? 2 : data.ends_with('=') ? 1 : 0;
    text += " " + std::to_string(data.size() / 4 * 3 - padding);
  }
  const std::string status = between(line, "\"status\":", ",");
  if (status != "200") text += " " + status;
  return text;
}

// Splits on newlines; a final newline adds no empty line, and any \r stays in its line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

// Every scenario of a table shares this folder; check() removes browser.open and the document at
// its end so the next scenario starts clean.
class DravikUpload : public ::testing::Test {
 protected:
  fs::path document() const { return folder.path() / "doc.pmf"; }
  fs::path pagesLog() const { return folder.path() / "pages.log"; }
  fs::path browserOpen() const { return folder.path() / "browser.open"; }

  // Absent names a program that is not in the folder. Open adds --while-exists browser.open, so
  // that recorder stays until check() removes the file; Closes leaves the option out. Quotes in
  // the value are backslash-escaped for the .reg format.
  void writeRegistry(Browser browser) {
    std::string command;
    if (browser == Browser::Absent) {
      command = "\\\"" + (folder.path() / "no-such-browser").string() + "\\\" \\\"%1\\\"";
    } else {
      command = "\\\"" + std::string(kRecorder) + "\\\" --log \\\"" + pagesLog().string() + "\\\"";
      if (browser == Browser::Open) {
        command += " --while-exists \\\"" + browserOpen().string() + "\\\"";
      }
      command += " \\\"%1\\\"";
    }
    std::ofstream(folder.path() / "registry.reg")
        << "Windows Registry Editor Version 5.00\n\n"
        << "[HKEY_CLASSES_ROOT\\.htm]\n@=\"htmlfile\"\n\n"
        << "[HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command]\n"
        << "@=\"" << command << "\"\n";
  }

  // Plays the print driver that spools through a pipe: a header's worth of
  // bytes, then, once the wizard's browser has ended, the rest.
  ChildResult runOnPipe(const std::vector<std::string>& arguments,
                        const std::map<std::string, std::string>& variables,
                        const std::string& rest) {
    // The document path becomes a named pipe, and Dravik is started before the test opens it for
    // writing.
    EXPECT_EQ(::mkfifo(document().c_str(), 0600), 0);
    test_support::Child dravik(kDravik, arguments, variables, folder.path());
    const int pipe = test_support::openPipeForWriting(document());
    EXPECT_GE(pipe, 0);
    // Without a writer nothing can be fed, so the test only waits for Dravik's end.
    if (pipe < 0) return dravik.wait();
    // 56 bytes, as long as the header metaFile builds.
    const std::string header(56, 'h');
    EXPECT_EQ(::write(pipe, header.data(), header.size()), 56);
    // Waits until the wizard page has been logged.
    EXPECT_EQ(test_support::waitForLines(pagesLog(), 1).size(), 1u);
    // Polls hasEndedChild on Dravik's pid every 5 ms for at most 20 s; the rest is written whether
    // or not it turned true.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!test_support::hasEndedChild(dravik.pid()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // With -checkwizard no, these 4 bytes of "rest" are the one chunk the scenario expects, and
    // the store must hold only "rest", not the 56 header bytes.
    EXPECT_EQ(::write(pipe, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::close(pipe);
    return dravik.wait();
  }

  void check(const Scenario& s) {
    SCOPED_TRACE(s.name);
    test_support::TemporaryFolder store;
    // A fresh store and server for each scenario, with that scenario's faults.
    test_support::ReferenceServer server(kServerProgram, store.path(), s.serverOptions);
    ASSERT_FALSE(server.address().empty());
    fs::remove(pagesLog());
    writeRegistry(s.browser);
    // Created afresh so an Open browser stays for the whole scenario.
    std::ofstream(browserOpen()) << "open";

    std::string path = document().string();
    switch (s.document) {
      case Document::File:
        std::ofstream(document(), std::ios::binary) << s.content;
        break;
      case Document::Sparse4GiB:
        std::ofstream(document(), std::ios::binary).close();
        // 1 << 32 is 4294967296 bytes, the FileSize the too-large page must carry.
        fs::resize_file(document(), std::uintmax_t{1} << 32);
        break;
      case Document::Unreadable:
        // Dravik opens this path as its own process's memory. Its wizard page names the file
        // "mem", and the path counts as kept.
        path = "/proc/self/mem";
        break;
      case Document::Pipe:
        // runOnPipe makes the pipe.
        break;
    }

    std::vector<std::string> arguments = {"-file",          path,     "-server",
                                          server.address(), "-debug", "2"};
    arguments.insert(arguments.end(), s.options.begin(), s.options.end());
    const std::map<std::string, std::string> variables = {
        {"VARDO_REGISTRY", (folder.path() / "registry.reg").string()}};
    const ChildResult result = s.document == Document::Pipe
                                   ? runOnPipe(arguments, variables, s.content)
                                   : test_support::runChild(kDravik, arguments, variables, folder.path());
    // Dravik exits 0 in every scenario, the failing ones included.
    EXPECT_EQ(result.exitCode, 0);
    // Whatever the server sends: an answer is held only up to its bound.
    EXPECT_LT(result.peakKiB, kMaxResidentKiB);

    // The session id is the stem of the .json file the server keeps in the store. It stays empty
    // when there is none, as in the 4 GiB row, which makes no request.
    std::string sessionId;
    for (const auto& entry : fs::directory_iterator(store.path())) {
      if (entry.path().extension() == ".json") sessionId = entry.path().stem().string();
    }
    auto fill = [&](const std::string& pattern) {
      return replaceAll(
          replaceAll(replaceAll(pattern, "{server}", server.address()), "{sid}", sessionId),
          "{doc}", path);
    };

    std::vector<std::string> requests;
    std::size_t accepted = 0;
    for (const std::string& line : lines(test_support::readFile(server.requestLog()))) {
      requests.push_back(describeRequest(line));
      // A chunk counts as accepted only when describeRequest added no status. The search starts
      // after the 12 characters of "UploadChunk ", so "UploadChunk 3616 500" is skipped. In the
      // third-chunk failure, 8192 + 8192 = 16384 bytes are accepted, which is the FileOffset its
      // error page carries.
      if (requests.back().starts_with("UploadChunk ") &&
          requests.back().find(' ', 12) == std::string::npos) {
        accepted += std::stoul(requests.back().substr(12));
      }
    }
    EXPECT_EQ(requests, s.requests);
    if (!sessionId.empty()) {
      // The server holds exactly the bytes it accepted, in the document's order.
      EXPECT_EQ(test_support::readFile(store.path() / (sessionId + ".data")), s.content.substr(0, accepted));
    }

    std::vector<std::string> pages;
    for (const std::string& page : s.pages) pages.push_back(fill(page));
    // Pages may arrive in any order; when none are expected, no time is given to wait.
    expectSameLines(
        pages,
        test_support::waitForLines(pagesLog(), pages.size(), std::chrono::seconds(pages.empty() ? 0 : 20)),
        "page");
    std::vector<std::string> boxes;
    for (const std::string& box : s.boxes) boxes.push_back(fill(box));
    expectLinesMatch(boxes, lines(result.standardError), "box");
    // symlink_status tests the path itself without following a link.
    EXPECT_EQ(fs::exists(fs::symlink_status(path)), s.documentKept);

    // Removing browser.open lets an Open recorder end, and removing the document clears a pipe so
    // the next mkfifo can create it again.
    fs::remove(browserOpen());
    fs::remove(document());
  }

  test_support::TemporaryFolder folder;
};

// {server}, {sid} and {doc} in these patterns are filled in by check().
const std::string kWizard = "{server}/tolvane/webaccess/printdriver.xuf?sid={sid}&filename=doc.pmf";
const std::string kError = "{server}/tolvane/webaccess/uploaderror.aspx?";
const std::string kServiceUrl = "{server}/FileUploadWS/FileUploadWS.dll?Handler=Default";
// The service address as a query value, with ? and = percent-encoded.
const std::string kServiceUrlValue = "{server}/FileUploadWS/FileUploadWS.dll%3fHandler%3dDefault";
const std::string kSoapFault = "SOAP%20error%207:%20The%20server%20returned%20a%20SOAP%20fault.";
// The text after the code is the system's wording, so "*" stands for it.
const std::string kStatus500 = "&Status=500%20Internal%20Server%20Error&SystemError=0x80004005*";

TEST_F(DravikUpload, Scenarios) {
  // The rows expect 65536-byte chunks by default: 131072 bytes take two chunks, and 100000 takes
  // 65536 + 34464. -chunksize 8 gives 8192-byte chunks, so 20000 is 8192 + 8192 + 3616. For
  // version 5, the meta-file row expects pagecount=3 from the 4 written as pageCountPlusOne.
  const Scenario scenarios[] = {
      {"empty document",
       Document::File,
       "",
       {},
       {},
       Browser::Open,
       {"StartUpload 0", "EndUpload"},
       {kWizard + "&FileSize=0"},
       {},
       false},
      {"exactly two chunks",
       Document::File,
       bytes(131072),
       {},
       {},
       Browser::Open,
       {"StartUpload 131072", "UploadChunk 65536", "UploadChunk 65536", "EndUpload"},
       {kWizard + "&FileSize=131072"},
       {},
       false},
      {"-chunksize 8",
       Document::File,
       bytes(20000),
       {"-chunksize", "8"},
       {},
       Browser::Open,
       {"StartUpload 20000", "UploadChunk 8192", "UploadChunk 8192", "UploadChunk 3616",
        "EndUpload"},
       {kWizard + "&FileSize=20000"},
       {},
       false},
      // Chunks of nothing would close the session unsent and then delete the
      // document: 0 takes the default size.
      {"-chunksize 0",
       Document::File,
       bytes(100000),
       {"-chunksize", "0"},
       {},
       Browser::Open,
       {"StartUpload 100000", "UploadChunk 65536", "UploadChunk 34464", "EndUpload"},
       {kWizard + "&FileSize=100000"},
       {},
       false},
      {"4 GiB",
       Document::Sparse4GiB,
       "",
       {},
       {},
       Browser::Open,
       {},
       {kError + "Failure=File%20too%20large&FileSize=4294967296&FilePath={doc}"},
       {"Dravik: 13*{doc}", "File too large: {doc}"},
       true},
      {"a meta file with statistics",
       Document::File,
       metaFile(5),
       {},
       {},
       Browser::Open,
       {"StartUpload 1056", "UploadChunk 1056", "EndUpload"},
       {kWizard + "&FileSize=1056&compressionrate=60&pagecount=3"},
       {},
       false},
      {"version-4 header",
       Document::File,
       metaFile(4),
       {},
       {},
       Browser::Open,
       {"StartUpload 1056", "UploadChunk 1056", "EndUpload"},
       {kWizard + "&FileSize=1056"},
       {},
       false},
      {"not a meta file",
       Document::File,
       "plain text, no header\n",
       {},
       {},
       Browser::Open,
       {"StartUpload 22", "UploadChunk 22", "EndUpload"},
       {kWizard + "&FileSize=22"},
       {},
       false},
      {"browser already ended",
       Document::Pipe,
       "rest",
       {},
       {},
       Browser::Closes,
       {"StartUpload 0", "EndUpload"},
       {kWizard + "&FileSize=0"},
       {"Dravik: 1223*" + kWizard + "&FileSize=0",
        "Dravik(1): UploadChunk aborted: The wizzard has been cancelled"},
       false},
      {"-checkwizard no",
       Document::Pipe,
       "rest",
       {"-checkwizard", "no"},
       {},
       Browser::Closes,
       {"StartUpload 0", "UploadChunk 4", "EndUpload"},
       {kWizard + "&FileSize=0"},
       {},
       false},
      {"StartUpload failing",
       Document::File,
       bytes(1000),
       {},
       {"--soap-fault", "1:Disk full"},
       Browser::Open,
       {"StartUpload 1000 500"},
       {kError + "Failure=" + kSoapFault + "&errordetail=Disk%20full&action=StartUpload" +
        "&filename=doc.pmf&FileSize=1000&URL=" + kServiceUrlValue + kStatus500},
       {"Dravik: 0x80004005*" + kServiceUrl,
        "StartUpload failed: SOAP error 7: The server returned a SOAP fault. Disk full"},
       false},
      {"UploadChunk failing on the third chunk",
       Document::File,
       bytes(20000),
       {"-chunksize", "8"},
       {"--soap-fault", "4:Chunk lost"},
       Browser::Open,
       {"StartUpload 20000", "UploadChunk 8192", "UploadChunk 8192", "UploadChunk 3616 500"},
       {kWizard + "&FileSize=20000",
        kError + "sid={sid}&Failure=" + kSoapFault +
            "&errordetail=Chunk%20lost&action=UploadChunk&filename=doc.pmf&FileSize=20000" +
            "&FileOffset=16384&URL=" + kServiceUrlValue + kStatus500},
       {"Dravik: 0x80004005*" + kServiceUrl,
        "Dravik(1): UploadChunk failed: SOAP error 7: The server returned a SOAP fault. "
        "Chunk lost"},
       false},
      {"EndUpload failing",
       Document::File,
       bytes(10000),
       {"-chunksize", "8"},
       {"--soap-fault", "4:Not closed"},
       Browser::Open,
       {"StartUpload 10000", "UploadChunk 8192", "UploadChunk 1808", "EndUpload 500"},
       {kWizard + "&FileSize=10000",
        kError + "sid={sid}&Failure=" + kSoapFault +
            "&errordetail=Not%20closed&action=EndUpload&filename=doc.pmf&FileSize=10000" +
            "&FileOffset=10000&URL=" + kServiceUrlValue + kStatus500},
       {"Dravik: 0x80004005*" + kServiceUrl,
        "EndUpload failed: SOAP error 7: The server returned a SOAP fault. Not closed"},
       false},
      {"read error",
       Document::Unreadable,
       "",
       {},
       {},
       Browser::Open,
       {"StartUpload 0", "EndUpload"},
       {"{server}/tolvane/webaccess/printdriver.xuf?sid={sid}&filename=mem&FileSize=0",
        kError + "sid={sid}&FilePath=/proc/self/mem&Failure=Cannot%20read%20file&FileSize=0" +
            "&FileOffset=0&SystemError=31:*"},
       {"Dravik: 31:*/proc/self/mem"},
       true},
      {"wizard page not openable",
       Document::File,
       bytes(1000),
       {},
       {},
       Browser::Absent,
       {"StartUpload 1000"},
       {},
       {"Dravik: 2:*no-such-browser\" \"" + kWizard + "&FileSize=1000\"",
        "Dravik(2): OpenURL: Browse failed",
        "Dravik(1): Cannot browse to the wizard page: " + kWizard + "&FileSize=1000"},
       false},
      {"-delete no",
       Document::File,
       bytes(1000),
       {"-delete", "no"},
       {},
       Browser::Open,
       {"StartUpload 1000", "UploadChunk 1000", "EndUpload"},
       {kWizard + "&FileSize=1000"},
       {},
       true},
  };
  // An ASSERT inside check() ends only that scenario, and SCOPED_TRACE names the scenario in each
  // failure.
  for (const Scenario& s : scenarios) check(s);
}

// The read and send failures the hostile rows expect, percent-encoded as they appear in the pages.
const std::string kReadError = "SOAP%20error%209:%20Failed%20while%20reading%20the%20response.";
const std::string kSendError = "SOAP%20error%205:%20Failed%20to%20send%20the%20message.";

// Servers that answer wrongly at the level of the connection: each failure
// reads as the failed step it is, the document goes as the failure table
// says, and Dravik's memory stays flat.
TEST_F(DravikUpload, HostileServers) {
  // Each row has the server inject one fault. Only the connection-closed row keeps the document,
  // because it runs with -delete no. Both dripping rows use -timeout 2: the faster drip completes
  // the whole upload, and the slower one ends in a read failure.
  const Scenario scenarios[] = {
      {"endless answer",
       Document::File,
       bytes(1000),
       {},
       {"--endless", "1"},
       Browser::Open,
       {"StartUpload 1000"},
       {kError + "Failure=" + kReadError + "&action=StartUpload&filename=doc.pmf&FileSize=1000" +
        "&URL=" + kServiceUrlValue + "&Connection=InternetReadFile%20failed&SystemError=4336:*"},
       {"Dravik: 4336:*" + kServiceUrl,
        "StartUpload failed: SOAP error 9: Failed while reading the response."},
       false},
      {"answer cut off in the middle",
       Document::File,
       bytes(20000),
       {"-chunksize", "8"},
       {"--cut", "2"},
       Browser::Open,
       {"StartUpload 20000", "UploadChunk 8192"},
       {kWizard + "&FileSize=20000",
        kError + "sid={sid}&Failure=" + kReadError +
            "&action=UploadChunk&filename=doc.pmf&FileSize=20000&FileOffset=0&URL=" +
            kServiceUrlValue + "&Connection=InternetReadFile%20failed&SystemError=12030:*"},
       {"Dravik: 12030:*" + kServiceUrl,
        "Dravik(1): UploadChunk failed: SOAP error 9: Failed while reading the response."},
       false},
      {"connection closed before the status line",
       Document::File,
       bytes(1000),
       {"-delete", "no"},
       {"--close", "1"},
       Browser::Open,
       {"StartUpload 1000 0"},
       {kError + "Failure=" + kSendError + "&action=StartUpload&filename=doc.pmf&FileSize=1000" +
        "&URL=" + kServiceUrlValue + "&Connection=HttpSendRequest%20failed&SystemError=12152:*"},
       {"Dravik: 12152:*" + kServiceUrl,
        "StartUpload failed: SOAP error 5: Failed to send the message."},
       true},
      {"status line that is not HTTP",
       Document::File,
       bytes(1000),
       {},
       {"--not-http", "3"},
       Browser::Open,
       {"StartUpload 1000", "UploadChunk 1000", "EndUpload 0"},
       {kWizard + "&FileSize=1000",
        kError + "sid={sid}&Failure=" + kSendError +
            "&action=EndUpload&filename=doc.pmf&FileSize=1000&FileOffset=1000&URL=" +
            kServiceUrlValue + "&Connection=HttpSendRequest%20failed&SystemError=12152:*"},
       {"Dravik: 12152:*" + kServiceUrl,
        "EndUpload failed: SOAP error 5: Failed to send the message."},
       false},
      {"huge header",
       Document::File,
       bytes(1000),
       {},
       {"--huge-header", "1:16000000"},
       Browser::Open,
       {"StartUpload 1000"},
       {kError + "Failure=" + kSendError + "&action=StartUpload&filename=doc.pmf&FileSize=1000" +
        "&URL=" + kServiceUrlValue + "&Connection=HttpSendRequest%20failed&SystemError=4336:*"},
       {"Dravik: 4336:*" + kServiceUrl,
        "StartUpload failed: SOAP error 5: Failed to send the message."},
       false},
      // A byte every 30 ms shows progress well within the 2-second time-out,
      // and the answer would take some 15 s; its deadline, twice that
      // time-out, ends it.
      {"answer dripping a byte at a time",
       Document::File,
       bytes(1000),
       {"-timeout", "2"},
       {"--drip", "1:30"},
       Browser::Open,
       {"StartUpload 1000"},
       {kError + "Failure=" + kReadError + "&action=StartUpload&filename=doc.pmf&FileSize=1000" +
        "&URL=" + kServiceUrlValue + "&Connection=InternetReadFile%20failed&SystemError=12002:*"},
       {"Dravik: 12002:*" + kServiceUrl,
        "StartUpload failed: SOAP error 9: Failed while reading the response."},
       false},
      {"slow but whole answer",
       Document::File,
       bytes(1000),
       {"-timeout", "2"},
       {"--drip", "1:1"},
       Browser::Open,
       {"StartUpload 1000", "UploadChunk 1000", "EndUpload"},
       {kWizard + "&FileSize=1000"},
       {},
       false},
  };
  for (const Scenario& s : scenarios) check(s);
}

}  // namespace
