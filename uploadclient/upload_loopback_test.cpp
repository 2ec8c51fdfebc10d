// The client over real HTTP: the native Internet backend against the
// reference server on 127.0.0.1, started and stopped by each test.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/native.h"
#include "platform/testing/fake_system.h"
#include "test_support/child_process.h"
#include "test_support/temporary_folder.h"
#include "uploadclient/file_upload_ws_proxy.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Gives the client real time, so time-outs and retries run against the live server.
class RealClock : public platform::Clock {
 public:
  // Truncates the 64-bit count, so this value wraps every 2^32 ms, about 49.7 days.
  std::uint32_t tickCount() override { return static_cast<std::uint32_t>(tickCount64()); }
  // Counts milliseconds on steady_clock, which changes to the wall clock do not move.
  std::uint64_t tickCount64() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
  void sleep(std::uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

using test_support::readFile;
using test_support::ReferenceServer;

// Splits the log into one entry per line; a final newline yields no empty entry, since getline
// stops at the end.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

// Returns "" when open is absent. When close is absent, the length passed to substr exceeds the
// text, so everything after open is returned.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
  const std::size_t start = text.find(open);
  if (start == std::string::npos) return {};
  const std::size_t end = text.find(close, start + open.size());
  return text.substr(start + open.size(), end - start - open.size());
}

// The answer of a yes/no box that means yes.
constexpr int kYes = 6;

class LoopbackTest : public ::testing::Test {
 protected:
  // Stops the server in the destructor body, before any member goes, including the folder that
  // holds its store.
  ~LoopbackTest() override { server_.reset(); }

  // Each server of a test keeps its own store and log.
  void startServer(std::vector<std::string> options) {
    // Stops the previous server before starting the next, so two never run at once; the stores are
    // named store1, store2 and so on.
    server_.reset();
    server_ = std::make_unique<ReferenceServer>(
        UPLOADWS_SERVER, folder_.path() / ("store" + std::to_string(++servers_)), options);
    // A port of 0 or less means the server did not come up.
    ASSERT_GT(server_->port(), 0);
  }

  std::string serviceUrl(const std::string& path = "/FileUploadWS/FileUploadWS.dll") const {
    return "http://127.0.0.1:" + std::to_string(server_->port()) + path + "?Handler=Default";
  }

  // Lets the transport's prompts reach the fake desktop, which answers them
  // with `answers`.
  void userAnswers(std::deque<int> answers) {
    // Without DISPLAY, the transport shows no prompt, as LoginPromptCancelled checks.
    fake.environment.variables["DISPLAY"] = ":0";
    fake.desktop.answers = std::move(answers);
  }

  // One POST of `body` straight through the Internet port, with the session's
  // time-outs; the send's result, and the status when it was sent.
  platform::ErrorCode post(platform::InternetTimeout which, std::uint32_t milliseconds,
                           const std::string& body, std::uint32_t* status) {
    // Each call opens its own session, connection and request, so the time-out set here applies to
    // this POST alone.
    std::unique_ptr<platform::InternetSession> session;
    std::unique_ptr<platform::InternetConnection> connection;
    std::unique_ptr<platform::InternetRequest> request;
    EXPECT_EQ(internet->open("test", session), 0u);
    session->setTimeout(which, milliseconds);
    EXPECT_EQ(session->connect("127.0.0.1", static_cast<std::uint16_t>(server_->port()),
                               connection),
              0u);
    platform::InternetRequestOptions options;
    options.objectPath = "/FileUploadWS/FileUploadWS.dll?Handler=Default";
    EXPECT_EQ(connection->openRequest(options, request), 0u);
    // The headers are one string, each line ended by CR LF.
    const platform::ErrorCode error = request->send(
        "SOAPAction: \"#EndUpload\"\r\nContent-Type: text/xml; charset=utf-8\r\n", body);
    // status is written only when the send succeeded; otherwise it keeps its earlier value.
    if (error == 0) request->statusCode(status);
    return error;
  }

  // The server writes one JSON object per request to requests.jsonl in its store.
  std::string log() const { return readFile(server_->store() / "requests.jsonl"); }

  test_support::TemporaryFolder folder_{"loopback"};
  int servers_ = 0;
  std::unique_ptr<ReferenceServer> server_;
  platform::testing::FakeSystem fake;
  RealClock clock;
  // Built from fake's desktop and environment, so prompts go to the fake desktop; fake is declared
  // first for that reason.
  std::unique_ptr<platform::Internet> internet =
      platform::createNativeInternet(fake.desktop, fake.environment);
  // Starts from the fake ports and swaps in the real clock, the native Internet and the native XML
  // components; debug output, desktop and environment stay fake. clock and internet are declared
  // above, so they exist when this runs.
  platform::System system{[this] {
    platform::Ports ports = fake.system().ports();
    ports.clock = &clock;
    ports.internet = internet.get();
    // Faults are read by the system's own reader, as in the program.
    ports.xmlComponents = &platform::native::xmlComponents();
    return ports;
  }()};
  platform::ScopedSystem scope{system};
};

TEST_F(LoopbackTest, WholeUploadArrivesByteForByte) {
  startServer({});
  // 200,000 bytes from a fixed seed of 7, so every run sends the same data.
  std::string document(200'000, '\0');
  std::mt19937 random(7);
  for (char& c : document) c = static_cast<char>(random());

  CFileUploadWSProxy proxy(system);
  ASSERT_EQ(proxy.SetUrl(serviceUrl()), 0u);
  std::u16string sid;
  ASSERT_EQ(
      proxy.StartUpload("C:\\spool\\a&b.pmf", static_cast<std::int32_t>(document.size()), &sid),
      0u);
  ASSERT_EQ(sid.size(), 32u);
  // Narrows each UTF-16 unit to one char; the 32-character id is used in file names in the store.
  const std::string id(sid.begin(), sid.end());
  EXPECT_EQ(proxy.sessionHeaderId(), id);
  // 65,536-byte chunks: 3 × 65,536 = 196,608, then 3,392 bytes, so 4 chunks, as the metadata check
  // expects.
  for (std::size_t at = 0; at < document.size(); at += 65536) {
    std::size_t n = std::min<std::size_t>(65536, document.size() - at);
    ASSERT_EQ(proxy.UploadChunk(static_cast<std::uint32_t>(n), document.data() + at), 0u)
        << proxy.GetFailedStepText() << proxy.GetStatusText();
  }
  ASSERT_EQ(proxy.EndUpload(), 0u);

  EXPECT_EQ(readFile(server_->store() / (id + ".data")), document);
  std::string meta = readFile(server_->store() / (id + ".json"));
  // The path's backslashes appear doubled in the JSON, and the & must arrive as a plain character.
  EXPECT_NE(meta.find("\"filename\":\"C:\\\\spool\\\\a&b.pmf\""), std::string::npos) << meta;
  EXPECT_NE(meta.find("\"chunks\":4,\"ended\":true"), std::string::npos) << meta;

  std::string requests = log();
  // Each header must appear in the log exactly as written here, quotes of the SOAPAction included.
  for (const char* expected :
       {"\"version\":\"HTTP/1.0\"", "[\"User-Agent\",\"VCSoapClient\"]", "[\"Accept\",\"text/*\"]",
        "[\"Connection\",\"Keep-Alive\"]", "[\"SOAPAction\",\"\\\"#EndUpload\\\"\"]",
        "[\"Content-Type\",\"text/xml; charset=utf-8\"]",
        "\"target\":\"/FileUploadWS/FileUploadWS.dll?Handler=Default\""}) {
    EXPECT_NE(requests.find(expected), std::string::npos) << expected;
  }
}

TEST_F(LoopbackTest, StatusAndFaultAnswers) {
  // Each "n:" option applies to the server's nth service request; the request to /missing does not
  // count as one.
  startServer({"--soap-fault", "1:Disk full", "--html-500", "2", "--no-session-header", "3"});
  CFileUploadWSProxy proxy(system);

  proxy.SetUrl(serviceUrl("/missing"));
  EXPECT_EQ(proxy.EndUpload(), platform::hresult::Fail);  // not a service request
  EXPECT_EQ(proxy.errorState, SoapClientState::ServerError);
  EXPECT_EQ(proxy.GetStatusText(), "404 Not Found");
  EXPECT_EQ(fake.debugOutput.lines.back(),
            "CFixedSoapWininetClient::SendRequest(): The server returned HTTP Error 404\n");

  proxy.SetUrl(serviceUrl());
  // A fault answered with status 500 is read as a fault: state SoapFault, code 400, and the detail
  // text.
  EXPECT_EQ(proxy.EndUpload(), platform::hresult::Fail);  // service request 1
  EXPECT_EQ(proxy.errorState, SoapClientState::SoapFault);
  EXPECT_EQ(proxy.faultInfo.code, 400);
  EXPECT_EQ(proxy.faultInfo.detail, u"Disk full");
  EXPECT_EQ(proxy.GetStatusText(), "500 Internal Server Error");

  // An HTML page with status 500 cannot be read as a fault.
  EXPECT_EQ(proxy.EndUpload(), platform::hresult::Fail);  // service request 2
  EXPECT_EQ(proxy.errorState, SoapClientState::FaultParseError);

  std::u16string sid = u"unchanged";
  // A success answer without the session header is a parse error, and sid keeps its value.
  EXPECT_EQ(proxy.StartUpload("f", 1, &sid), platform::hresult::Fail);  // service request 3
  EXPECT_EQ(proxy.errorState, SoapClientState::ParseError);
  EXPECT_EQ(sid, u"unchanged");
}

TEST_F(LoopbackTest, ServerThatListensLateIsWaitedFor) {
  startServer({"--refuse", "3"});
  {
    // One second leaves no room for a retry: the refusal is the answer.
    CFileUploadWSProxy impatient(system);
    // A one-second time-out ends the attempt while the server still refuses.
    impatient.timeout = 1000;
    impatient.SetUrl(serviceUrl());
    EXPECT_EQ(impatient.EndUpload(), platform::hresult::Fail);
    EXPECT_EQ(impatient.errorState, SoapClientState::SendError);
    EXPECT_EQ(impatient.lastError, platform::error::InternetCannotConnect);
    EXPECT_EQ(impatient.GetFailedStepText(), "HttpSendRequest failed");
  }
  // With the default time-out, connecting is retried until the server listens.
  CFileUploadWSProxy proxy(system);
  proxy.SetUrl(serviceUrl());
  std::u16string sid;
  EXPECT_EQ(proxy.StartUpload("late.pmf", 0, &sid), 0u);
  EXPECT_EQ(proxy.lastError, 0u);
  EXPECT_EQ(proxy.GetFailedStepText(), "");
  EXPECT_FALSE(sid.empty());
}

TEST_F(LoopbackTest, LoginPromptCancelled) {
  // The server demands credentials, so each request is answered 401.
  startServer({"--auth", "user:secret"});
  CFileUploadWSProxy proxy(system);
  proxy.SetUrl(serviceUrl());

  // No display: nobody is asked, the prompt counts as cancelled.
  EXPECT_EQ(proxy.EndUpload(), platform::hresult::Fail);
  EXPECT_EQ(proxy.errorState, SoapClientState::SendError);
  EXPECT_EQ(proxy.GetStatusText(), "401 Unauthorized");
  EXPECT_EQ(proxy.GetFailedStepText(), "InternetErrorDlg cancelled by user");
  EXPECT_TRUE(fake.desktop.boxes.empty());

  // With a display the user is asked, and cancels.
  fake.environment.variables["DISPLAY"] = ":0";
  fake.desktop.answers = {platform::answer::Cancel};
  EXPECT_EQ(proxy.EndUpload(), platform::hresult::Fail);
  EXPECT_EQ(proxy.GetFailedStepText(), "InternetErrorDlg cancelled by user");
  ASSERT_EQ(fake.desktop.boxes.size(), 1u);
  EXPECT_EQ(fake.desktop.boxes[0].caption, "Login required");
  EXPECT_NE(fake.desktop.boxes[0].text.find("127.0.0.1"), std::string::npos);
}

// The time-outs bound a server that stops: one that does not read the
// request, and one that does not answer. Each server here would answer in the
// end, so without the time-out under test the exchange would go through.
TEST_F(LoopbackTest, SendAndReceiveTimeoutsEndAStalledExchange) {
  // 32 << 20 is 33,554,432 bytes.
  const std::string large(32 << 20, 'x');  // more than the sockets hold
  std::uint32_t status = 0;
  {
    // The stall lasts 5000 ms: longer than 1000 ms, shorter than 10,000.
    startServer({"--stall-read", "1:5000"});
    EXPECT_EQ(post(platform::InternetTimeout::Send, 1000, large, &status),
              platform::error::InternetTimeout);
    EXPECT_EQ(post(platform::InternetTimeout::Send, 10'000, large, &status), 0u);
    // The body is plain x's, so the server reads it and answers 500.
    EXPECT_EQ(status, 500u);  // not a SOAP envelope: but read, and answered
  }
  {
    // The answer is delayed 3000 ms, between the two receive time-outs tried.
    startServer({"--slow", "1:3000"});
    EXPECT_EQ(post(platform::InternetTimeout::Receive, 1000, "<x/>", &status),
              platform::error::InternetTimeout);
    EXPECT_EQ(post(platform::InternetTimeout::Receive, 10'000, "<x/>", &status), 0u);
    EXPECT_EQ(status, 500u);
  }
  // Through the client: the time-out is a send failure with its own code.
  startServer({"--slow", "1:3000"});
  CFileUploadWSProxy proxy(system);
  // Below the server's 3000 ms delay.
  proxy.timeout = 1000;
  proxy.SetUrl(serviceUrl());
  std::u16string sid;
  EXPECT_EQ(proxy.StartUpload("slow.pmf", 1, &sid), platform::hresult::Fail);
  EXPECT_EQ(proxy.errorState, SoapClientState::SendError);
  EXPECT_EQ(proxy.lastError, platform::error::InternetTimeout);
  EXPECT_EQ(proxy.GetFailedStepText(), "HttpSendRequest failed");
}

TEST_F(LoopbackTest, RedirectionsAreFollowedAsTheBrowserFollowsThem) {
  const std::string service = "/FileUploadWS/FileUploadWS.dll?Handler=Default";
  {
    // 307 sends the same POST again.
    startServer({"--redirect", "1:307:" + service});
    CFileUploadWSProxy proxy(system);
    proxy.SetUrl(serviceUrl());
    std::u16string sid;
    ASSERT_EQ(proxy.StartUpload("moved.pmf", 5, &sid), 0u) << proxy.GetStatusText();
    EXPECT_EQ(sid.size(), 32u);
    // The log has one line for the redirect and one for the repeated POST, whose bodies must
    // match.
    const std::vector<std::string> requests = lines(log());
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find("\"status\":307"), std::string::npos);
    EXPECT_NE(requests[1].find("\"method\":\"POST\""), std::string::npos);
    // Compares the JSON body values of the two requests.
    EXPECT_EQ(between(requests[0], "\"body\":", ",\"body_base64\""),
              between(requests[1], "\"body\":", ",\"body_base64\""));
  }
  {
    // 302 asks for the new address with GET, which the service does not serve.
    startServer({"--redirect", "1:302:" + service});
    CFileUploadWSProxy proxy(system);
    proxy.SetUrl(serviceUrl());
    EXPECT_EQ(proxy.EndUpload(), platform::hresult::Fail);
    EXPECT_EQ(proxy.errorState, SoapClientState::ServerError);
    EXPECT_EQ(proxy.GetStatusText(), "404 Not Found");
    const std::vector<std::string> requests = lines(log());
    ASSERT_EQ(requests.size(), 2u);
    // The redirect target is fetched with GET.
    EXPECT_NE(requests[1].find("\"method\":\"GET\""), std::string::npos);
  }
  {
    // A server that redirects for ever: after ten, the redirection stands.
    startServer({"--redirect", "*:307:" + service});
    CFileUploadWSProxy proxy(system);
    proxy.SetUrl(serviceUrl());
    EXPECT_EQ(proxy.EndUpload(), platform::hresult::Fail);
    EXPECT_EQ(proxy.errorState, SoapClientState::ServerError);
    EXPECT_EQ(proxy.GetStatusText(), "307 Temporary Redirect");
    // The original request plus ten redirects gives 11 log lines.
    EXPECT_EQ(lines(log()).size(), 11u);
  }
}

// The certificate question comes once for the upload, not once per chunk.
TEST_F(LoopbackTest, AcceptedCertificateStaysAcceptedForTheUpload) {
  // The server uses a certificate the client does not trust, so the first request raises a prompt.
  startServer({"--tls"});
  userAnswers({kYes});
  CFileUploadWSProxy proxy(system);
  proxy.SetUrl("https://127.0.0.1:" + std::to_string(server_->port()) +
               "/FileUploadWS/FileUploadWS.dll?Handler=Default");
  std::u16string sid;
  // 3000 bytes declared, sent as three chunks of 1000.
  ASSERT_EQ(proxy.StartUpload("tls.pmf", 3000, &sid), 0u) << proxy.lastError;
  const std::string chunk(1000, 'c');
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(proxy.UploadChunk(1000, chunk.data()), 0u) << proxy.lastError;
  }
  ASSERT_EQ(proxy.EndUpload(), 0u);
  // Five requests in all, but a single prompt.
  ASSERT_EQ(fake.desktop.boxes.size(), 1u);
  EXPECT_EQ(fake.desktop.boxes[0].caption, "Security warning");
  EXPECT_NE(fake.desktop.boxes[0].text.find("authority that is not trusted"), std::string::npos);
  EXPECT_EQ(readFile(server_->store() / (std::string(sid.begin(), sid.end()) + ".data")),
            chunk + chunk + chunk);
}

// A redirection from http to https asks first (12039), then the unknown
// certificate asks (12045); declined, the request fails as the dialog's.
TEST_F(LoopbackTest, RedirectionToHttpsGoesThroughThePrompts) {
  // Built directly, not through startServer, so it keeps running beside server_ and has its own
  // store.
  ReferenceServer secure(UPLOADWS_SERVER, folder_.path() / "secure", {"--tls"});
  ASSERT_GT(secure.port(), 0);
  const std::string target = "https://127.0.0.1:" + std::to_string(secure.port()) +
                             "/FileUploadWS/FileUploadWS.dll?Handler=Default";
  startServer({"--redirect", "*:307:" + target});

  // The one answer declines the first prompt.
  userAnswers({2 /* No */});
  {
    CFileUploadWSProxy proxy(system);
    proxy.SetUrl(serviceUrl());
    EXPECT_EQ(proxy.EndUpload(), platform::hresult::Fail);
    EXPECT_EQ(proxy.errorState, SoapClientState::SendError);
    EXPECT_EQ(proxy.GetFailedStepText(), "InternetErrorDlg cancelled by user");
    // lastError holds the redirect prompt's code, not the certificate's.
    EXPECT_EQ(proxy.lastError, platform::error::InternetHttpToHttpsOnRedir);
  }

  // Cleared so that the count below covers only the second proxy.
  fake.desktop.boxes.clear();
  // The first answer accepts the redirect, the second the certificate; later requests raise no
  // prompt.
  userAnswers({kYes, kYes});
  CFileUploadWSProxy proxy(system);
  proxy.SetUrl(serviceUrl());
  std::u16string sid;
  ASSERT_EQ(proxy.StartUpload("secure.pmf", 4, &sid), 0u) << proxy.lastError;
  ASSERT_EQ(proxy.UploadChunk(4, "data"), 0u) << proxy.lastError;
  ASSERT_EQ(proxy.EndUpload(), 0u) << proxy.lastError;
  // Three requests, two prompts.
  ASSERT_EQ(fake.desktop.boxes.size(), 2u);
  EXPECT_NE(fake.desktop.boxes[0].text.find("secure address:\n" + target), std::string::npos)
      << fake.desktop.boxes[0].text;
  EXPECT_NE(fake.desktop.boxes[1].text.find("authority that is not trusted"), std::string::npos);
  // The data is stored by the secure server, not by the one that redirected.
  EXPECT_EQ(readFile(secure.store() / (std::string(sid.begin(), sid.end()) + ".data")), "data");
}

}  // namespace
