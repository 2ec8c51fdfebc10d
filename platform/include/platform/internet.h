// HTTP in the handle model of the Windows Internet API: a session (agent,
// proxy settings, time-outs), a connection to one host and port, and requests
// on that connection that are sent, then answer with a status, a reason phrase
// and a body read piece by piece. A failed step returns a WinINet-numbered code
// (error::InternetCannotConnect for a refused connection, ...) so that the
// transport's retry and prompt rules read the same on every system.
//
// Handles close when their objects go. A request must go before its
// connection, and a connection before its session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"

namespace platform {

class Desktop;
class Environment;

// Flags of the interactive error prompt, numbered as the Windows dialog's.
namespace prompt {
inline constexpr std::uint32_t FilterForErrors = 0x01;
inline constexpr std::uint32_t ChangeOptions = 0x02;
inline constexpr std::uint32_t GenerateData = 0x04;
}  // namespace prompt

enum class InternetTimeout { Connect, Receive, Send };

// The most an answer may bring, whatever the server sends. The service
// answers with SOAP documents of a few kilobytes and its faults and error
// pages are of the same order, so these leave a wide margin and still keep a
// server that never stops answering from filling the memory.
inline constexpr std::uint32_t kMaxAnswerBodyBytes = 1u << 20;
inline constexpr std::uint32_t kMaxAnswerHeaderBytes = 64u << 10;

struct InternetRequestOptions {
  std::string verb = "POST";
  // Path and query sent on the request line; empty asks for "/".
  std::string objectPath;
  std::string version = "HTTP/1.0";
  std::vector<std::string> acceptTypes;
  // Asks the server to keep the connection open for the next request.
  bool keepConnection = false;
  // TLS (an https URL).
  bool secure = false;
};

class InternetRequest {
 public:
  virtual ~InternetRequest() = default;

  // Sends the request with `headers` (complete lines, each ending in CR LF)
  // and `body`, and waits for the answer's status line and headers. The body
  // is only read during the call, never kept. May be called again to resend,
  // for instance after the prompt asked for it.
  //
  // Redirections are followed as a browser follows them: 307 and 308 send the
  // same request again to the new address, 301, 302 and 303 ask for it with
  // GET. A redirection from http to https fails with
  // error::InternetHttpToHttpsOnRedir and one that would post over plain http
  // after https with error::InternetPostIsNonSecure, until the prompt for that
  // code was accepted on this connection. After ten redirections the last
  // answer stands as it is.
  //
  // Headers of more than kMaxAnswerHeaderBytes fail the send with
  // error::MessageExceedsMaxSize; an answer that was not HTTP, or no answer
  // at all, with error::HttpInvalidServerResponse. The answer must be complete
  // within twice the receive time-out after the request went out, besides
  // showing progress within the send and receive time-outs: a server that
  // answers a byte at a time cannot hold the request for ever.
  virtual ErrorCode send(std::string_view headers, std::string_view body) = 0;

  // The status code and reason phrase of the last answer.
  virtual ErrorCode statusCode(std::uint32_t* code) = 0;
  virtual ErrorCode statusText(std::string* text) = 0;

  // Reads up to `size` bytes of the answer's body; `*got` is 0 at its end.
  // Once the body read so far is used up, a body that broke off fails the
  // read with the reason (error::InternetConnectionAborted, the time-out,
  // ...), and one longer than kMaxAnswerBodyBytes with
  // error::MessageExceedsMaxSize.
  virtual ErrorCode read(void* buffer, std::uint32_t size, std::uint32_t* got) = 0;

  // The interactive error prompt for `error` on this request (credentials,
  // certificate decisions). With error 0 and prompt::FilterForErrors
  // the last answer's status decides: 401 and 407 ask for credentials, any
  // other status answers error::Success without asking. Answers
  // error::InternetForceRetry or error::Success when the request should be
  // sent again (with what the user supplied or accepted), error::Cancelled when
  // the user declined or nobody can be asked, or another code when the prompt
  // itself failed. With prompt::ChangeOptions an accepted certificate or
  // redirection stays accepted for every later request of the connection.
  virtual ErrorCode errorPrompt(ErrorCode error, std::uint32_t flags) = 0;
};

class InternetConnection {
 public:
  virtual ~InternetConnection() = default;
  virtual ErrorCode openRequest(const InternetRequestOptions& options,
                                std::unique_ptr<InternetRequest>& out) = 0;
};

class InternetSession {
 public:
  virtual ~InternetSession() = default;

  // Applies to connections and requests opened afterwards.
  virtual ErrorCode setTimeout(InternetTimeout which, std::uint32_t milliseconds) = 0;

  // Names the server; a port of 0 means the default port of the request's
  // scheme. Nothing goes over the network until a request is sent.
  virtual ErrorCode connect(std::string_view host, std::uint16_t port,
                            std::unique_ptr<InternetConnection>& out) = 0;
};

class Internet {
 public:
  virtual ~Internet() = default;

  // Opens a session that uses the system's proxy settings.
  virtual ErrorCode open(std::string_view agent, std::unique_ptr<InternetSession>& out) = 0;
};

// The system's own backend. Its prompts ask the user through `desktop` when
// `environment` shows a display to show them on, and otherwise cancel.
std::unique_ptr<Internet> createNativeInternet(Desktop& desktop, Environment& environment);

}  // namespace platform
