// The Internet port on libcurl. One easy handle per connection carries the
// connection cache, so consecutive requests to one server go over one kept-
// alive connection. A send performs the whole exchange and keeps the answer's
// body, up to its bound, for the reads that follow; what went wrong after the
// headers had arrived is told by the read that reaches the end of what came.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/desktop.h"
#include "platform/environment.h"
#include "platform/internet.h"

namespace platform {
namespace {

// Message-box bits and answers beyond those in errors.h.
constexpr std::uint32_t kMbYesNo = 0x04;
constexpr std::uint32_t kMbRetryCancel = 0x05;
constexpr int kIdRetry = 4;
constexpr int kIdYes = 6;

// The handle model's own defaults where the session sets no time-out.
constexpr std::uint32_t kDefaultConnectTimeoutMs = 60'000;
constexpr std::uint32_t kDefaultTransferTimeoutMs = 60'000;

// Certificate verification results of the TLS library that the prompt tells
// apart (not yet valid, expired).
constexpr long kVerifyCertNotYetValid = 9;
constexpr long kVerifyCertHasExpired = 10;

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SessionSettings {
  std::string agent;
  std::uint32_t connectMs = 0;
  std::uint32_t receiveMs = 0;
  std::uint32_t sendMs = 0;
};

struct CurlEasy {
  CURL* handle = nullptr;
  CurlEasy() : handle(curl_easy_init()) {}
  ~CurlEasy() {
    if (handle != nullptr) curl_easy_cleanup(handle);
  }
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;
};

struct CurlHeaderList {
  curl_slist* list = nullptr;
  ~CurlHeaderList() { clear(); }
  void clear() {
    curl_slist_free_all(list);
    list = nullptr;
  }
  bool append(const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) return false;
    list = grown;
    return true;
  }
};

// What the user accepted in a prompt, for one host.
struct Acceptance {
  bool untrustedChain = false;
  bool wrongName = false;
  bool redirectToSecure = false;
  bool postNonSecure = false;
};

// What the requests of one connection share.
struct ConnectionState {
  CurlEasy easy;
  std::string host;
  std::uint16_t port = 0;
  SessionSettings settings;
  Desktop* desktop = nullptr;
  Environment* environment = nullptr;
  // Kept across requests so that a steady stream of chunks allocates nothing.
  std::string spareBody;
  CurlHeaderList headerList;
  std::string headerListSource;
  // Lives as long as the connection, so that a certificate accepted once is
  // not asked about again for every request of the upload.
  std::map<std::string, Acceptance> accepted;
};

constexpr int kMaxRedirects = 10;

ErrorCode mapCurlError(CURLcode code, CURL* easy, bool timedOut) {
  switch (code) {
    case CURLE_OK:
      return error::Success;
    case CURLE_COULDNT_CONNECT:
      return error::InternetCannotConnect;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return error::InternetNameNotResolved;
    case CURLE_OPERATION_TIMEDOUT:
      return error::InternetTimeout;
    case CURLE_ABORTED_BY_CALLBACK:
      return timedOut ? error::InternetTimeout : error::InternetOperationCancelled;
    case CURLE_URL_MALFORMAT:
      return error::InternetInvalidUrl;
    case CURLE_OUT_OF_MEMORY:
      return error::NotEnoughMemory;
    case CURLE_LOGIN_DENIED:
      return error::InternetIncorrectPassword;
    case CURLE_SEND_ERROR:
      return error::InternetConnectionAborted;
    case CURLE_RECV_ERROR:
      return error::InternetConnectionReset;
    case CURLE_PARTIAL_FILE:
      return error::InternetConnectionAborted;
    // Every address asked for is http or https, so an unsupported protocol
    // can only be an answer without an HTTP status line.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING:
      return error::HttpInvalidServerResponse;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
      return error::InternetSecurityChannelError;
    case CURLE_PEER_FAILED_VERIFICATION: {
      // Name checks happen after the chain was accepted, so a passed chain
      // means the name did not match.
      long result = 0;
      curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &result);
      if (result == 0) return error::InternetSecCertCnInvalid;
      if (result == kVerifyCertNotYetValid || result == kVerifyCertHasExpired) {
        return error::InternetSecCertDateInvalid;
      }
      return error::InternetInvalidCa;
    }
    default:
      return error::InternetInternalError;
  }
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char ch = text[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != prefix[i]) return false;
  }
  return true;
}

// The host of an absolute http or https address, without port or brackets.
std::string hostOf(std::string_view url) {
  std::size_t start = url.find("://");
  if (start == std::string_view::npos) return {};
  url.remove_prefix(start + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (std::size_t at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  if (!url.empty() && url.front() == '[') return std::string(url.substr(1, url.find(']') - 1));
  return std::string(url.substr(0, url.find(':')));
}

class CurlRequest final : public InternetRequest {
 public:
  CurlRequest(std::shared_ptr<ConnectionState> connection, const InternetRequestOptions& options)
      : connection_(std::move(connection)), options_(options) {
    const bool ipv6 = connection_->host.find(':') != std::string::npos;
    std::uint16_t port = connection_->port;
    if (port == 0) port = options_.secure ? 443 : 80;
    url_ = options_.secure ? "https://" : "http://";
    url_ += ipv6 ? "[" + connection_->host + "]" : connection_->host;
    url_ += ":" + std::to_string(port);
    if (options_.objectPath.empty() || options_.objectPath.front() != '/') url_ += '/';
    url_ += options_.objectPath;
    body_.swap(connection_->spareBody);
    body_.clear();
  }

  ~CurlRequest() override {
    body_.clear();
    if (body_.capacity() > connection_->spareBody.capacity()) body_.swap(connection_->spareBody);
  }

  ErrorCode send(std::string_view headers, std::string_view body) override {
    // Nothing thrown may pass through libcurl or out of the port.
    try {
      return sendFollowingRedirects(headers, body);
    } catch (const std::bad_alloc&) {
      sent_ = false;
      return error::NotEnoughMemory;
    }
  }

  ErrorCode statusCode(std::uint32_t* code) override {
    if (!sent_) return error::InternetIncorrectHandleState;
    *code = status_;
    return error::Success;
  }

  ErrorCode statusText(std::string* text) override {
    if (!sent_) return error::InternetIncorrectHandleState;
    try {
      *text = reason_;
    } catch (const std::bad_alloc&) {
      return error::NotEnoughMemory;
    }
    return error::Success;
  }

  ErrorCode read(void* buffer, std::uint32_t size, std::uint32_t* got) override {
    *got = 0;
    if (!sent_) return error::InternetIncorrectHandleState;
    std::size_t n = std::min<std::size_t>(size, body_.size() - readOffset_);
    if (n == 0 && size != 0 && bodyError_ != error::Success) return bodyError_;
    if (n != 0) std::memcpy(buffer, body_.data() + readOffset_, n);
    readOffset_ += n;
    *got = static_cast<std::uint32_t>(n);
    return error::Success;
  }

  ErrorCode errorPrompt(ErrorCode error, std::uint32_t flags) override {
    try {
      return prompt(error, flags);
    } catch (const std::bad_alloc&) {
      return error::NotEnoughMemory;
    }
  }

 private:
  ErrorCode prompt(ErrorCode error, std::uint32_t flags) {
    if (error == error::Success) {
      if ((flags & prompt::FilterForErrors) == 0) return error::Success;
      if (sent_ && (status_ == 401 || status_ == 407)) return credentialsPrompt(status_ == 407);
      return error::Success;
    }
    const bool remember = (flags & prompt::ChangeOptions) != 0;
    switch (error) {
      case error::InternetIncorrectPassword:
        return credentialsPrompt(false);
      case error::InternetInvalidCa:
      case error::InternetSecCertDateInvalid:
      case error::InternetSecCertCnInvalid:
        return certificatePrompt(error, remember);
      case error::InternetHttpToHttpsOnRedir: {
        ErrorCode answer = ask("Security warning",
                               "The server " + promptHost_ +
                                   " sends the request on to a secure address:\n" +
                                   redirectTarget_ + "\nFollow it?",
                               kMbYesNo, kIdYes, error::Success);
        if (answer == error::Success && remember) {
          connection_->accepted[promptHost_].redirectToSecure = true;
        }
        return answer;
      }
      case error::InternetPostIsNonSecure: {
        ErrorCode answer = ask("Security warning",
                               "The request to " + promptHost_ +
                                   " would not be protected by encryption.\nSend it anyway?",
                               kMbYesNo, kIdYes, error::Success);
        if (answer == error::Success && remember) {
          connection_->accepted[promptHost_].postNonSecure = true;
        }
        return answer;
      }
      default:
        return error::NotSupported;
    }
  }

  ErrorCode sendFollowingRedirects(std::string_view headers, std::string_view body) {
    CURL* easy = connection_->easy.handle;
    if (easy == nullptr) return error::NotEnoughMemory;
    ErrorCode built = buildHeaderList(headers);
    if (built != error::Success) return built;

    std::string url = url_;
    bool get = false;
    sent_ = false;
    for (int redirects = 0;; ++redirects) {
      promptHost_ = hostOf(url);
      ErrorCode error = performOnce(url, get, body);
      if (error != error::Success) return error;
      if (redirects == kMaxRedirects ||
          (status_ != 301 && status_ != 302 && status_ != 303 && status_ != 307 && status_ != 308)) {
        break;
      }
      char* location = nullptr;
      if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
          location == nullptr) {
        break;
      }
      const std::string target = location;
      const bool fromSecure = startsWithNoCase(url, "https:");
      const bool toSecure = startsWithNoCase(target, "https:");
      if (!toSecure && !startsWithNoCase(target, "http:")) break;
      // Like the browser: a redirection for a POST is asked for with GET,
      // except that 307 and 308 keep the request as it was.
      if (status_ == 301 || status_ == 302 || status_ == 303) get = true;
      const Acceptance& accepted = connection_->accepted[promptHost_];
      if (!fromSecure && toSecure && !accepted.redirectToSecure) {
        redirectTarget_ = target;
        sent_ = false;
        return error::InternetHttpToHttpsOnRedir;
      }
      if (fromSecure && !toSecure && !get && !accepted.postNonSecure) {
        redirectTarget_ = target;
        sent_ = false;
        return error::InternetPostIsNonSecure;
      }
      url = target;
    }
    sent_ = true;
    return error::Success;
  }

  // One exchange with `url`. Success once the answer's headers arrived; a
  // failure after that belongs to the body and comes with its reads.
  ErrorCode performOnce(const std::string& url, bool get, std::string_view body) {
    CURL* easy = connection_->easy.handle;
    // Reset keeps the live connections, so the next request reuses them.
    curl_easy_reset(easy);
    status_ = 0;
    reason_.clear();
    challenge_.clear();
    body_.clear();
    readOffset_ = 0;
    bodyError_ = error::Success;
    timedOut_ = false;
    outOfMemory_ = false;
    bodyTooLarge_ = false;
    headersTooLarge_ = false;
    headersComplete_ = false;
    headerBytes_ = 0;

    const SessionSettings& s = connection_->settings;
    const Acceptance accepted = connection_->accepted[hostOf(url)];
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(
        easy, CURLOPT_HTTP_VERSION,
        options_.version == "HTTP/1.1" ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_1_0);
    if (get) {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST,
                       options_.verb == "POST" ? nullptr : options_.verb.c_str());
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_easy_setopt(easy, CURLOPT_USERAGENT, s.agent.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, connection_->headerList.list);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(s.connectMs != 0 ? s.connectMs : kDefaultConnectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, accepted.untrustedChain ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, accepted.wrongName ? 0L : 2L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlRequest::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlRequest::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlRequest::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    lastProgress_ = std::chrono::steady_clock::now();
    answerStarted_.reset();
    lastUp_ = lastDown_ = -1;
    const CURLcode code = curl_easy_perform(easy);
    if (outOfMemory_) return error::NotEnoughMemory;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    status_ = static_cast<std::uint32_t>(status);
    if (code == CURLE_OK) return error::Success;

    ErrorCode error = mapCurlError(code, easy, timedOut_);
    if (headersTooLarge_ || (code == CURLE_OUT_OF_MEMORY && !headersComplete_)) {
      // The library refuses a header line of more than 100 KiB for lack of
      // room; either way the answer is more than it may be.
      error = error::MessageExceedsMaxSize;
    }
    if (headersComplete_ && status_ != 0) {
      bodyError_ = bodyTooLarge_ ? error::MessageExceedsMaxSize : error;
      return error::Success;
    }
    return error;
  }

  ErrorCode buildHeaderList(std::string_view headers) {
    ConnectionState& c = *connection_;
    std::string source(headers);
    source += options_.keepConnection ? "K" : "-";
    for (const std::string& type : options_.acceptTypes) source += type + ",";
    if (c.headerList.list != nullptr && source == c.headerListSource) return error::Success;
    c.headerList.clear();
    c.headerListSource.clear();
    std::size_t start = 0;
    while (start < headers.size()) {
      std::size_t end = headers.find("\r\n", start);
      if (end == std::string_view::npos) end = headers.size();
      if (end > start && !c.headerList.append(std::string(headers.substr(start, end - start)))) {
        return error::NotEnoughMemory;
      }
      start = end + 2;
    }
    std::string accept;
    for (const std::string& type : options_.acceptTypes) {
      accept += accept.empty() ? "Accept: " : ", ";
      accept += type;
    }
    if (accept.empty()) accept = "Accept:";
    // No "Expect: 100-continue" round trip before the body.
    if (!c.headerList.append(accept) || !c.headerList.append("Expect:")) {
      return error::NotEnoughMemory;
    }
    if (options_.keepConnection && !c.headerList.append("Connection: Keep-Alive")) {
      return error::NotEnoughMemory;
    }
    c.headerListSource = std::move(source);
    return error::Success;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* request = static_cast<CurlRequest*>(self);
    try {
      return request->header(std::string_view(data, size * count));
    } catch (const std::bad_alloc&) {
      request->outOfMemory_ = true;
      return 0;
    }
  }

  size_t header(std::string_view line) {
    const std::size_t length = line.size();
    // Counted over every answer of the exchange, interim ones included.
    headerBytes_ += length;
    if (headerBytes_ > kMaxAnswerHeaderBytes) {
      headersTooLarge_ = true;
      return 0;
    }
    lastProgress_ = std::chrono::steady_clock::now();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
      // Every status line starts a new answer (authentication rounds,
      // interim answers); only the last one counts.
      reason_.clear();
      challenge_.clear();
      body_.clear();
      headersComplete_ = false;
      std::size_t codeStart = line.find(' ');
      std::size_t reasonStart =
          codeStart == std::string_view::npos ? codeStart : line.find(' ', codeStart + 1);
      if (reasonStart != std::string_view::npos) reason_ = line.substr(reasonStart + 1);
      return length;
    }
    if (line.empty()) {
      headersComplete_ = true;
      return length;
    }
    constexpr std::string_view kWww = "www-authenticate:";
    constexpr std::string_view kProxy = "proxy-authenticate:";
    if (challenge_.empty()) {
      if (startsWithNoCase(line, kWww)) challenge_ = line.substr(kWww.size());
      if (startsWithNoCase(line, kProxy)) challenge_ = line.substr(kProxy.size());
    }
    return length;
  }

  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto* request = static_cast<CurlRequest*>(self);
    const std::size_t length = size * count;
    const std::size_t room = kMaxAnswerBodyBytes - request->body_.size();
    try {
      request->body_.append(data, std::min(length, room));
    } catch (const std::bad_alloc&) {
      request->outOfMemory_ = true;
      return 0;
    }
    if (length > room) {
      // The reader gets what fits, then the failure.
      request->bodyTooLarge_ = true;
      return 0;
    }
    return length;
  }

  // Send and receive time-outs bound the time without progress, as they do
  // for the single socket operations of the handle model. Besides, the whole
  // answer must come within twice the receive time-out once the request is
  // out: time enough for the server to think and then to send a few
  // kilobytes, and no more for one that sends a byte now and then.
  static int onProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t uploadTotal,
                        curl_off_t uploaded) {
    auto* request = static_cast<CurlRequest*>(self);
    auto now = std::chrono::steady_clock::now();
    const SessionSettings& s = request->connection_->settings;
    const std::uint32_t receiveLimit = s.receiveMs != 0 ? s.receiveMs : kDefaultTransferTimeoutMs;
    if (!request->answerStarted_ && uploaded >= uploadTotal) request->answerStarted_ = now;
    if (request->answerStarted_) {
      auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                        now - *request->answerStarted_)
                        .count();
      if (waited > 2 * static_cast<long long>(receiveLimit)) {
        request->timedOut_ = true;
        return 1;
      }
    }
    if (uploaded != request->lastUp_ || downloaded != request->lastDown_) {
      request->lastUp_ = uploaded;
      request->lastDown_ = downloaded;
      request->lastProgress_ = now;
      return 0;
    }
    std::uint32_t limit = uploaded < uploadTotal ? s.sendMs : receiveLimit;
    if (limit == 0) limit = kDefaultTransferTimeoutMs;
    auto idle =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - request->lastProgress_).count();
    if (idle > static_cast<long long>(limit)) {
      request->timedOut_ = true;
      return 1;
    }
    return 0;
  }

  bool displayAvailable() {
    Environment* env = connection_->environment;
    if (env == nullptr || connection_->desktop == nullptr) return false;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      std::optional<std::string> value = env->variable(name);
      if (value && !value->empty()) return true;
    }
    return false;
  }

  ErrorCode ask(const std::string& caption, const std::string& text, std::uint32_t buttons, int yes,
                ErrorCode onYes) {
    if (!displayAvailable()) return error::Cancelled;
    int answer = connection_->desktop->messageBox(text, caption, buttons | mb::IconWarning);
    return answer == yes ? onYes : error::Cancelled;
  }

  ErrorCode credentialsPrompt(bool proxy) {
    std::string text;
    if (proxy) {
      text =
          "The proxy server asks for a user name and password.\n"
          "Give them in the proxy address of the environment "
          "(http_proxy=http://NAME:PASSWORD@HOST:PORT), then choose Retry.";
    } else {
      text = "The server " + promptHost_ + " asks for a user name and password";
      if (!challenge_.empty()) text += " (" + challenge_ + ")";
      text += ".\nAdd the line \"machine " + promptHost_ +
              " login NAME password PASSWORD\" to the file .netrc in your home folder, "
              "then choose Retry.";
    }
    return ask("Login required", text, kMbRetryCancel, kIdRetry, error::InternetForceRetry);
  }

  ErrorCode certificatePrompt(ErrorCode error, bool remember) {
    const char* reason = "cannot be verified";
    if (error == error::InternetInvalidCa)
      reason = "was issued by an authority that is not trusted";
    if (error == error::InternetSecCertDateInvalid) reason = "has expired or is not yet valid";
    if (error == error::InternetSecCertCnInvalid) reason = "was issued for another name";
    ErrorCode answer = ask("Security warning",
                           "The security certificate of " + promptHost_ + " " + reason +
                               ".\nSend the request anyway?",
                           kMbYesNo, kIdYes, error::Success);
    if (answer == error::Success && remember) {
      Acceptance& accepted = connection_->accepted[promptHost_];
      if (error == error::InternetSecCertCnInvalid) {
        accepted.wrongName = true;
      } else {
        accepted.untrustedChain = true;
      }
    }
    return answer;
  }

  std::shared_ptr<ConnectionState> connection_;
  InternetRequestOptions options_;
  std::string url_;
  std::string body_;
  std::size_t readOffset_ = 0;
  // Why the body ended early, for the read that reaches its end.
  ErrorCode bodyError_ = error::Success;
  std::uint32_t status_ = 0;
  std::string reason_;
  std::string challenge_;
  // The host the last exchange went to, and where a refused redirection led:
  // what a prompt is about.
  std::string promptHost_;
  std::string redirectTarget_;
  bool sent_ = false;
  bool timedOut_ = false;
  bool outOfMemory_ = false;
  bool bodyTooLarge_ = false;
  bool headersTooLarge_ = false;
  bool headersComplete_ = false;
  std::size_t headerBytes_ = 0;
  std::chrono::steady_clock::time_point lastProgress_;
  std::optional<std::chrono::steady_clock::time_point> answerStarted_;
  curl_off_t lastUp_ = -1;
  curl_off_t lastDown_ = -1;
};

class CurlConnection final : public InternetConnection {
 public:
  explicit CurlConnection(std::shared_ptr<ConnectionState> state) : state_(std::move(state)) {}

  ErrorCode openRequest(const InternetRequestOptions& options,
                        std::unique_ptr<InternetRequest>& out) override {
    if (state_->easy.handle == nullptr) return error::NotEnoughMemory;
    try {
      out = std::make_unique<CurlRequest>(state_, options);
    } catch (const std::bad_alloc&) {
      return error::NotEnoughMemory;
    }
    return error::Success;
  }

 private:
  std::shared_ptr<ConnectionState> state_;
};

class CurlSession final : public InternetSession {
 public:
  CurlSession(std::string agent, Desktop& desktop, Environment& environment)
      : desktop_(desktop), environment_(environment) {
    settings_.agent = std::move(agent);
  }

  ErrorCode setTimeout(InternetTimeout which, std::uint32_t milliseconds) override {
    switch (which) {
      case InternetTimeout::Connect:
        settings_.connectMs = milliseconds;
        break;
      case InternetTimeout::Receive:
        settings_.receiveMs = milliseconds;
        break;
      case InternetTimeout::Send:
        settings_.sendMs = milliseconds;
        break;
    }
    return error::Success;
  }

  ErrorCode connect(std::string_view host, std::uint16_t port,
                    std::unique_ptr<InternetConnection>& out) override {
    if (host.empty()) return error::InternetInvalidUrl;
    try {
      auto state = std::make_shared<ConnectionState>();
      if (state->easy.handle == nullptr) return error::NotEnoughMemory;
      state->host = std::string(host);
      state->port = port;
      state->settings = settings_;
      state->desktop = &desktop_;
      state->environment = &environment_;
      out = std::make_unique<CurlConnection>(std::move(state));
    } catch (const std::bad_alloc&) {
      return error::NotEnoughMemory;
    }
    return error::Success;
  }

 private:
  SessionSettings settings_;
  Desktop& desktop_;
  Environment& environment_;
};

class CurlInternet final : public Internet {
 public:
  CurlInternet(Desktop& desktop, Environment& environment)
      : desktop_(desktop), environment_(environment) {
    initialiseCurlOnce();
  }

  ErrorCode open(std::string_view agent, std::unique_ptr<InternetSession>& out) override {
    try {
      out = std::make_unique<CurlSession>(std::string(agent), desktop_, environment_);
    } catch (const std::bad_alloc&) {
      return error::NotEnoughMemory;
    }
    return error::Success;
  }

 private:
  Desktop& desktop_;
  Environment& environment_;
};

}  // namespace

std::unique_ptr<Internet> createNativeInternet(Desktop& desktop, Environment& environment) {
  return std::make_unique<CurlInternet>(desktop, environment);
}

}  // namespace platform
