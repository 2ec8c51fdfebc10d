/*
 * Starts no real processes: start records each command line and, unless a failure was queued,
 * shares one FakeProcess record between the test's started list and the returned handle. The test
 * ends a process by setting ended on that record, and destroying the handle marks handleClosed.
 */
#include "platform/testing/recorded_processes.h"

#include "platform/testing/fake_clock.h"

namespace platform::testing {
namespace {

class RecordedProcess final : public Process {
 public:
  RecordedProcess(std::shared_ptr<FakeProcess> state, FakeClock* clock)
      : state_(std::move(state)), clock_(clock) {}
  ~RecordedProcess() override { state_->handleClosed = true; }

  bool hasEnded() override {
    ++state_->checks;
    // With endOnCheck = 2, the first call returns false and the second sets ended, so that call
    // and every later one return true.
    if (state_->endOnCheck && state_->checks >= *state_->endOnCheck) state_->ended = true;
    return state_->ended;
  }

  bool waitForEnd(std::uint32_t milliseconds) override {
    // Only a wait on a process that has not ended moves the clock, by the whole wait, so a timeout
    // costs virtual time.
    if (!state_->ended && clock_ != nullptr) clock_->advance(milliseconds);
    return state_->ended;
  }

  std::uint32_t exitCode() override {
    return state_->ended ? state_->exitCode : static_cast<std::uint32_t>(-1);
  }

 private:
  std::shared_ptr<FakeProcess> state_;
  FakeClock* clock_;
};

}  // namespace

ErrorCode RecordedProcesses::start(std::string_view commandLine, std::unique_ptr<Process>& out) {
  commandLines.emplace_back(commandLine);
  if (nextFailure_ != error::Success) {
    const ErrorCode code = nextFailure_;
    // Cleared before returning, so a queued failure hits one start only.
    nextFailure_ = error::Success;
    return code;
  }
  auto state = std::make_shared<FakeProcess>();
  state->commandLine = std::string(commandLine);
  started.push_back(state);
  out = std::make_unique<RecordedProcess>(std::move(state), clock_);
  return error::Success;
}

}  // namespace platform::testing
