// The WinINet backend over loopback against a small server of the test's own:
// the request WinINet puts on the wire, the answer's status, reason and body,
// and the codes of a refused connection and of a server that never answers.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/system.h"
#include "win32_ports.h"

namespace platform::contract {
namespace {

// Brings Winsock 2.2 up for the length of one test. `ok` records whether WSAStartup succeeded, and
// WSACleanup runs only in that case, so each successful start is paired with one cleanup.
struct Winsock {
  Winsock() {
    WSADATA data;
    ok = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~Winsock() {
    if (ok) ::WSACleanup();
  }
  bool ok = false;
};

// Sole owner of one socket handle, which it closes on destruction unless it is INVALID_SOCKET.
// Copying is deleted so that no two owners close the same handle.
class Socket {
 public:
  explicit Socket(SOCKET s = INVALID_SOCKET) : s_(s) {}
  ~Socket() {
    if (s_ != INVALID_SOCKET) ::closesocket(s_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET get() const { return s_; }

 private:
  SOCKET s_;
};

// Listens on 127.0.0.1 at a port of the system's choice and serves one
// connection: it reads the request (headers and a body of Content-Length
// bytes), then sends `answer`, or nothing at all while `silent`. With
// `dripFrom`, only that many bytes go at once, the rest one every
// `dripMilliseconds`.
class OneShotServer {
 public:
  // `dripFrom` is clamped by `answer_.size()`, which works because `answer_` is declared before
  // `dripFrom_` and so already holds the moved text. The default npos therefore sends the whole
  // answer in one send, and the drip loop never runs. For example, a 45-byte answer with dripFrom
  // 46 sends 40 bytes first and then 5 single bytes.
  OneShotServer(std::string answer, bool silent, std::size_t dripFrom = std::string::npos,
                DWORD dripMilliseconds = 0)
      : answer_(std::move(answer)),
        silent_(silent),
        dripFrom_(std::min(dripFrom, answer_.size())),
        dripMilliseconds_(dripMilliseconds) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The zeroed address leaves sin_port at 0, so bind lets the system pick a free port.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    // On any failure the constructor returns with `port_` still 0 and no thread started, which is
    // what the tests' `ASSERT_NE(port(), 0)` catches.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    // getsockname has filled in the chosen port in network byte order.
    port_ = ntohs(address.sin_port);
    // serve runs on its own thread and gets a copy of the listener handle.
    thread_ = std::thread([this, listener = listener_] { serve(listener); });
  }
  ~OneShotServer() {
    // `done_` is set before anything else so that a silent serve, or a dripping one, stops
    // waiting. Closing the listener then makes a pending accept fail, so serve returns and the
    // join can finish.
    done_ = true;
    if (listener_ != INVALID_SOCKET) ::closesocket(listener_);  // ends a pending accept
    if (thread_.joinable()) thread_.join();
  }

  std::uint16_t port() const { return port_; }
  // Joining first ensures the whole request is in `request_`. A silent server's thread waits for
  // `done_`, which only the destructor sets, so a join here would never return; the join is
  // therefore skipped while silent.
  std::string request() {
    if (thread_.joinable() && !silent_) thread_.join();
    return request_;
  }

 private:
  // `wanted` stays npos until the blank line after the headers arrives, and only then becomes the
  // full request length.
  void serve(SOCKET listener) {
    Socket client(::accept(listener, nullptr, nullptr));
    if (client.get() == INVALID_SOCKET) return;
    std::size_t wanted = std::string::npos;
    char buffer[4096];
    while (request_.size() < wanted) {
      const int n = ::recv(client.get(), buffer, sizeof buffer, 0);
      // A connection that closes or fails before the whole request is in ends serve without any
      // answer.
      if (n <= 0) return;
      request_.append(buffer, static_cast<std::size_t>(n));
      const std::size_t end = request_.find("\r\n\r\n");
      // `wanted` is computed only once, from the first buffer in which the header end is found.
      if (end != std::string::npos && wanted == std::string::npos) {
        const std::size_t field = request_.find("Content-Length: ");
        // Content-Length counts only if it stands before the header end; otherwise the body is
        // taken as empty. 16 is the length of "Content-Length: ", and stoul stops at the CR after
        // the digits. For example, headers ending at 200 with length 307200 give wanted = 200 + 4
        // + 307200.
        const std::size_t body = field == std::string::npos || field > end
                                     ? 0
                                     : std::stoul(request_.substr(field + 16));
        wanted = end + 4 + body;
      }
    }
    if (silent_) {
      while (!done_) ::Sleep(10);
      return;
    }
    ::send(client.get(), answer_.data(), static_cast<int>(dripFrom_), 0);
    // Each remaining byte follows a pause of `dripMilliseconds_`. The loop stops early once the
    // destructor sets `done_`.
    for (std::size_t at = dripFrom_; at < answer_.size() && !done_; ++at) {
      ::Sleep(dripMilliseconds_);
      // A failed send ends serve without the send-side shutdown.
      if (::send(client.get(), answer_.data() + at, 1, 0) != 1) return;
    }
    ::shutdown(client.get(), SD_SEND);
  }

  std::string answer_;
  bool silent_;
  std::size_t dripFrom_;
  DWORD dripMilliseconds_;
  SOCKET listener_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::string request_;
  // Atomic because the destructor writes it on the test's thread while serve reads it on its own.
  std::atomic<bool> done_{false};
};

// The four WinINet layers, from the handle down to the request. Each one stays alive while the
// layers below it are in use.
struct Exchange {
  std::unique_ptr<Internet> internet;
  std::unique_ptr<InternetSession> session;
  std::unique_ptr<InternetConnection> connection;
  std::unique_ptr<InternetRequest> request;

  // A `receiveTimeout` of 0 leaves the session's time-out as it is. Each later step runs only if
  // every earlier one returned 0, and the first failing code is the one returned.
  ErrorCode open(std::uint16_t port, std::uint32_t receiveTimeout = 0) {
    win32::Win32Desktop desktop;
    win32::Win32Environment environment;
    internet = createNativeInternet(desktop, environment);
    ErrorCode code = internet->open("VardoContract/1.0", session);
    if (code == 0 && receiveTimeout != 0) {
      code = session->setTimeout(InternetTimeout::Receive, receiveTimeout);
    }
    if (code == 0) code = session->connect("127.0.0.1", port, connection);
    InternetRequestOptions options;
    options.objectPath = "/upload/FileUploadWS.asmx";
    options.acceptTypes = {"text/xml"};
    if (code == 0) code = connection->openRequest(options, request);
    return code;
  }

  // Reads the body `chunk` bytes at a time until it ends or a read fails;
  // returns the last read's code, with what that read gave in `lastGot`.
  ErrorCode readAll(std::size_t chunk, std::string& answer, std::uint32_t* lastGot = nullptr) {
    std::vector<char> buffer(chunk);
    std::uint32_t got = 0;
    ErrorCode code = error::Success;
    // The loop ends at the first failing read or at a successful read of zero bytes, the end of
    // the body. On success, therefore, `lastGot` is 0.
    while ((code = request->read(buffer.data(), static_cast<std::uint32_t>(buffer.size()), &got)) ==
               error::Success &&
           got != 0) {
      answer.append(buffer.data(), got);
    }
    if (lastGot != nullptr) *lastGot = got;
    return code;
  }
};

// The 11-byte body ("<fault/>" is 8 bytes, then CRLF and "!") is read 4 bytes at a time, giving 4,
// 4, 3 and then 0. The CRLF and the trailing "!" must arrive unchanged.
TEST(Win32Internet, PostsOverHttp10AndReadsStatusReasonAndBody) {
  Winsock winsock;
  ASSERT_TRUE(winsock.ok);
  OneShotServer server(
      "HTTP/1.0 500 Internal Trouble\r\nContent-Type: text/xml\r\nContent-Length: 11\r\n\r\n"
      "<fault/>\r\n!",
      false);
  ASSERT_NE(server.port(), 0);
  Exchange exchange;
  ASSERT_EQ(exchange.open(server.port()), error::Success);
  // 300 × 1024 = 307200, the Content-Length the request is checked for below.
  const std::string body(300 * 1024, 'b');
  ASSERT_EQ(exchange.request->send("Content-Type: text/xml; charset=utf-8\r\n"
                                   "SOAPAction: \"urn:StartUpload\"\r\n",
                                   body),
            error::Success);
  std::uint32_t status = 0;
  ASSERT_EQ(exchange.request->statusCode(&status), error::Success);
  EXPECT_EQ(status, 500u);
  std::string reason;
  ASSERT_EQ(exchange.request->statusText(&reason), error::Success);
  EXPECT_EQ(reason, "Internal Trouble");
  std::string answer;
  exchange.readAll(4, answer);
  EXPECT_EQ(answer, "<fault/>\r\n!");

  const std::string seen = server.request();
  // rfind with position 0 returns 0 only when the request begins with this line.
  EXPECT_EQ(seen.rfind("POST /upload/FileUploadWS.asmx HTTP/1.0\r\n", 0), 0u) << seen;
  EXPECT_NE(seen.find("SOAPAction: \"urn:StartUpload\"\r\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("User-Agent: VardoContract/1.0\r\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Content-Length: 307200\r\n"), std::string::npos) << seen;
  ASSERT_GE(seen.size(), body.size());
  // The body must be the request's last bytes, and those bytes must match it exactly.
  EXPECT_EQ(seen.substr(seen.size() - body.size()), body);
}

// 100 bytes are announced, but only the 13 of "<a>half of it" are sent before the server shuts
// down. The read that meets the early end fails and yields 0 bytes.
TEST(Win32Internet, ABodyShortOfItsAnnouncedLengthBreaksOff) {
  Winsock winsock;
  ASSERT_TRUE(winsock.ok);
  OneShotServer server(
      "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 100\r\n\r\n<a>half of it",
      false);
  ASSERT_NE(server.port(), 0);
  Exchange exchange;
  ASSERT_EQ(exchange.open(server.port()), error::Success);
  ASSERT_EQ(exchange.request->send("", "x"), error::Success);
  std::string answer;
  std::uint32_t got = 0;
  EXPECT_EQ(exchange.readAll(64, answer, &got), error::InternetConnectionAborted);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(answer, "<a>half of it");
}

TEST(Win32Internet, ABodyDrippingPastTwiceTheReceiveTimeOutTimesOut) {
  Winsock winsock;
  ASSERT_TRUE(winsock.ok);
  const std::string headers = "HTTP/1.0 200 OK\r\nContent-Length: 400\r\n\r\n";
  // A byte every 50 ms is progress within the 400 ms time-out; the body would
  // take 20 s.
  OneShotServer server(headers + std::string(400, 'd'), false, headers.size() + 1, 50);
  ASSERT_NE(server.port(), 0);
  Exchange exchange;
  ASSERT_EQ(exchange.open(server.port(), 400), error::Success);
  ASSERT_EQ(exchange.request->send("", "x"), error::Success);
  std::string answer;
  // The read times out partway through the body: some bytes have arrived, but fewer than 400.
  EXPECT_EQ(exchange.readAll(64, answer), error::InternetTimeout);
  EXPECT_FALSE(answer.empty());
  EXPECT_LT(answer.size(), 400u);
}

TEST(Win32Internet, AConnectionClosedBeforeAnyAnswerIsNoAnswer) {
  Winsock winsock;
  ASSERT_TRUE(winsock.ok);
  // The empty answer makes the server read the request and then shut down without sending
  // anything. The second case shows that an answer sent on the same path succeeds.
  const std::pair<const char*, ErrorCode> cases[] = {
      {"", error::HttpInvalidServerResponse},
      {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n<a/>", error::Success},
  };
  for (const auto& [answer, expected] : cases) {
    OneShotServer server(answer, false);
    ASSERT_NE(server.port(), 0);
    Exchange exchange;
    ASSERT_EQ(exchange.open(server.port()), error::Success);
    EXPECT_EQ(exchange.request->send("", "x"), expected) << answer;
  }
}

TEST(Win32Internet, ARefusedPortAndASilentServerGiveTheirCodes) {
  Winsock winsock;
  ASSERT_TRUE(winsock.ok);
  std::uint16_t closedPort = 0;
  {
    // A port that was just free: nobody listens there any more.
    OneShotServer probe("", false);
    closedPort = probe.port();
    Socket poke(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(closedPort);
    ::connect(poke.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  Exchange refused;
  ASSERT_EQ(refused.open(closedPort), error::Success);
  // Opening needs no connection, so only send reveals the refusal.
  EXPECT_EQ(refused.request->send("", "x"), error::InternetCannotConnect);

  // The silent server reads the request and then waits for `done_` until it is destroyed at the
  // test's end, so the receive time-out of 500 ms below is what ends send.
  OneShotServer silent("", true);
  Exchange waiting;
  ASSERT_EQ(waiting.open(silent.port(), 500), error::Success);
  const ErrorCode code = waiting.request->send("", "x");
  // Windows reports the expired receive time-out as 12002; Wine as a broken
  // connection.
  EXPECT_TRUE(code == error::InternetTimeout || code == error::InternetConnectionAborted) << code;
}

}  // namespace
}  // namespace platform::contract
