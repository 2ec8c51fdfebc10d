/*
 * Drives the upload client's SOAP-over-HTTP requests against a scripted internet layer and a fake
 * system, checking the exact handle events, headers and bodies it produces. The fixture feeds each
 * scripted exchange's duration into the fake clock, so retry budgets, sleeps and tick wrap are
 * measured without real waiting. Each test queues exchanges, calls SendRequest, then reads
 * errorState, lastError, the failed-step and status texts, the response stream and the debug
 * output lines. ResetForRequest goes between requests on one client, and SetUrl and destruction
 * are checked for closing the handles they own. Parameterised suites cover URL splitting, connect
 * retries, HTTP statuses and faults, prompts and opening failures.
 */
#include "uploadclient/soap_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/testing/fake_system.h"
#include "platform/testing/scripted_internet.h"
#include "test_support/system_sax_reader.h"

namespace {

using platform::ErrorCode;
using platform::testing::ScriptedExchange;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The header block ends in CRLF; the first test shows the client appending its Content-Type line
// right after it, so the sent headers are this text followed by one more line.
constexpr char kAction[] = "SOAPAction: \"#UploadChunk\"\r\n";

// A well-formed SOAP 500 fault whose detail text the status cases expect in faultInfo.detail when
// the system reader is present.
const std::string kReadableFault =
    R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>)"
    "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>No session</faultstring>"
    "<detail>Session 42 has expired</detail></soap:Fault></soap:Body></soap:Envelope>";

// Re-exports the base constructors and the protected requestBody accessor so tests can set and
// inspect the outgoing body.
class Client : public CFixedSoapWininetClient {
 public:
  using CFixedSoapWininetClient::CFixedSoapWininetClient;
  using CFixedSoapWininetClient::requestBody;
};

class SoapClientTest : public ::testing::Test {
 protected:
  SoapClientTest() {
    // Each scripted attempt reports how long it took through elapse. Advancing the fake clock by
    // that amount lets the retry cases spend their time budget without real waiting.
    internet.elapse = [this](std::uint32_t ms) { fake.clock.advance(ms); };
    // The default target for tests that never call SetUrl; the failing SetUrl cases in the URL
    // suite expect to still see this host, port and path.
    client.SetUrl("http://upload.example:8080/FileUploadWS/FileUploadWS.dll?Handler=Default");
    client.requestBody() = "<doc/>";
  }

  // Drains the response stream into a string, stopping when read returns nonzero or delivers zero
  // bytes, so an empty or absent answer gives an empty string.
  std::string body() {
    std::string text;
    // A five-byte buffer forces several reads for most answers, so the joining of chunks is
    // exercised.
    char buffer[5];
    std::uint32_t got = 0;
    while (client.GetResponseStream().read(buffer, sizeof buffer, &got) == 0 && got != 0) {
      text.append(buffer, got);
    }
    return text;
  }

  platform::testing::FakeSystem fake;
  // Faults are read with the system's reader, as in the program; a case
  // unplugs it to play a system without one.
  test_support::SystemSaxReaderPlug systemReader{fake.xmlComponents};
  platform::testing::ScriptedInternet internet;
  // Members are built in declaration order, so the fake system and scripted internet exist before
  // the client that is handed them, and the client is destroyed first.
  Client client{fake.system(), internet};
};

// Two requests on one client share one open and one connect; only the request handle is closed
// between them.
TEST_F(SoapClientTest, PostsTheBodyOverOneKeptConnection) {
  internet.exchanges.push_back(ScriptedExchange::answer(200, "OK", "<answer/>"));
  ASSERT_EQ(client.SendRequest(kAction), 0u);
  EXPECT_EQ(body(), "<answer/>");
  // The event list shows this reset closing the first request handle before the second POST opens
  // a new one.
  client.ResetForRequest();
  client.requestBody() = "<second/>";
  ASSERT_EQ(client.SendRequest(kAction), 0u);

  EXPECT_THAT(internet.events,
              ElementsAre("open VCSoapClient", "connect upload.example:8080",
                          "request POST /FileUploadWS/FileUploadWS.dll?Handler=Default", "send",
                          "close request",
                          "request POST /FileUploadWS/FileUploadWS.dll?Handler=Default", "send"));
  ASSERT_EQ(internet.sends.size(), 2u);
  // The client adds its own Content-Type line after the caller's SOAPAction header.
  EXPECT_EQ(internet.sends[0].headers,
            "SOAPAction: \"#UploadChunk\"\r\nContent-Type: text/xml; charset=utf-8\r\n");
  EXPECT_EQ(internet.sends[0].body, "<doc/>");
  EXPECT_EQ(internet.sends[1].body, "<second/>");
  // Options are recorded once per opened request; index 0 is the first POST.
  const platform::InternetRequestOptions& options = internet.requests[0];
  EXPECT_EQ(options.version, "HTTP/1.0");
  EXPECT_THAT(options.acceptTypes, ElementsAre("text/*"));
  EXPECT_TRUE(options.keepConnection);
  EXPECT_FALSE(options.secure);
  EXPECT_EQ(client.errorState, SoapClientState::Success);
  // A successful exchange writes no debug output.
  EXPECT_THAT(fake.debugOutput.lines, IsEmpty());
}

// Timeouts are applied to the session right after it opens and before any connect, in connect,
// receive, send order.
TEST_F(SoapClientTest, TimeoutIsSetOnTheSessionInOrder) {
  client.timeout = 5000;
  ASSERT_EQ(client.SendRequest(kAction), 0u);
  // Only the first four events are checked; the rest of the sequence is covered by the first test.
  EXPECT_THAT(std::vector<std::string>(internet.events.begin(), internet.events.begin() + 4),
              ElementsAre("open VCSoapClient", "timeout connect 5000", "timeout receive 5000",
                          "timeout send 5000"));
}

// One URL, the result SetUrl should return, and the host, port, path and security that the
// following request uses.
struct UrlCase {
  const char* url;
  ErrorCode result;
  const char* host;
  std::uint16_t port;
  const char* objectPath;
  bool secure;
};

// The cases show that scheme matching ignores case, a missing port falls back to the scheme's port
// (news gets 0), a missing path gives an empty object path, and user info and IPv6 brackets are
// stripped. A relative path, a port of 99999 or an empty host return Fail.
class SoapClientUrl : public SoapClientTest, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(SoapClientUrl, SplitsTheUrl) {
  const UrlCase& c = GetParam();
  EXPECT_EQ(client.SetUrl(c.url), c.result);
  // SendRequest runs even when SetUrl failed, to show which target is actually used.
  ASSERT_EQ(client.SendRequest(kAction), 0u);
  ASSERT_EQ(internet.hosts.size(), 1u);
  EXPECT_EQ(internet.hosts[0], c.host);
  EXPECT_EQ(internet.ports[0], c.port);
  EXPECT_EQ(internet.requests[0].objectPath, c.objectPath);
  EXPECT_EQ(internet.requests[0].secure, c.secure);
}

// A URL that cannot be split leaves the previous target in place.
INSTANTIATE_TEST_SUITE_P(
    Urls, SoapClientUrl,
    ::testing::Values(UrlCase{"http://h/p", 0, "h", 80, "/p", false},
                      UrlCase{"HTTPS://h/p?x=1", 0, "h", 443, "/p?x=1", true},
                      UrlCase{"https://h:8443", 0, "h", 8443, "", true},
                      UrlCase{"ftp://h/f", 0, "h", 21, "/f", false},
                      UrlCase{"gopher://h/", 0, "h", 70, "/", false},
                      UrlCase{"socks://h/s", 0, "h", 1080, "/s", false},
                      UrlCase{"news://h/n", 0, "h", 0, "/n", false},
                      UrlCase{"http://user:pw@[::1]:81/a?b", 0, "::1", 81, "/a?b", false},
                      UrlCase{"/FileUploadWS/FileUploadWS.dll?Handler=Default", platform::hresult::Fail,
                              "upload.example", 8080,
                              "/FileUploadWS/FileUploadWS.dll?Handler=Default", false},
                      UrlCase{"http://h:99999/x", platform::hresult::Fail, "upload.example", 8080,
                              "/FileUploadWS/FileUploadWS.dll?Handler=Default", false},
                      UrlCase{"http:///x", platform::hresult::Fail, "upload.example", 8080,
                              "/FileUploadWS/FileUploadWS.dll?Handler=Default", false}));

// One retry scenario: the client timeout (0 picks its default), the clock's starting tick, how
// long each refused attempt takes, and how many sends and what outcome follow.
struct RetryCase {
  const char* name;
  std::uint32_t timeout;
  std::uint32_t startTick;
  std::uint32_t attemptMs;
  int failures;  // refused attempts scripted before an answer
  int expectedSends;
  bool succeeds;
};
// Names the case in test output instead of dumping its bytes.
void PrintTo(const RetryCase& c, std::ostream* out) { *out << c.name; }

class SoapClientRetry : public SoapClientTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(SoapClientRetry, RetriesRefusedConnectionsWithinTheBudget) {
  const RetryCase& c = GetParam();
  // Starting near the top of the 32-bit tick range lets one case check that elapsed time is
  // measured across the wrap.
  fake.clock.now = c.startTick;
  client.timeout = c.timeout;
  // Each refused exchange uses attemptMs of fake time before the final scripted 200 answer.
  for (int i = 0; i < c.failures; ++i) {
    internet.exchanges.push_back(
        ScriptedExchange::failure(platform::error::InternetCannotConnect, c.attemptMs));
  }
  internet.exchanges.push_back(ScriptedExchange::answer(200, "OK"));

  ErrorCode result = client.SendRequest(kAction);
  const int sends = static_cast<int>(internet.sends.size());
  EXPECT_EQ(sends, c.expectedSends);
  // Every retry opens a fresh request handle, unlike the prompted resends checked later.
  EXPECT_EQ(internet.requests.size(), internet.sends.size()) << "each retry opens a new request";
  // Between consecutive sends the client sleeps 2000 ms, so n sends leave n-1 sleeps.
  EXPECT_EQ(fake.clock.sleeps, std::vector<std::uint32_t>(sends - 1, 2000));
  // Each retry logs one line; a final failure adds the send-level and request-level lines pushed
  // below.
  std::vector<std::string> expectedDebug(
      sends - 1,
      "CFixedSoapWininetClient::SendHttpRequest() attempt failed with error 12029, retrying...\n");
  if (c.succeeds) {
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(client.errorState, SoapClientState::Success);
    EXPECT_EQ(client.lastError, 0u);
    EXPECT_EQ(client.GetFailedStepText(), "");
  } else {
    EXPECT_EQ(result, platform::hresult::Fail);
    EXPECT_EQ(client.errorState, SoapClientState::SendError);
    EXPECT_EQ(client.lastError, platform::error::InternetCannotConnect);
    EXPECT_EQ(client.GetFailedStepText(), "HttpSendRequest failed");
    EXPECT_EQ(client.GetStatusText(), "");
    expectedDebug.push_back(
        "CFixedSoapWininetClient::SendHttpRequest() all attempts failed with error 12029\n");
    expectedDebug.push_back(
        "CFixedSoapWininetClient::SendRequest(): SendHttpRequest failed with error 12029\n");
  }
  EXPECT_EQ(fake.debugOutput.lines, expectedDebug);
}

// Traces with 2000 ms pauses: DefaultBudget's 16 sends retry at 0, 2000 and so on up to 28000 ms,
// then stop at 30000. With 3000 ms attempts, send n ends at 5000n-2000 ms, which is 28000 for n=6,
// so a seventh send runs and 33000 stops it. FiveSeconds stops at 4000 ms after three sends, and a
// 1000 ms timeout never retries. The wrap case starts 256 ticks before zero and still sends three
// times. Five refusals then an answer take six sends over 10000 ms.
INSTANTIATE_TEST_SUITE_P(Budgets, SoapClientRetry,
                         ::testing::Values(
                             // Default budget: retries while at most 28 s have passed.
                             RetryCase{"DefaultBudget", 0, 1000, 0, 100, 16, false},
                             RetryCase{"DefaultBudgetSlowAttempts", 0, 1000, 3000, 100, 7, false},
                             RetryCase{"FiveSeconds", 5000, 1000, 0, 100, 3, false},
                             RetryCase{"OneSecondNoRetry", 1000, 1000, 0, 100, 1, false},
                             RetryCase{"AcrossTheTickWrap", 5000, 0xFFFFFF00u, 0, 100, 3, false},
                             RetryCase{"ServerUpAfterTenSeconds", 0, 1000, 0, 5, 6, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// A send failure other than a refused connection ends the request at once, with one send and no
// retrying line.
TEST_F(SoapClientTest, OtherSendErrorsAreNotRetried) {
  internet.exchanges.push_back(ScriptedExchange::failure(platform::error::InternetTimeout));
  EXPECT_EQ(client.SendRequest(kAction), platform::hresult::Fail);
  EXPECT_EQ(internet.sends.size(), 1u);
  EXPECT_EQ(client.errorState, SoapClientState::SendError);
  EXPECT_EQ(client.lastError, platform::error::InternetTimeout);
  EXPECT_THAT(
      fake.debugOutput.lines,
      ElementsAre(
          "CFixedSoapWininetClient::SendHttpRequest() all attempts failed with error 12002\n",
          "CFixedSoapWininetClient::SendRequest(): SendHttpRequest failed with error 12002\n"));
}

// Builds a 200 answer whose body read fails with error once at bytes have been delivered.
ScriptedExchange brokenAnswer(std::string body, ErrorCode error, std::size_t at) {
  ScriptedExchange e = ScriptedExchange::answer(200, "OK", std::move(body));
  e.readError = error;
  e.readErrorAt = at;
  return e;
}

// A 200 answer is read whole before it counts: one that breaks off or runs
// past the bound is a failed read, with the reason as the last error, and
// leaves nothing for the caller to parse.
TEST_F(SoapClientTest, AnswerThatCannotBeReadWholeIsAReadError) {
  // Uses the client's own bound on answer bodies, so the over-bound case is exactly one byte past
  // it.
  const std::size_t bound = platform::kMaxAnswerBodyBytes;
  struct Case {
    const char* name;
    ScriptedExchange exchange;
    ErrorCode lastError;
  } cases[] = {
      {"cut off", brokenAnswer("<a>0123456789</a>", platform::error::InternetConnectionAborted, 5),
       platform::error::InternetConnectionAborted},
      {"failing at its end", brokenAnswer("<a/>", platform::error::InternetTimeout, 4),
       platform::error::InternetTimeout},
      {"one byte past the bound", ScriptedExchange::answer(200, "OK", std::string(bound + 1, 'x')),
       platform::error::MessageExceedsMaxSize},
  };
  // The "failing at its end" case puts the error offset at the body's full length of 4. An error
  // on the final read still fails the answer after every byte has come through.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Debug lines are cleared per case so each checks only its own line. The client is reused
    // without ResetForRequest between cases.
    fake.debugOutput.lines.clear();
    internet.exchanges.push_back(c.exchange);
    EXPECT_EQ(client.SendRequest(kAction), platform::hresult::Fail);
    EXPECT_EQ(client.errorState, SoapClientState::ReadError);
    EXPECT_EQ(client.lastError, c.lastError);
    EXPECT_EQ(client.GetFailedStepText(), "InternetReadFile failed");
    EXPECT_EQ(client.GetStatusText(), "");
    // A failed read leaves the response stream empty.
    EXPECT_EQ(body(), "");
    EXPECT_THAT(fake.debugOutput.lines,
                ElementsAre("CFixedSoapWininetClient::SendRequest(): reading the answer failed "
                            "with error " +
                            std::to_string(c.lastError) + "\n"));
  }

  // Exactly the bound is still an answer.
  std::string largest(bound, 'y');
  // The same client, after three failed reads, still succeeds once given an answer of exactly the
  // bound.
  internet.exchanges.push_back(ScriptedExchange::answer(200, "OK", largest));
  ASSERT_EQ(client.SendRequest(kAction), 0u);
  EXPECT_EQ(client.errorState, SoapClientState::Success);
  EXPECT_EQ(body(), largest);
}

// One non-200 answer: whether the system reader is unplugged, and the state, status text, fault
// detail and debug lines expected.
struct StatusCase {
  const char* name;
  ScriptedExchange exchange;
  bool noSystemReader;
  SoapClientState state;
  const char* statusText;
  std::u16string detail;
  std::vector<std::string> debug;
};
// Names the case in test output instead of dumping its bytes.
void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

class SoapClientStatus : public SoapClientTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(SoapClientStatus, ReportsTheAnswer) {
  const StatusCase& c = GetParam();
  // Without the reader the client cannot parse faults, yet the NoFaultReader case still expects
  // SoapFault, only with an empty detail.
  if (c.noSystemReader) fake.xmlComponents.systemSaxReader = nullptr;
  internet.exchanges.push_back(c.exchange);
  EXPECT_EQ(client.SendRequest(kAction), platform::hresult::Fail);
  EXPECT_EQ(client.errorState, c.state);
  EXPECT_EQ(client.GetStatusText(), c.statusText);
  // These failures come from the server's answer, not from a failed call, so no failed step or
  // last error is set.
  EXPECT_EQ(client.GetFailedStepText(), "");
  EXPECT_EQ(client.lastError, 0u);
  EXPECT_EQ(client.faultInfo.detail, c.detail);
  EXPECT_EQ(fake.debugOutput.lines, c.debug);
}

// A 302 answer whose status-code query fails; the status text then shows 0 while the reason is
// still read.
ScriptedExchange statusQueryFails() {
  ScriptedExchange e = ScriptedExchange::answer(302, "Found");
  e.statusCodeError = platform::error::InternetIncorrectHandleState;
  return e;
}

// A 503 answer whose reason query fails; the status text keeps the code and a trailing space
// before the empty reason.
ScriptedExchange reasonQueryFails() {
  ScriptedExchange e = ScriptedExchange::answer(503, "Busy");
  e.statusTextError = platform::error::InsufficientBuffer;
  return e;
}

// Only non-500 statuses log a server error line. The two 500 cases log nothing whether or not the
// fault parses, and an HTML body gives FaultParseError.
INSTANTIATE_TEST_SUITE_P(
    Answers, SoapClientStatus,
    ::testing::Values(
        StatusCase{
            "NotFound",
            ScriptedExchange::answer(404, "Not Found"),
            false,
            SoapClientState::ServerError,
            "404 Not Found",
            u"",
            {"CFixedSoapWininetClient::SendRequest(): The server returned HTTP Error 404\n"}},
        StatusCase{"StatusUnreadable",
                   statusQueryFails(),
                   false,
                   SoapClientState::ServerError,
                   "0 Found",
                   u"",
                   {"CFixedSoapWininetClient::SendRequest(): The server returned HTTP Error 0\n"}},
        StatusCase{
            "ReasonUnreadable",
            reasonQueryFails(),
            false,
            SoapClientState::ServerError,
            "503 ",
            u"",
            {"CFixedSoapWininetClient::SendRequest(): The server returned HTTP Error 503\n"}},
        StatusCase{"ReadableFault",
                   ScriptedExchange::answer(500, "Internal Server Error", kReadableFault),
                   false,
                   SoapClientState::SoapFault,
                   "500 Internal Server Error",
                   u"Session 42 has expired",
                   {}},
        StatusCase{"HtmlFault",
                   ScriptedExchange::answer(500, "Internal Server Error", "<html><p>oops</html>"),
                   false,
                   SoapClientState::FaultParseError,
                   "500 Internal Server Error",
                   u"",
                   {}},
        StatusCase{"NoFaultReader",
                   ScriptedExchange::answer(500, "Internal Server Error", kReadableFault),
                   true,
                   SoapClientState::SoapFault,
                   "500 Internal Server Error",
                   u"",
                   {}}),
    [](const auto& p) { return std::string(p.param.name); });

// One prompt scenario: the first exchange (an auth status or a certificate failure), the codes the
// prompt returns, the error the prompt should be given, and the expected result fields.
struct PromptCase {
  const char* name;
  ScriptedExchange first;
  std::vector<ErrorCode> answers;
  ErrorCode promptedError;
  bool succeeds;
  const char* failedStep;
  const char* statusText;
  ErrorCode lastError;
};
// Names the case in test output instead of dumping its bytes.
void PrintTo(const PromptCase& c, std::ostream* out) { *out << c.name; }

class SoapClientPrompt : public SoapClientTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(SoapClientPrompt, FollowsTheAnswer) {
  const PromptCase& c = GetParam();
  internet.exchanges.push_back(c.first);
  internet.exchanges.push_back(ScriptedExchange::answer(200, "OK"));
  // The prompt returns these codes in order, one per prompt shown.
  internet.promptAnswers.assign(c.answers.begin(), c.answers.end());

  EXPECT_EQ(client.SendRequest(kAction), c.succeeds ? 0u : platform::hresult::Fail);
  // Each case prompts exactly once. A resend after a prompt reuses the open request rather than
  // opening a new one.
  ASSERT_EQ(internet.prompts.size(), 1u);
  EXPECT_EQ(internet.prompts[0].error, c.promptedError);
  // The flags passed to the prompt are the same in every case.
  EXPECT_EQ(internet.prompts[0].flags, 7u);
  EXPECT_EQ(internet.requests.size(), 1u) << "a prompted resend keeps its request";
  EXPECT_EQ(internet.sends.size(), c.succeeds ? 2u : 1u);
  EXPECT_EQ(client.errorState, c.succeeds ? SoapClientState::Success : SoapClientState::SendError);
  EXPECT_EQ(client.GetFailedStepText(), c.failedStep);
  EXPECT_EQ(client.GetStatusText(), c.statusText);
  EXPECT_EQ(client.lastError, c.lastError);
}

// Status prompts (401, 407) are given error 0, and a Success answer to them counts as cancelled.
// Certificate failures pass their error, and Success accepts the certificate. Cancelling keeps
// lastError at 0 for statuses but at the certificate error otherwise. A prompt that fails stores
// its own return as lastError. Only status cases keep a status text.
INSTANTIATE_TEST_SUITE_P(
    Prompts, SoapClientPrompt,
    ::testing::Values(
        PromptCase{"CredentialsGiven",
                   ScriptedExchange::answer(401, "Unauthorized"),
                   {platform::error::InternetForceRetry},
                   0,
                   true,
                   "",
                   "",
                   0},
        PromptCase{"CredentialsCancelled",
                   ScriptedExchange::answer(401, "Unauthorized"),
                   {platform::error::Cancelled},
                   0,
                   false,
                   "InternetErrorDlg cancelled by user",
                   "401 Unauthorized",
                   0},
        PromptCase{"CredentialsNothingToAsk",
                   ScriptedExchange::answer(401, "Unauthorized"),
                   {platform::error::Success},
                   0,
                   false,
                   "InternetErrorDlg cancelled by user",
                   "401 Unauthorized",
                   0},
        PromptCase{"ProxyPromptFails",
                   ScriptedExchange::answer(407, "Proxy Authentication Required"),
                   {platform::error::InternetInternalError},
                   0,
                   false,
                   "InternetErrorDlg failed",
                   "407 Proxy Authentication Required",
                   platform::error::InternetInternalError},
        PromptCase{"UnknownAuthorityAccepted",
                   ScriptedExchange::failure(platform::error::InternetInvalidCa),
                   {platform::error::Success},
                   platform::error::InternetInvalidCa,
                   true,
                   "",
                   "",
                   0},
        PromptCase{"WrongNameRetried",
                   ScriptedExchange::failure(platform::error::InternetSecCertCnInvalid),
                   {platform::error::InternetForceRetry},
                   platform::error::InternetSecCertCnInvalid,
                   true,
                   "",
                   "",
                   0},
        PromptCase{"ExpiredCertificateDeclined",
                   ScriptedExchange::failure(platform::error::InternetSecCertDateInvalid),
                   {platform::error::Cancelled},
                   platform::error::InternetSecCertDateInvalid,
                   false,
                   "InternetErrorDlg cancelled by user",
                   "",
                   platform::error::InternetSecCertDateInvalid},
        PromptCase{"PasswordPromptFails",
                   ScriptedExchange::failure(platform::error::InternetIncorrectPassword),
                   {platform::error::NotSupported},
                   platform::error::InternetIncorrectPassword,
                   false,
                   "InternetErrorDlg failed",
                   "",
                   platform::error::NotSupported}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SoapClientTest, PromptLoopRepeatsAsLongAsTheUserRetries) {
  // Three 401s, each answered with a retry, lead to a fourth send. With the script then empty that
  // send succeeds, as the timeout test also relies on an empty script answering.
  for (int i = 0; i < 3; ++i) internet.exchanges.push_back(ScriptedExchange::answer(401, "No"));
  internet.promptAnswers = {platform::error::InternetForceRetry,
                            platform::error::InternetForceRetry,
                            platform::error::InternetForceRetry};
  EXPECT_EQ(client.SendRequest(kAction), 0u);
  EXPECT_EQ(internet.sends.size(), 4u);
}

// Which of the open, connect or open-request steps fails, and the state, failed step and debug
// lines expected.
struct OpeningCase {
  const char* name;
  ErrorCode openError, connectError, openRequestError;
  SoapClientState state;
  const char* failedStep;
  std::vector<std::string> debug;
};
// Names the case in test output instead of dumping its bytes.
void PrintTo(const OpeningCase& c, std::ostream* out) { *out << c.name; }

class SoapClientOpening : public SoapClientTest,
                          public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(SoapClientOpening, ReportsTheFailedStep) {
  const OpeningCase& c = GetParam();
  // A failure left by an earlier request must not linger.
  internet.exchanges.push_back(ScriptedExchange::answer(404, "Not Found"));
  // The 404 here sets a status text and a debug line, and both must be gone for the failing
  // request.
  client.SendRequest(kAction);
  client.ResetForRequest();
  // Resetting and retargeting drop the old handles, so the next send must open again and reach the
  // injected failure.
  client.SetUrl("http://other/x");
  fake.debugOutput.lines.clear();
  internet.openError = c.openError;
  internet.connectError = c.connectError;
  internet.openRequestError = c.openRequestError;

  EXPECT_EQ(client.SendRequest(kAction), platform::hresult::Fail);
  EXPECT_EQ(client.errorState, c.state);
  // lastError holds the injected code whichever step failed.
  EXPECT_EQ(client.lastError, 12004u);
  EXPECT_EQ(client.GetFailedStepText(), c.failedStep);
  EXPECT_EQ(client.GetStatusText(), "");
  EXPECT_EQ(fake.debugOutput.lines, c.debug);
  // A failed open or connect leaves no session or connection handle alive.
  if (c.state == SoapClientState::ConnectError) {
    EXPECT_EQ(internet.liveSessions, 0);
    EXPECT_EQ(internet.liveConnections, 0);
  }
}

// Open and connect failures are ConnectError and log nothing, while a failed request open is a
// SendError logged at both levels.
INSTANTIATE_TEST_SUITE_P(
    Steps, SoapClientOpening,
    ::testing::Values(
        OpeningCase{"Open", 12004, 0, 0, SoapClientState::ConnectError, "InternetOpen failed", {}},
        OpeningCase{
            "Connect", 0, 12004, 0, SoapClientState::ConnectError, "InternetConnect failed", {}},
        OpeningCase{"OpenRequest",
                    0,
                    0,
                    12004,
                    SoapClientState::SendError,
                    "HttpOpenRequest failed",
                    {"CFixedSoapWininetClient::SendHttpRequest() HttpOpenRequest failed with error "
                     "12004\n",
                     "CFixedSoapWininetClient::SendRequest(): SendHttpRequest failed with error "
                     "12004\n"}}),
    [](const auto& p) { return std::string(p.param.name); });

// An exception from the send is caught and logged as such. It is not retried even though the
// scripted error is a refused connection, and the request-level line then reports error 0.
TEST_F(SoapClientTest, BrokenDownSendIsReportedNotRetried) {
  ScriptedExchange broken = ScriptedExchange::failure(platform::error::InternetCannotConnect);
  broken.throws = true;
  internet.exchanges.push_back(broken);
  EXPECT_EQ(client.SendRequest(kAction), platform::hresult::Fail);
  EXPECT_EQ(internet.sends.size(), 1u);
  EXPECT_EQ(client.errorState, SoapClientState::SendError);
  EXPECT_THAT(
      fake.debugOutput.lines,
      ElementsAre("Unexpected exception in CFixedSoapWininetClient::SendHttpRequest()\n",
                  "CFixedSoapWininetClient::SendRequest(): SendHttpRequest failed with error 0\n"));
}

// The request handle lives until ResetForRequest, SetUrl closes every handle, and a client's
// destruction closes its own session.
TEST_F(SoapClientTest, HandlesCloseWithTheirOwners) {
  internet.exchanges.push_back(
      ScriptedExchange::answer(500, "Internal Server Error", kReadableFault));
  client.SendRequest(kAction);
  // The parsed fault sets faultInfo.code to 400 for this 500 answer.
  EXPECT_EQ(client.faultInfo.code, 400);
  // After a finished request its handle stays open until the next reset.
  EXPECT_EQ(internet.liveRequests, 1);

  client.ResetForRequest();
  EXPECT_EQ(internet.liveRequests, 0);
  // The reset also clears the fault info, the request body and the response stream.
  EXPECT_EQ(client.faultInfo.code, 0);
  EXPECT_EQ(client.requestBody(), "");
  std::uint32_t got = 1;
  char byte;
  // Reading a reset stream fails and reports zero bytes, overwriting the 1 set before.
  EXPECT_NE(client.GetResponseStream().read(&byte, 1, &got), 0u);
  EXPECT_EQ(got, 0u);

  // This sends an empty body, since the reset cleared it; only the handles matter here.
  client.SendRequest(kAction);
  // Changing the URL closes session, connection and request, and the next send connects to the new
  // host.
  EXPECT_EQ(client.SetUrl("http://elsewhere/"), 0u);
  EXPECT_EQ(internet.liveSessions + internet.liveConnections + internet.liveRequests, 0);
  client.SendRequest(kAction);
  EXPECT_EQ(internet.hosts.back(), "elsewhere");
  {
    // A second client on the same scripted internet opens its own session, and leaving the scope
    // closes it.
    Client scoped(fake.system(), internet);
    scoped.SetUrl("http://h/");
    scoped.SendRequest(kAction);
  }
  EXPECT_EQ(internet.liveSessions, 1) << "only the fixture's client is left";
}

TEST_F(SoapClientTest, ParseFaultArguments) {
  // A null stream is an invalid argument, checked before the reader is looked at. With a stream
  // but no system reader, the parse fails.
  EXPECT_EQ(client.ParseFault(nullptr, nullptr), platform::hresult::InvalidArg);
  fake.xmlComponents.systemSaxReader = nullptr;
  EXPECT_EQ(client.ParseFault(&client.GetResponseStream(), nullptr), platform::hresult::Fail);
}

}  // namespace
