// The upload client's three operations (StartUpload, UploadChunk, EndUpload)
// against the scripted Internet, where the input decides every answer the
// server gives.
//
// The input is a list of answers, one per request the client sends, in the
// order it sends them, separated by a line holding only "%%":
//
//   HTTP/1.1 200 OK            status line; "HTTP/x.y " may be left out
//   Content-Type: text/xml     header lines, LF or CR LF
//   Content-Length: 120
//                              an empty line, then the body to the separator
//   <?xml version="1.0"?>...
//   %%
//   HTTP/1.1 500 Internal Server Error
//   ...
//
// The port hands the client only the status, the reason phrase and the body,
// so headers count for what a backend makes of them:
//   Content-Length: N          a longer body is cut at N; a shorter one ends
//                              early: reading past it fails as a broken-off
//                              connection
//   headers over the port's bound fail the send as too large, and a status
//   line whose code is not three digits (or an answer with no empty line)
//   fails it as not HTTP.
// Lines starting "Fuzz-" tell the fake what no header can (K picks from the
// target's tables of codes, cyclically):
//   Fuzz-Send-Error: K         the send fails with that code (the last entry:
//                              the backend throws)
//   Fuzz-Read-Error: K@N       reads fail with that code after N body bytes
//   Fuzz-Status-Error: K       asking for the status code fails
//   Fuzz-Reason-Error: K       asking for the reason phrase fails
//   Fuzz-Prompt: K             the next prompt, whichever request shows it,
//                              is answered so (unlisted prompts cancel)
//   Fuzz-Duration: MS          virtual time the attempt takes
//   Fuzz-Repeat: N             the body N times over, up to a little past the
//                              most an answer may bring
// Requests beyond the list get 200 "OK" with no body.
//
// Checked on every input: each operation ends with one of the results its
// caller knows, its state agreeing with the return code and with the answer
// that ended it; no request is sent without an answer of the input to send
// it for (no endless resend), the retry pause stays within its budget, handles
// never pile up and all close; a session id taken from an answer travels back
// unchanged in well-formed request documents.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/fake_system.h"
#include "uploadclient/file_upload_ws_proxy.h"
#include "xmlfacility/xml_element.h"
#include "xmlfacility/xml_loader.h"

namespace {

using platform::ErrorCode;
using platform::testing::ScriptedExchange;
namespace error = platform::error;

// Enough requests for the three operations with retries, prompts and resends;
// the rest of a longer input is not looked at.
constexpr std::size_t kMaxAnswers = 48;
constexpr std::size_t kMaxRepeatedBody = platform::kMaxAnswerBodyBytes + (64u << 10);
constexpr std::uint32_t kMaxDurationMs = 60'000;
// The retry rule's budget when the client has no time-out of its own.
constexpr std::uint64_t kRetryBudgetMs = 30'000;

constexpr ErrorCode kSendErrors[] = {
    error::InternetCannotConnect,      error::InternetIncorrectPassword,
    error::InternetSecCertDateInvalid, error::InternetSecCertCnInvalid,
    error::InternetHttpToHttpsOnRedir, error::InternetPostIsNonSecure,
    error::InternetInvalidCa,          error::InternetTimeout,
    error::InternetConnectionAborted,  error::InternetConnectionReset,
    error::HttpInvalidServerResponse,  error::MessageExceedsMaxSize,
    error::NotEnoughMemory,            error::InternetSecCertErrors,
    error::InternetNameNotResolved,    error::InternetSecurityChannelError,
};
constexpr std::size_t kSendChoices = std::size(kSendErrors) + 1;  // + the throw
constexpr ErrorCode kReadErrors[] = {
    error::InternetConnectionAborted, error::InternetTimeout,
    error::InternetConnectionReset,   error::MessageExceedsMaxSize,
    error::NotEnoughMemory,           error::InternetIncorrectHandleState,
};
constexpr ErrorCode kQueryErrors[] = {
    error::InternetIncorrectHandleState,
    error::NotEnoughMemory,
    error::InsufficientBuffer,
};
constexpr ErrorCode kPromptAnswers[] = {
    error::Success,
    error::InternetForceRetry,
    error::Cancelled,
    error::InvalidParameter,
};

template <std::size_t N>
ErrorCode pick(const ErrorCode (&table)[N], std::uint64_t k) {
  return table[k % N];
}

// Leading decimal digits, saturating; the rest of `text` after them.
std::uint64_t number(std::string_view& text) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(text[i] - '0'),
                                    1'000'000'000'000ull);
    ++i;
  }
  text.remove_prefix(i);
  return value;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (low(a[i]) != low(b[i])) return false;
  }
  return true;
}

// Takes one line off `text`, without its LF or CR LF; false when there was no
// line ending.
bool takeLine(std::string_view& text, std::string_view& line) {
  const std::size_t lf = text.find('\n');
  if (lf == std::string_view::npos) return false;
  line = text.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  text.remove_prefix(lf + 1);
  return true;
}

struct Script {
  std::vector<ScriptedExchange> answers;
  std::vector<ErrorCode> prompts;
};

// `repeatBudget` is what Fuzz-Repeat may still add over the whole input, so
// that a few large answers cost what one does.
ScriptedExchange readAnswer(std::string_view text, std::vector<ErrorCode>& prompts,
                            std::size_t& repeatBudget) {
  ScriptedExchange e;
  std::string_view statusLine;
  if (!takeLine(text, statusLine)) {
    // Not even a complete status line: nothing a backend calls an answer.
    e.error = error::HttpInvalidServerResponse;
    return e;
  }
  if (statusLine.substr(0, 5) == "HTTP/") {
    const std::size_t space = statusLine.find(' ');
    statusLine.remove_prefix(space == std::string_view::npos ? statusLine.size() : space + 1);
  }
  std::string_view rest = statusLine;
  const std::size_t digits = static_cast<std::size_t>(
      std::find_if(rest.begin(), rest.end(), [](char c) { return c < '0' || c > '9'; }) -
      rest.begin());
  const bool statusOk = digits == 3 && (rest.size() == 3 || rest[3] == ' ');
  e.status = static_cast<std::uint32_t>(number(rest));
  e.reason = std::string(rest.empty() ? rest : rest.substr(1));
  if (!statusOk) e.error = error::HttpInvalidServerResponse;

  bool hasLength = false;
  std::uint64_t length = 0;
  std::uint64_t repeat = 1;
  bool readErrorGiven = false;
  std::size_t headerBytes = 0;
  std::string_view line;
  for (;;) {
    if (!takeLine(text, line)) {
      // The headers never ended.
      e.error = error::HttpInvalidServerResponse;
      return e;
    }
    if (line.empty()) break;
    headerBytes += line.size() + 2;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;  // folded or broken: ignored
    const std::string_view name = trim(line.substr(0, colon));
    std::string_view value = trim(line.substr(colon + 1));
    if (equalsNoCase(name, "Content-Length")) {
      hasLength = !value.empty() && value.front() >= '0' && value.front() <= '9';
      length = number(value);
    } else if (name == "Fuzz-Send-Error") {
      const std::uint64_t k = number(value) % kSendChoices;
      if (k == std::size(kSendErrors)) {
        e.throws = true;
      } else {
        e.error = kSendErrors[k];
      }
    } else if (name == "Fuzz-Read-Error") {
      e.readError = pick(kReadErrors, number(value));
      if (!value.empty() && value.front() == '@') value.remove_prefix(1);
      e.readErrorAt = static_cast<std::size_t>(number(value));
      readErrorGiven = true;
    } else if (name == "Fuzz-Status-Error") {
      e.statusCodeError = pick(kQueryErrors, number(value));
    } else if (name == "Fuzz-Reason-Error") {
      e.statusTextError = pick(kQueryErrors, number(value));
    } else if (name == "Fuzz-Prompt") {
      if (prompts.size() < kMaxAnswers) prompts.push_back(pick(kPromptAnswers, number(value)));
    } else if (name == "Fuzz-Duration") {
      e.durationMs = static_cast<std::uint32_t>(std::min<std::uint64_t>(number(value), kMaxDurationMs));
    } else if (name == "Fuzz-Repeat") {
      repeat = std::max<std::uint64_t>(number(value), 1);
    }
  }
  if (headerBytes > platform::kMaxAnswerHeaderBytes && e.error == error::Success) {
    e.error = error::MessageExceedsMaxSize;
  }

  if (repeat > 1 && !text.empty()) {
    const std::uint64_t most = std::min(kMaxRepeatedBody, repeatBudget) / text.size();
    repeat = std::min(repeat, std::max<std::uint64_t>(most, 1));
    e.body.reserve(static_cast<std::size_t>(repeat) * text.size());
    for (std::uint64_t i = 0; i < repeat; ++i) e.body.append(text);
    repeatBudget -= std::min(repeatBudget, e.body.size());
  } else {
    e.body.assign(text);
  }
  if (hasLength) {
    if (length < e.body.size()) {
      e.body.resize(static_cast<std::size_t>(length));
    } else if (length > e.body.size() && !readErrorGiven) {
      // Fewer bytes than announced: the connection broke off after them.
      e.readError = error::InternetConnectionAborted;
      e.readErrorAt = e.body.size();
    }
  }
  return e;
}

Script readScript(std::string_view input) {
  constexpr std::string_view kSeparator = "\n%%\n";
  Script script;
  std::size_t repeatBudget = 2 * kMaxRepeatedBody;
  while (script.answers.size() < kMaxAnswers) {
    const std::size_t at = input.find(kSeparator);
    // The separator's LF ends the last line of the answer before it.
    const std::string_view one = input.substr(0, at == std::string_view::npos ? at : at + 1);
    script.answers.push_back(readAnswer(one, script.prompts, repeatBudget));
    if (at == std::string_view::npos) break;
    input.remove_prefix(at + kSeparator.size());
  }
  return script;
}

// The operation being checked, for the message of a broken invariant.
const char* currentOperation = "";

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "http_answer: %s: %s\n", currentOperation, what);
  __builtin_trap();
}

void check(bool holds, const char* what) {
  if (!holds) broken(what);
}

// What the transport made of the answer to `send` (the scripted answer of
// that index, or the fake's 200 "OK" once the input has none left).
const ScriptedExchange& answerTo(const Script& script, std::size_t send) {
  static const ScriptedExchange kDefault;
  return send < script.answers.size() ? script.answers[send] : kDefault;
}

void checkOperation(const char* name, ErrorCode result, const CFileUploadWSProxy& proxy,
                    const Script& script, const platform::testing::FakeSystem& fake,
                    std::size_t sendsBefore, std::size_t sleepsBefore) {
  currentOperation = name;
  const SoapClientState state = proxy.errorState;
  switch (state) {
    case SoapClientState::Success:
    case SoapClientState::OutOfMemory:
    case SoapClientState::SendError:
    case SoapClientState::ServerError:
    case SoapClientState::SoapFault:
    case SoapClientState::FaultParseError:
    case SoapClientState::ReadError:
    case SoapClientState::ParseError:
      break;
    default:
      // Nothing here fails to start, connect or write a request.
      broken("an operation ended in a state no answer can bring");
  }
  check(result == error::Success || result == platform::hresult::Fail ||
            result == platform::hresult::OutOfMemory,
        "an operation returned a code its caller does not know");
  check((result == error::Success) == (state == SoapClientState::Success),
        "the return code and the error state disagree");

  const std::size_t sends = fake.internet.sends.size();
  // A request goes out for every answer at most, and each operation sends at
  // least once (nothing here fails before the send).
  check(sends > sendsBefore, "an operation sent nothing");
  check(sends <= script.answers.size() + 3, "requests were sent that no answer asked for");
  const ScriptedExchange& last = answerTo(script, sends - 1);
  const bool answered = last.error == error::Success && !last.throws;
  const std::uint32_t status = last.statusCodeError == error::Success ? last.status : 0;
  const std::string statusText = proxy.GetStatusText();
  switch (state) {
    case SoapClientState::Success:
    case SoapClientState::ReadError:
    case SoapClientState::ParseError:
      check(answered && status == 200, "a body was judged that no 200 answer brought");
      break;
    case SoapClientState::SoapFault:
    case SoapClientState::FaultParseError:
      check(answered && status == 500, "a fault was read out of an answer other than 500");
      break;
    case SoapClientState::ServerError:
      check(answered && status != 200 && status != 401 && status != 407 && status != 500,
            "a server error was reported for an answer that was not one");
      break;
    default:
      break;
  }
  if (state == SoapClientState::ServerError || state == SoapClientState::SoapFault ||
      state == SoapClientState::FaultParseError) {
    const std::string code = std::to_string(status) + " ";
    check(statusText.compare(0, code.size(), code) == 0,
          "the status text does not start with the answer's status");
    check(statusText.size() < code.size() + 256, "the status text outgrew its field");
  }

  std::uint64_t slept = 0;
  for (std::size_t i = sleepsBefore; i < fake.clock.sleeps.size(); ++i) slept += fake.clock.sleeps[i];
  check(slept <= kRetryBudgetMs, "the retry pauses outlasted the budget");

  check(fake.internet.liveSessions <= 1 && fake.internet.liveConnections <= 1 &&
            fake.internet.liveRequests <= 1,
        "handles piled up");
  check(proxy.sessionHeaderId().size() < CFileUploadWSProxy::kSessionHeaderIdCapacity,
        "the session id outgrew its field");
}

// The session id as the last request sent it, or false when that request is
// not well-formed or carries none.
bool sentSessionId(const platform::testing::FakeSystem& fake, std::string& id) {
  XmlTreeElement root;
  if (parseXmlText(fake.internet.sends.back().body.c_str(), &root, XmlParserExpat) !=
      XmlLoadParsed) {
    return false;
  }
  const XmlTreeElement* element = root.findPath("Envelope/Header/SessionHeaderValue/sessionID");
  if (element == nullptr) return false;
  id = element->getText();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Script script = readScript(std::string_view(reinterpret_cast<const char*>(data), size));

  platform::testing::FakeSystem fake;
  fake.codePages.ansi = 1252;
  const platform::ScopedSystem scope(fake);
  fake.internet.exchanges.assign(script.answers.begin(), script.answers.end());
  fake.internet.promptAnswers.assign(script.prompts.begin(), script.prompts.end());
  fake.internet.elapse = [&fake](std::uint32_t ms) { fake.clock.advance(ms); };

  {
    CFileUploadWSProxy proxy(fake.system());
    check(proxy.SetUrl("http://upload.test/FileUploadWS/FileUploadWS.dll?Handler=Default") ==
              error::Success,
          "the service URL was refused");

    // The uploader stops at the first failure; going on anyway shows that no
    // failure leaves a state that breaks the next operation.
    std::size_t sends = fake.internet.sends.size();
    std::size_t sleeps = fake.clock.sleeps.size();
    std::u16string pages;
    ErrorCode result = proxy.StartUpload("report.pmf", 3, &pages);
    checkOperation("StartUpload", result, proxy, script, fake, sends, sleeps);
    const std::string id = proxy.sessionHeaderId();

    sends = fake.internet.sends.size();
    sleeps = fake.clock.sleeps.size();
    result = proxy.UploadChunk(3, "abc");
    checkOperation("UploadChunk", result, proxy, script, fake, sends, sleeps);
    std::string sent;
    check(sentSessionId(fake, sent) && sent == id,
          "the session id did not travel back as the answer gave it");

    sends = fake.internet.sends.size();
    sleeps = fake.clock.sleeps.size();
    result = proxy.EndUpload();
    checkOperation("EndUpload", result, proxy, script, fake, sends, sleeps);
    check(sentSessionId(fake, sent) && sent == id,
          "the session id did not travel back as the answer gave it");
  }
  check(fake.internet.liveSessions == 0 && fake.internet.liveConnections == 0 &&
            fake.internet.liveRequests == 0,
        "a handle outlived the client");
  return 0;
}
