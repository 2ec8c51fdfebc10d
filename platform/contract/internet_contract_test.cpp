// The native Internet backend against the reference FileUploadWS server on
// 127.0.0.1, which each test starts and stops: what the upload client relies
// on (request line and headers as sent, status and reason, the whole body in
// reads of any size, the codes of a refused port and of an expired receive
// time-out) holds for the real HTTP stack, not only for the scripted one.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/native.h"
#include "test_support/child_process.h"
#include "test_support/temporary_folder.h"

namespace platform::contract {
namespace {

using test_support::ReferenceServer;
using test_support::TemporaryFolder;

// The service path is used as the client posts it; the second test swaps it for a path the server
// does not have.
constexpr const char* kServicePath = "/FileUploadWS/FileUploadWS.dll?Handler=Default";

// Holds the session, connection and request of one exchange. Members are destroyed in reverse
// order of declaration, so the request goes first, then the connection, then the session.
struct Exchange {
  std::unique_ptr<InternetSession> session;
  std::unique_ptr<InternetConnection> connection;
  std::unique_ptr<InternetRequest> request;

  // Runs open, the optional receive time-out, connect and openRequest in that order, and stops at
  // the first step that fails, returning its code. A zero time-out leaves the session's default.
  // Nothing is sent here, so a refused port still opens with Success and only fails at send.
  ErrorCode open(int port, const std::string& path, std::uint32_t receiveTimeout = 0) {
    ErrorCode code = native::internet().open("VardoContract/1.0", session);
    if (code == error::Success && receiveTimeout != 0) {
      code = session->setTimeout(InternetTimeout::Receive, receiveTimeout);
    }
    if (code == error::Success) {
      code = session->connect("127.0.0.1", static_cast<std::uint16_t>(port), connection);
    }
    // The options are filled even after a failure, but openRequest runs only when every earlier
    // step succeeded, so a null connection is never used.
    InternetRequestOptions options;
    options.objectPath = path;
    options.acceptTypes = {"text/xml"};
    if (code == error::Success) code = connection->openRequest(options, request);
    return code;
  }

  // The body in reads of `piece` bytes.
  std::string body(std::uint32_t piece) {
    std::string all;
    std::string buffer(piece, '\0');
    std::uint32_t got = 0;
    // The loop ends at the first failed read or at a read of zero bytes, which counts as the end
    // of the body. A failure part-way through returns what was read so far, so callers compare the
    // whole text.
    while (request->read(buffer.data(), piece, &got) == error::Success && got != 0) {
      all.append(buffer.data(), got);
    }
    return all;
  }
};

// Binary mode, so the log's bytes arrive with their line endings unchanged.
std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class InternetContract : public ::testing::Test {
 protected:
  void start(const std::vector<std::string>& options = {}) {
    server_ = std::make_unique<ReferenceServer>(UPLOADWS_SERVER, folder_.path() / "store", options);
    // A port of 0 or below means the reference server did not come up.
    ASSERT_GT(server_->port(), 0) << "the reference server did not start";
  }

  TemporaryFolder folder_{"internet-contract"};
  std::unique_ptr<ReferenceServer> server_;
};

TEST_F(InternetContract, PostArrivesAsSentAndTheAnswerReadsWhole) {
  // The server is told to answer with 503 and the text checked below, so a refusing status is read
  // as a status, not as a send failure.
  start({"--status", "1:503:come back later"});
  Exchange exchange;
  ASSERT_EQ(exchange.open(server_->port(), kServicePath), error::Success);
  // 300 × 1024 = 307200 bytes, which is the Content-Length the log must show.
  const std::string body(300 * 1024, 'b');
  ASSERT_EQ(exchange.request->send("Content-Type: text/xml; charset=utf-8\r\n"
                                   "SOAPAction: \"urn:StartUpload\"\r\n",
                                   body),
            error::Success);
  std::uint32_t status = 0;
  ASSERT_EQ(exchange.request->statusCode(&status), error::Success);
  EXPECT_EQ(status, 503u);
  std::string reason;
  ASSERT_EQ(exchange.request->statusText(&reason), error::Success);
  EXPECT_EQ(reason, "Service Unavailable");
  // Reads smaller than the answer, down to single bytes, lose nothing.
  EXPECT_EQ(exchange.body(3), "come back later");

  // The server logs each request as JSON, so headers appear as name-value arrays with their inner
  // quotes escaped. On failure, the first 400 characters of the log are printed.
  const std::string log = readAll(server_->requestLog());
  EXPECT_NE(log.find("\"method\":\"POST\""), std::string::npos) << log.substr(0, 400);
  EXPECT_NE(log.find("\"version\":\"HTTP/1.0\""), std::string::npos) << log.substr(0, 400);
  EXPECT_NE(log.find("[\"SOAPAction\",\"\\\"urn:StartUpload\\\"\"]"), std::string::npos)
      << log.substr(0, 400);
  EXPECT_NE(log.find("[\"User-Agent\",\"VardoContract/1.0\"]"), std::string::npos)
      << log.substr(0, 400);
  EXPECT_NE(log.find("[\"Content-Length\",\"307200\"]"), std::string::npos) << log.substr(0, 400);
  // The whole body must appear in the log in one piece.
  EXPECT_NE(log.find(body), std::string::npos);
}

TEST_F(InternetContract, APageTheServerDoesNotHaveIsAStatusNotAFailure) {
  start();
  Exchange exchange;
  ASSERT_EQ(exchange.open(server_->port(), "/no/such/service"), error::Success);
  ASSERT_EQ(exchange.request->send("", "x"), error::Success);
  std::uint32_t status = 0;
  ASSERT_EQ(exchange.request->statusCode(&status), error::Success);
  // send succeeds and the missing page shows only as status 404; the body carries the server's own
  // error page.
  EXPECT_EQ(status, 404u);
  EXPECT_NE(exchange.body(4096).find("404 Not Found"), std::string::npos);
}

TEST_F(InternetContract, ARefusedPortAndASlowAnswerGiveTheirCodes) {
  // The server is started slow, so the receive time-out of 300 set below expires before its answer
  // and send returns InternetTimeout.
  start({"--slow", "1:3000"});
  Exchange slow;
  ASSERT_EQ(slow.open(server_->port(), kServicePath, 300), error::Success);
  EXPECT_EQ(slow.request->send("", "x"), error::InternetTimeout);

  // The port is kept before the reset, because destroying the server stops it and leaves nothing
  // listening there.
  const int port = server_->port();
  server_.reset();
  Exchange refused;
  // Opening makes no connection yet, so it succeeds; the refusal shows only when sending.
  ASSERT_EQ(refused.open(port, kServicePath), error::Success);
  EXPECT_EQ(refused.request->send("", "x"), error::InternetCannotConnect);
}

}  // namespace
}  // namespace platform::contract
