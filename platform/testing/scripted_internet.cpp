/*
 * A scripted internet stack for tests. ScriptedInternet::open hands out a session, the session's
 * connect hands out a connection, and the connection's openRequest hands out a request. Each of
 * these records what it was asked into the owner's lists and its events log, and keeps the owner's
 * live counts. A request's send takes the next queued exchange, optionally advances the test's
 * time through elapse, and then serves that exchange's status, reason and body to the later calls.
 * Every object holds a reference to the ScriptedInternet, so that owner must outlive all of them.
 */
#include "platform/testing/scripted_internet.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace platform::testing {
namespace {

// index_ is the request's position in the owner's requests list, and it is stored with each send
// and prompt so a test can tell which request made them.
class ScriptedRequest final : public InternetRequest {
 public:
  ScriptedRequest(ScriptedInternet& owner, std::size_t index) : owner_(owner), index_(index) {
    ++owner_.liveRequests;
  }
  ~ScriptedRequest() override {
    --owner_.liveRequests;
    // A destructor must not throw, even where a test makes memory run out.
    try {
      owner_.events.push_back("close request");
    } catch (...) {
    }
  }

  ErrorCode send(std::string_view headers, std::string_view body) override {
    owner_.events.push_back("send");
    owner_.sends.push_back({std::string(headers), std::string(body), index_});
    // With nothing queued, a default-constructed exchange is sent.
    ScriptedExchange next;
    if (!owner_.exchanges.empty()) {
      next = std::move(owner_.exchanges.front());
      owner_.exchanges.pop_front();
    }
    // The time passes before the outcome is known, so a failure can also take its scripted
    // duration, as a timeout would.
    if (next.durationMs != 0 && owner_.elapse) owner_.elapse(next.durationMs);
    // Cleared before any early return, so after a throw or an error the previous answer can no
    // longer be read: statusCode, statusText and read then answer InternetIncorrectHandleState.
    answered_ = false;
    if (next.throws) throw std::runtime_error("scripted breakdown");
    if (next.error != error::Success) return next.error;
    current_ = std::move(next);
    offset_ = 0;
    answered_ = true;
    return error::Success;
  }

  ErrorCode statusCode(std::uint32_t* code) override {
    if (!answered_) return error::InternetIncorrectHandleState;
    if (current_.statusCodeError != error::Success) return current_.statusCodeError;
    *code = current_.status;
    return error::Success;
  }

  ErrorCode statusText(std::string* text) override {
    if (!answered_) return error::InternetIncorrectHandleState;
    if (current_.statusTextError != error::Success) return current_.statusTextError;
    *text = current_.reason;
    return error::Success;
  }

  // Example: a 10-byte body with readErrorAt 4 gives end 4; reads of 3 bytes yield 3, then 1, and
  // then the readError. The bytes before the error are always delivered first.
  ErrorCode read(void* buffer, std::uint32_t size, std::uint32_t* got) override {
    *got = 0;
    if (!answered_) return error::InternetIncorrectHandleState;
    std::size_t end = current_.body.size();
    if (current_.readError != error::Success) {
      end = std::min(end, current_.readErrorAt);
      if (offset_ >= end) return current_.readError;
    }
    // The native backends hold no more than the bound either.
    if (end > kMaxAnswerBodyBytes) {
      end = kMaxAnswerBodyBytes;
      // At the bound, a read asking for bytes gets MessageExceedsMaxSize, while a zero-size read
      // still succeeds with 0.
      if (offset_ >= end && size != 0) return error::MessageExceedsMaxSize;
    }
    // Once offset_ reaches end with no error scripted, reads succeed with got 0, which marks the
    // end of the body.
    std::size_t n = std::min<std::size_t>(size, end - offset_);
    if (n != 0) std::memcpy(buffer, current_.body.data() + offset_, n);
    offset_ += n;
    *got = static_cast<std::uint32_t>(n);
    return error::Success;
  }

  ErrorCode errorPrompt(ErrorCode error, std::uint32_t flags) override {
    owner_.events.push_back("prompt " + std::to_string(error));
    owner_.prompts.push_back({error, flags, index_});
    // When no prompt answer is queued, the prompt counts as cancelled.
    if (owner_.promptAnswers.empty()) return error::Cancelled;
    ErrorCode answer = owner_.promptAnswers.front();
    owner_.promptAnswers.pop_front();
    return answer;
  }

 private:
  ScriptedInternet& owner_;
  std::size_t index_;
  ScriptedExchange current_;
  std::size_t offset_ = 0;
  bool answered_ = false;
};

class ScriptedConnection final : public InternetConnection {
 public:
  explicit ScriptedConnection(ScriptedInternet& owner) : owner_(owner) { ++owner_.liveConnections; }
  ~ScriptedConnection() override {
    --owner_.liveConnections;
    // A destructor must not throw, even where a test makes memory run out.
    try {
      owner_.events.push_back("close connection");
    } catch (...) {
    }
  }

  ErrorCode openRequest(const InternetRequestOptions& options,
                        std::unique_ptr<InternetRequest>& out) override {
    // A scripted failure returns before anything is recorded, so the failed open leaves no event
    // and takes no request index.
    if (owner_.openRequestError != error::Success) return owner_.openRequestError;
    owner_.events.push_back("request " + options.verb + " " + options.objectPath);
    owner_.requests.push_back(options);
    // The new request's index is the position just pushed, so the first request is 0.
    out = std::make_unique<ScriptedRequest>(owner_, owner_.requests.size() - 1);
    return error::Success;
  }

 private:
  ScriptedInternet& owner_;
};

class ScriptedSession final : public InternetSession {
 public:
  explicit ScriptedSession(ScriptedInternet& owner) : owner_(owner) { ++owner_.liveSessions; }
  ~ScriptedSession() override {
    --owner_.liveSessions;
    // A destructor must not throw, even where a test makes memory run out.
    try {
      owner_.events.push_back("close session");
    } catch (...) {
    }
  }

  // Timeouts are only logged; the call always succeeds.
  ErrorCode setTimeout(InternetTimeout which, std::uint32_t milliseconds) override {
    const char* name = which == InternetTimeout::Connect   ? "connect"
                       : which == InternetTimeout::Receive ? "receive"
                                                           : "send";
    owner_.events.push_back(std::string("timeout ") + name + " " + std::to_string(milliseconds));
    return error::Success;
  }

  ErrorCode connect(std::string_view host, std::uint16_t port,
                    std::unique_ptr<InternetConnection>& out) override {
    // As in openRequest, a scripted failure is neither logged nor recorded.
    if (owner_.connectError != error::Success) return owner_.connectError;
    owner_.events.push_back("connect " + std::string(host) + ":" + std::to_string(port));
    owner_.hosts.emplace_back(host);
    owner_.ports.push_back(port);
    out = std::make_unique<ScriptedConnection>(owner_);
    return error::Success;
  }

 private:
  ScriptedInternet& owner_;
};

}  // namespace

// Only status, reason and body are set; all the error fields keep their defaults.
ScriptedExchange ScriptedExchange::answer(std::uint32_t status, std::string reason,
                                          std::string body) {
  ScriptedExchange e;
  e.status = status;
  e.reason = std::move(reason);
  e.body = std::move(body);
  return e;
}

// durationMs is the time that send hands to elapse before it returns this error.
ScriptedExchange ScriptedExchange::failure(ErrorCode error, std::uint32_t durationMs) {
  ScriptedExchange e;
  e.error = error;
  e.durationMs = durationMs;
  return e;
}

ErrorCode ScriptedInternet::open(std::string_view agent, std::unique_ptr<InternetSession>& out) {
  // openError fails the open before the agent is logged or recorded.
  if (openError != error::Success) return openError;
  events.push_back("open " + std::string(agent));
  agents.emplace_back(agent);
  out = std::make_unique<ScriptedSession>(*this);
  return error::Success;
}

}  // namespace platform::testing
