// The Internet port on WinINet, in its own handle model: a session from
// InternetOpenA, a connection from InternetConnectA, requests from
// HttpOpenRequestA. The time-outs go on the session and again on every
// request handle, because WinINet does not pass every one of them on from
// the session to the requests it opens.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/internet.h"
#include "platform/native.h"
#include "win32_api.h"

namespace platform {
namespace {

using win32::lastError;
using win32::UniqueInternet;

struct Timeouts {
  std::uint32_t connect = 0;
  std::uint32_t receive = 0;
  std::uint32_t send = 0;
};

DWORD optionFor(InternetTimeout which) {
  switch (which) {
    case InternetTimeout::Connect:
      return INTERNET_OPTION_CONNECT_TIMEOUT;
    case InternetTimeout::Receive:
      return INTERNET_OPTION_RECEIVE_TIMEOUT;
    case InternetTimeout::Send:
      return INTERNET_OPTION_SEND_TIMEOUT;
  }
  return INTERNET_OPTION_RECEIVE_TIMEOUT;
}

ErrorCode setTimeoutOption(HINTERNET handle, InternetTimeout which, std::uint32_t milliseconds) {
  DWORD value = milliseconds;
  return ::InternetSetOptionA(handle, optionFor(which), &value, sizeof value) ? error::Success
                                                                              : lastError();
}

// Zero means "not set": WinINet keeps its own default then.
ErrorCode applyTimeouts(HINTERNET handle, const Timeouts& timeouts) {
  const std::pair<InternetTimeout, std::uint32_t> settings[] = {
      {InternetTimeout::Connect, timeouts.connect},
      {InternetTimeout::Receive, timeouts.receive},
      {InternetTimeout::Send, timeouts.send},
  };
  for (const auto& [which, milliseconds] : settings) {
    if (milliseconds == 0) continue;
    if (const ErrorCode code = setTimeoutOption(handle, which, milliseconds); code != 0) {
      return code;
    }
  }
  return error::Success;
}

class WinInetRequest final : public InternetRequest {
 public:
  WinInetRequest(UniqueInternet request, std::uint32_t receiveTimeout)
      : request_(std::move(request)), receiveTimeout_(receiveTimeout) {}

  ErrorCode send(std::string_view headers, std::string_view body) override {
    if (body.size() > 0xFFFFFFFFu || headers.size() > 0x7FFFFFFFu) return error::InvalidParameter;
    bodyRead_ = 0;
    // WinINet takes the body as a non-const pointer but only reads it.
    const BOOL sent = ::HttpSendRequestA(
        request_.get(), headers.empty() ? nullptr : headers.data(),
        static_cast<DWORD>(headers.size()), const_cast<char*>(body.data()),
        static_cast<DWORD>(body.size()));
    if (!sent) return lastError();
    answerStarted_ = ::GetTickCount64();
    // WinINet has read the headers already; a server that sent more than
    // any answer of the service needs is refused before anything else.
    DWORD size = 0;
    if (!::HttpQueryInfoA(request_.get(), HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &size, nullptr) &&
        lastError() == error::InsufficientBuffer && size > kMaxAnswerHeaderBytes) {
      return error::MessageExceedsMaxSize;
    }
    // WinINet reports a connection closed before any answer as a sent
    // request without a status: that is no answer of this service.
    return startsWithHttpStatusLine() ? error::Success : error::HttpInvalidServerResponse;
  }

  ErrorCode statusCode(std::uint32_t* code) override {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::HttpQueryInfoA(request_.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                          &size, nullptr)) {
      return lastError();
    }
    *code = status;
    return error::Success;
  }

  ErrorCode statusText(std::string* text) override {
    std::vector<char> buffer(128);
    for (int attempt = 0; attempt < 4; ++attempt) {
      DWORD size = static_cast<DWORD>(buffer.size());
      if (::HttpQueryInfoA(request_.get(), HTTP_QUERY_STATUS_TEXT, buffer.data(), &size,
                           nullptr)) {
        text->assign(buffer.data(), size);
        return error::Success;
      }
      const ErrorCode code = lastError();
      if (code != error::InsufficientBuffer) return code;
      // The size needed, NUL included; never more than a status line holds.
      if (size > 64 * 1024) return error::HttpInvalidServerResponse;
      buffer.resize(size + 1);
    }
    return error::InsufficientBuffer;
  }

  ErrorCode read(void* buffer, std::uint32_t size, std::uint32_t* got) override {
    DWORD n = 0;
    *got = 0;
    if (bodyRead_ >= kMaxAnswerBodyBytes) {
      // At the limit: only a body that ends here is still an answer.
      char probe = 0;
      if (!::InternetReadFile(request_.get(), &probe, 1, &n)) return lastError();
      return n == 0 ? error::Success : error::MessageExceedsMaxSize;
    }
    size = std::min<std::uint32_t>(size, kMaxAnswerBodyBytes - bodyRead_);
    if (pastDeadline()) return error::InternetTimeout;
    // A read waits until it has filled the buffer; asking only for what has
    // come lets the deadline be looked at as the bytes arrive.
    DWORD available = 0;
    if (!::InternetQueryDataAvailable(request_.get(), &available, 0, 0)) return lastError();
    if (available != 0) size = std::min<std::uint32_t>(size, available);
    if (pastDeadline()) return error::InternetTimeout;
    if (!::InternetReadFile(request_.get(), buffer, size, &n)) return lastError();
    if (n == 0 && size != 0 && brokeOff()) return error::InternetConnectionAborted;
    bodyRead_ += n;
    *got = n;
    return error::Success;
  }

  ErrorCode errorPrompt(ErrorCode error, std::uint32_t flags) override {
    // The prompt's flags are the dialog's own numbers.
    const DWORD answer = ::InternetErrorDlg(::GetDesktopWindow(), request_.get(), error, flags,
                                            nullptr);
    return static_cast<ErrorCode>(answer);
  }

 private:
  // A connection closed before any answer leaves no status line at all. (An
  // answer whose first line is not a status line gets one made up by
  // WinINet, "HTTP/1.0 200 OK", as an old headerless answer would: that
  // cannot be told from here, and its body then fails as unreadable.)
  bool startsWithHttpStatusLine() {
    std::string headers(kMaxAnswerHeaderBytes, '\0');
    DWORD size = static_cast<DWORD>(headers.size());
    if (!::HttpQueryInfoA(request_.get(), HTTP_QUERY_RAW_HEADERS_CRLF, headers.data(), &size,
                          nullptr)) {
      return false;
    }
    return std::string_view(headers.data(), std::min<std::size_t>(size, headers.size()))
        .starts_with("HTTP/");
  }

  // The receive time-out bounds each wait without progress; besides, the
  // body must come within twice that time once the headers are in, so that a
  // server sending a byte now and then cannot hold the request for ever.
  // Without a time-out of the caller's, a minute is the limit.
  bool pastDeadline() const {
    const std::uint64_t limit = receiveTimeout_ != 0 ? receiveTimeout_ : kDefaultReceiveLimit;
    return ::GetTickCount64() - answerStarted_ > 2 * limit;
  }

  // WinINet ends the body where the connection ends, also when that is
  // short of the length the server announced: such a body broke off, and a
  // caller must not take its first half for the whole answer.
  bool brokeOff() {
    DWORD length = 0;
    DWORD size = sizeof length;
    if (!::HttpQueryInfoA(request_.get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                          &length, &size, nullptr)) {
      return false;  // no length announced: the end of the connection ends the body
    }
    return bodyRead_ < length;
  }

  static constexpr std::uint32_t kDefaultReceiveLimit = 60'000;

  UniqueInternet request_;
  std::uint32_t bodyRead_ = 0;
  std::uint64_t answerStarted_ = 0;
  std::uint32_t receiveTimeout_;
};

class WinInetConnection final : public InternetConnection {
 public:
  WinInetConnection(HINTERNET session, std::string host, std::uint16_t port, Timeouts timeouts)
      : session_(session), host_(std::move(host)), port_(port), timeouts_(timeouts) {}

  ErrorCode openRequest(const InternetRequestOptions& options,
                        std::unique_ptr<InternetRequest>& out) override {
    // The connection handle is made with the first request, when the scheme
    // that decides a default port is known.
    if (!connection_) {
      INTERNET_PORT port = port_;
      if (port == 0) port = options.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
      connection_.reset(::InternetConnectA(session_, host_.c_str(), port, nullptr, nullptr,
                                           INTERNET_SERVICE_HTTP, 0, 0));
      if (!connection_) return lastError();
    }
    std::vector<const char*> accept;
    for (const std::string& type : options.acceptTypes) accept.push_back(type.c_str());
    accept.push_back(nullptr);
    // Every answer comes from the server: nothing is taken from or put into
    // the cache.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                  INTERNET_FLAG_PRAGMA_NOCACHE;
    if (options.keepConnection) flags |= INTERNET_FLAG_KEEP_CONNECTION;
    if (options.secure) flags |= INTERNET_FLAG_SECURE;
    const std::string object = options.objectPath.empty() ? "/" : options.objectPath;
    UniqueInternet request(::HttpOpenRequestA(connection_.get(), options.verb.c_str(),
                                              object.c_str(), options.version.c_str(), nullptr,
                                              accept.data(), flags, 0));
    if (!request) return lastError();
    if (const ErrorCode code = applyTimeouts(request.get(), timeouts_); code != 0) return code;
    out = std::make_unique<WinInetRequest>(std::move(request), timeouts_.receive);
    return error::Success;
  }

 private:
  HINTERNET session_;
  std::string host_;
  std::uint16_t port_;
  Timeouts timeouts_;
  UniqueInternet connection_;
};

class WinInetSession final : public InternetSession {
 public:
  explicit WinInetSession(UniqueInternet session) : session_(std::move(session)) {}

  ErrorCode setTimeout(InternetTimeout which, std::uint32_t milliseconds) override {
    if (const ErrorCode code = setTimeoutOption(session_.get(), which, milliseconds); code != 0) {
      return code;
    }
    switch (which) {
      case InternetTimeout::Connect:
        timeouts_.connect = milliseconds;
        break;
      case InternetTimeout::Receive:
        timeouts_.receive = milliseconds;
        break;
      case InternetTimeout::Send:
        timeouts_.send = milliseconds;
        break;
    }
    return error::Success;
  }

  ErrorCode connect(std::string_view host, std::uint16_t port,
                    std::unique_ptr<InternetConnection>& out) override {
    if (host.empty()) return error::InternetInvalidUrl;
    out = std::make_unique<WinInetConnection>(session_.get(), std::string(host), port, timeouts_);
    return error::Success;
  }

 private:
  UniqueInternet session_;
  Timeouts timeouts_;
};

class WinInet final : public Internet {
 public:
  ErrorCode open(std::string_view agent, std::unique_ptr<InternetSession>& out) override {
    UniqueInternet session(::InternetOpenA(std::string(agent).c_str(),
                                           INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session) return lastError();
    out = std::make_unique<WinInetSession>(std::move(session));
    return error::Success;
  }
};

}  // namespace

// WinINet asks the user through its own dialogs, so the desktop and the
// environment the other systems prompt through are not needed here.
std::unique_ptr<Internet> createNativeInternet(Desktop&, Environment&) {
  return std::make_unique<WinInet>();
}

}  // namespace platform

namespace platform::native {

Internet& internet() {
  static WinInet port;
  return port;
}

}  // namespace platform::native
