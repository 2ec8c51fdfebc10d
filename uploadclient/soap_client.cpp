/*
 * Sends each SOAP request as an HTTP/1.0 POST and turns whatever happens into a return code plus
 * the inspectable error state. SetUrl must come first: it splits the target, and ConnectToServer
 * then opens the session and connection lazily and keeps them across requests. SendRequestOrThrow
 * loops over SendHttpRequest, which retries unreachable servers within a time budget. Around that,
 * credential and certificate prompts send the request again, 200 answers are read whole into
 * answer_, and 500 answers are read as SOAP faults. The response stream then serves a 200 body
 * from that copy and any other body straight from the open request.
 */
#include "uploadclient/soap_client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

using platform::ErrorCode;

constexpr char kAgent[] = "VCSoapClient";
constexpr char kContentTypeLine[] = "Content-Type: text/xml; charset=utf-8\r\n";
// Retry budget used by SendHttpRequest when timeout is 0.
constexpr std::uint32_t kDefaultBudgetMs = 30'000;
// Pause between retries; a retry starts only while at least this much of the budget is left.
constexpr std::uint32_t kRetryPauseMs = 2'000;
// The reason phrase is read into a buffer of this size, terminator included.
constexpr std::size_t kStatusTextCapacity = 256;
// Longer debug lines are cut by snprintf, not overflowed.
constexpr std::size_t kDebugLineCapacity = 1024;
// Used by both prompt paths in SendRequestOrThrow.
constexpr std::uint32_t kPromptFlags = platform::prompt::FilterForErrors |
                                       platform::prompt::ChangeOptions |
                                       platform::prompt::GenerateData;

// ASCII-only, so the result does not depend on the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Case-insensitive lookup, so "HTTPS" gives 443; a scheme not in the table gives 0.
std::uint16_t defaultPort(std::string_view scheme) {
  struct Entry {
    std::string_view scheme;
    std::uint16_t port;
  };
  static constexpr Entry kSchemes[] = {{"ftp", 21}, {"gopher", 70}, {"http", 80},  {"https", 443},
                                       {"file", 0}, {"news", 0},    {"mailto", 0}, {"socks", 1080}};
  for (const Entry& e : kSchemes) {
    if (equalsNoCase(e.scheme, scheme)) return e.port;
  }
  return 0;
}

bool splitUrl(std::string_view text, CFixedSoapWininetClient::Url& out) {
  std::size_t colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  std::string_view scheme = text.substr(0, colon);
  for (char c : scheme) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return false;
  rest.remove_prefix(2);

  std::size_t authorityEnd = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authorityEnd);
  std::string_view tail =
      authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  // The authority already ends before any '/' or '?', so everything up to its last '@' is user
  // information and is dropped.
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host;
  std::string_view portText;
  bool hasPort = false;
  // Bracketed host such as "[::1]:8080": the host is kept without brackets, and after ']' only
  // ":port" or nothing is accepted.
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      hasPort = true;
      portText = after.substr(1);
    }
  } else {
    std::size_t portColon = authority.find(':');
    host = authority.substr(0, portColon);
    if (portColon != std::string_view::npos) {
      hasPort = true;
      portText = authority.substr(portColon + 1);
    }
  }
  if (host.empty()) return false;

  // Stays the scheme's default, possibly 0, when no port is written.
  std::uint32_t port = defaultPort(scheme);
  if (hasPort) {
    // Five digits at most keep the sum within 32 bits; "99999" then fails the 0xFFFF check, and
    // "h:" with an empty port is refused.
    if (portText.empty() || portText.size() > 5) return false;
    port = 0;
    for (char c : portText) {
      if (c < '0' || c > '9') return false;
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (port > 0xFFFF) return false;
  }

  std::size_t question = tail.find('?');
  out.scheme = std::string(scheme);
  out.host = std::string(host);
  out.port = static_cast<std::uint16_t>(port);
  out.path = std::string(tail.substr(0, question));
  out.query =
      question == std::string_view::npos ? std::string() : std::string(tail.substr(question));
  return true;
}

}  // namespace

CFixedSoapWininetClient::CFixedSoapWininetClient(platform::System& system)
    : CFixedSoapWininetClient(system, system.internet()) {}

CFixedSoapWininetClient::CFixedSoapWininetClient(platform::System& system,
                                                 platform::Internet& internet)
    : system_(system), internet_(internet) {}

// ResetForRequest drops the body and the request, and CloseAll then drops the connection and the
// session.
CFixedSoapWininetClient::~CFixedSoapWininetClient() {
  ResetForRequest();
  CloseAll();
}

// Handles are closed even when the URL is refused, while url_ and objectPath_ change only after a
// successful split. objectPath_ is path plus query, for example
// "/FileUploadWS.dll?Handler=Default".
ErrorCode CFixedSoapWininetClient::SetUrl(std::string_view url) {
  CloseAll();
  try {
    Url split;
    if (!splitUrl(url, split)) return platform::hresult::Fail;
    std::string objectPath = split.path + split.query;
    url_ = std::move(split);
    objectPath_ = std::move(objectPath);
  } catch (const std::bad_alloc&) {
    return platform::hresult::OutOfMemory;
  }
  return platform::error::Success;
}

// Leaves lastError and both texts alone; ClearStatus resets those.
void CFixedSoapWininetClient::ResetForRequest() {
  requestBody_.clear();
  CloseRequest();
  faultInfo.clear();
  errorState = SoapClientState::Success;
}

void CFixedSoapWininetClient::ClearStatus() {
  errorState = SoapClientState::Success;
  lastError = platform::error::Success;
  statusText_.clear();
  failedStepText_.clear();
}

// out is reset first, so any failure leaves it empty; a success that yields no reader counts as
// Fail.
ErrorCode CFixedSoapWininetClient::CreateFaultReader(
    std::unique_ptr<uploadclient::NamespaceSaxReader>& out) {
  out.reset();
  std::unique_ptr<platform::XmlSaxReader> reader;
  const ErrorCode created = system_.xmlComponents().createSystemSaxReader(reader);
  if (created != platform::error::Success) return created;
  if (reader == nullptr) return platform::hresult::Fail;
  out = std::make_unique<uploadclient::NamespaceSaxReader>(std::move(reader));
  return platform::error::Success;
}

// The reader created here is owned by this call and destroyed on return; memory running out
// becomes OutOfMemory rather than an exception.
ErrorCode CFixedSoapWininetClient::ParseFault(uploadclient::ResponseStream* stream,
                                              uploadclient::NamespaceSaxReader* reader) {
  if (stream == nullptr) return platform::hresult::InvalidArg;
  try {
    std::unique_ptr<uploadclient::NamespaceSaxReader> created;
    if (reader == nullptr) {
      if (CreateFaultReader(created) != platform::error::Success || created == nullptr) {
        return platform::hresult::Fail;
      }
      reader = created.get();
    }
    return uploadclient::readSoapFault(*stream, *reader, faultInfo);
  } catch (const std::bad_alloc&) {
    return platform::hresult::OutOfMemory;
  }
}

// An existing connection is reused as it is. On either failure everything is closed, so the next
// call starts again from open, with lastError and failedStepText_ naming the step.
bool CFixedSoapWininetClient::ConnectToServer() {
  if (connection_ != nullptr) return true;
  ErrorCode error = internet_.open(kAgent, session_);
  if (error != platform::error::Success) {
    lastError = error;
    failedStepText_ = "InternetOpen failed";
    CloseAll();
    return false;
  }
  // With timeout 0 the session keeps its own time-outs.
  if (timeout != 0) {
    session_->setTimeout(platform::InternetTimeout::Connect, timeout);
    session_->setTimeout(platform::InternetTimeout::Receive, timeout);
    session_->setTimeout(platform::InternetTimeout::Send, timeout);
  }
  error = session_->connect(url_.host, url_.port, connection_);
  if (error != platform::error::Success) {
    lastError = error;
    failedStepText_ = "InternetConnect failed";
    CloseAll();
    return false;
  }
  return true;
}

// Returns true only when the send succeeded; otherwise lastError and failedStepText_ tell why. A
// request is opened only when none is open, so a resend after a prompt reuses it.
bool CFixedSoapWininetClient::SendHttpRequest(std::string_view headers) {
  const std::uint32_t budget = timeout != 0 ? timeout : kDefaultBudgetMs;
  const std::uint32_t start = system_.clock().tickCount();
  for (;;) {
    // Each attempt starts from a clean status, so only the last attempt's failure is reported.
    ClearStatus();
    if (request_ == nullptr) {
      platform::InternetRequestOptions options;
      options.verb = "POST";
      options.objectPath = objectPath_;
      options.version = "HTTP/1.0";
      options.acceptTypes = {"text/*"};
      options.keepConnection = true;
      options.secure = equalsNoCase(url_.scheme, "https");
      ErrorCode error = connection_->openRequest(options, request_);
      if (error != platform::error::Success) {
        request_.reset();
        lastError = error;
        failedStepText_ = "HttpOpenRequest failed";
        Debug("CFixedSoapWininetClient::SendHttpRequest() HttpOpenRequest failed with error %d\n",
              error);
        return false;
      }
    }

    ErrorCode error = platform::error::Success;
    bool brokeDown = false;
    try {
      error = request_->send(headers, requestBody_);
    } catch (const std::bad_alloc&) {
      throw;  // SendRequest reports it as what it is
    } catch (...) {
      brokeDown = true;
    }
    // lastError is still Success here, so the caller's switch takes its default branch and reports
    // SendError.
    if (brokeDown) {
      // No code was recorded, so the retry rule has nothing to go by.
      failedStepText_ = "HttpSendRequest failed";
      system_.debugOutput().write(
          "Unexpected exception in CFixedSoapWininetClient::SendHttpRequest()\n");
      return false;
    }
    if (error == platform::error::Success) return true;

    lastError = error;
    failedStepText_ = "HttpSendRequest failed";
    // Unsigned difference: right across the tick counter's wrap.
    const std::uint32_t elapsed = system_.clock().tickCount() - start;
    // Worked example: with budget 30000 and pause 2000, a retry happens while elapsed is at most
    // 28000. A timeout under 2000 ms never retries, and the budget check guards the unsigned
    // subtraction.
    if (error == platform::error::InternetCannotConnect && budget >= kRetryPauseMs &&
        elapsed <= budget - kRetryPauseMs) {
      // The request is closed so that the next attempt opens a fresh one.
      CloseRequest();
      Debug(
          "CFixedSoapWininetClient::SendHttpRequest() attempt failed with error %d, retrying...\n",
          error);
      system_.clock().sleep(kRetryPauseMs);
      continue;
    }
    Debug("CFixedSoapWininetClient::SendHttpRequest() all attempts failed with error %d\n", error);
    return false;
  }
}

ErrorCode CFixedSoapWininetClient::SendRequest(std::string_view soapActionLine) {
  // Memory running out anywhere on the way is a failure of this request like
  // any other, never an exception for the caller.
  try {
    return SendRequestOrThrow(soapActionLine);
  } catch (const std::bad_alloc&) {
    return OutOfMemoryFailure();
  }
}

ErrorCode CFixedSoapWininetClient::OutOfMemoryFailure() {
  errorState = SoapClientState::OutOfMemory;
  lastError = platform::error::NotEnoughMemory;
  return platform::hresult::OutOfMemory;
}

// Worked example: with bound L, each read asks for min(16384, L+1−had) bytes. An answer of exactly
// L bytes ends with got 0 and succeeds, while an answer of L+1 bytes yields MessageExceedsMaxSize.
// On a read error the buffer is cut back to what was read before.
ErrorCode CFixedSoapWininetClient::ReadAnswer() {
  // Reads straight into the buffer, one past the bound at most, so that an
  // answer of exactly the bound is told from a longer one.
  constexpr std::size_t kPiece = 16 << 10;
  constexpr std::size_t kLimit = platform::kMaxAnswerBodyBytes;
  answer_.clear();
  for (;;) {
    const std::size_t had = answer_.size();
    const std::size_t want = std::min(kPiece, kLimit + 1 - had);
    answer_.resize(had + want);
    std::uint32_t got = 0;
    const ErrorCode error =
        request_->read(answer_.data() + had, static_cast<std::uint32_t>(want), &got);
    answer_.resize(had + (error == platform::error::Success ? std::min<std::size_t>(got, want) : 0));
    if (error != platform::error::Success) return error;
    if (got == 0) return platform::error::Success;
    if (answer_.size() > kLimit) return platform::error::MessageExceedsMaxSize;
  }
}

// Each pass of the loop is one send. A prompt that asks for another try continues the loop; every
// other outcome returns.
ErrorCode CFixedSoapWininetClient::SendRequestOrThrow(std::string_view soapActionLine) {
  // Nothing of an earlier request's failure may describe this one.
  ClearStatus();
  if (!ConnectToServer()) {
    if (lastError == platform::error::NotEnoughMemory) return OutOfMemoryFailure();
    errorState = SoapClientState::ConnectError;
    return platform::hresult::Fail;
  }
  // For example "SOAPAction: \"#EndUpload\"\r\n" followed by the Content-Type line; both lines end
  // in CR LF.
  headers_.assign(soapActionLine);
  headers_ += kContentTypeLine;

  for (;;) {
    ClearStatus();
    if (SendHttpRequest(headers_)) {
      responseStream_.request = request_.get();
      responseStream_.answer = nullptr;
      std::uint32_t status = 0;
      // An unreadable status counts as 0 and ends in ServerError.
      if (request_->statusCode(&status) != platform::error::Success) status = 0;
      if (status == 200) {
        // The whole answer is read here, within its bound: one that breaks
        // off or never ends is a failed read, not a document cut short.
        const ErrorCode read = ReadAnswer();
        if (read == platform::error::NotEnoughMemory) return OutOfMemoryFailure();
        if (read != platform::error::Success) {
          answer_.clear();
          errorState = SoapClientState::ReadError;
          lastError = read;
          failedStepText_ = "InternetReadFile failed";
          Debug("CFixedSoapWininetClient::SendRequest(): reading the answer failed with error %d\n",
                read);
          return platform::hresult::Fail;
        }
        responseStream_.answer = &answer_;
        responseStream_.offset = 0;
        return platform::error::Success;
      }
      // A ForceRetry answer from the prompt sends again. Success or Cancelled means the user gave
      // up; any other answer becomes lastError.
      if (status == 401 || status == 407) {
        ErrorCode answer = request_->errorPrompt(platform::error::Success, kPromptFlags);
        if (answer == platform::error::InternetForceRetry) continue;
        errorState = SoapClientState::SendError;
        SetStatusText(status);
        if (answer == platform::error::Success || answer == platform::error::Cancelled) {
          failedStepText_ = "InternetErrorDlg cancelled by user";
        } else {
          lastError = answer;
          failedStepText_ = "InternetErrorDlg failed";
        }
        return platform::hresult::Fail;
      }
      // The stream's answer is null here, so the fault is read straight from the connection. If no
      // reader can be made the state stays SoapFault; a fault that cannot be read becomes
      // FaultParseError. Both cases return Fail.
      if (status == 500) {
        errorState = SoapClientState::SoapFault;
        std::unique_ptr<uploadclient::NamespaceSaxReader> reader;
        if (CreateFaultReader(reader) == platform::error::Success && reader != nullptr) {
          if (ParseFault(&responseStream_, reader.get()) != platform::error::Success) {
            errorState = SoapClientState::FaultParseError;
          }
        }
        SetStatusText(status);
        return platform::hresult::Fail;
      }
      Debug("CFixedSoapWininetClient::SendRequest(): The server returned HTTP Error %d\n", status);
      errorState = SoapClientState::ServerError;
      SetStatusText(status);
      return platform::hresult::Fail;
    }

    // With no request, opening it failed, so only the default branch applies: NotEnoughMemory
    // becomes the out-of-memory result, and anything else SendError.
    switch (request_ != nullptr ? lastError : platform::error::Success) {
      case platform::error::InternetIncorrectPassword:
      case platform::error::InternetSecCertDateInvalid:
      case platform::error::InternetSecCertCnInvalid:
      case platform::error::InternetHttpToHttpsOnRedir:
      case platform::error::InternetPostIsNonSecure:
      case platform::error::InternetInvalidCa: {
        ErrorCode answer = request_->errorPrompt(lastError, kPromptFlags);
        // Success or ForceRetry from the prompt means the user fixed the problem, so the request
        // is sent again.
        if (answer == platform::error::Success || answer == platform::error::InternetForceRetry) {
          continue;
        }
        errorState = SoapClientState::SendError;
        if (answer == platform::error::Cancelled) {
          failedStepText_ = "InternetErrorDlg cancelled by user";
        } else {
          lastError = answer;
          failedStepText_ = "InternetErrorDlg failed";
        }
        return platform::hresult::Fail;
      }
      default:
        if (lastError == platform::error::NotEnoughMemory) return OutOfMemoryFailure();
        Debug("CFixedSoapWininetClient::SendRequest(): SendHttpRequest failed with error %d\n",
              lastError);
        errorState = SoapClientState::SendError;
        return platform::hresult::Fail;
    }
  }
}

// For example "500 Internal Server Error"; a reason is cut to 255 characters.
void CFixedSoapWininetClient::SetStatusText(std::uint32_t status) {
  statusText_ = std::to_string(static_cast<int>(status)) + " ";
  std::string reason;
  if (request_ != nullptr && request_->statusText(&reason) == platform::error::Success) {
    if (reason.size() >= kStatusTextCapacity) reason.resize(kStatusTextCapacity - 1);
    statusText_ += reason;
  }
}

// The stream's pointers are cleared first, so a later read gives InvalidHandle instead of touching
// a closed request.
void CFixedSoapWininetClient::CloseRequest() {
  responseStream_.request = nullptr;
  responseStream_.answer = nullptr;
  request_.reset();
}

void CFixedSoapWininetClient::CloseAll() {
  CloseRequest();
  connection_.reset();
  session_.reset();
}

// The value is narrowed to int because every format here uses %d.
void CFixedSoapWininetClient::Debug(const char* format, long long value) {
  char line[kDebugLineCapacity];
  std::snprintf(line, sizeof line, format, static_cast<int>(value));
  system_.debugOutput().write(line);
}

// In buffered mode it copies from offset onward, and at the end it returns Success with got 0.
// Otherwise it reads from the open request.
ErrorCode CFixedSoapWininetClient::Stream::read(void* buffer, std::uint32_t size,
                                                std::uint32_t* got) {
  *got = 0;
  if (answer != nullptr) {
    const std::size_t n = std::min<std::size_t>(size, answer->size() - offset);
    if (n != 0) std::memcpy(buffer, answer->data() + offset, n);
    offset += n;
    *got = static_cast<std::uint32_t>(n);
    return platform::error::Success;
  }
  if (request == nullptr) return platform::error::InvalidHandle;
  return request->read(buffer, size, got);
}
