// An event log over the fake registry and environment. Like this system's
// backend it is unavailable until a test sets `available`; then it registers
// sources exactly as the Windows backend does (the registry key and values)
// and records the sources it opens.
#pragma once

#include <string>
#include <vector>

#include "platform/event_log.h"

namespace platform::testing {

class FakeEventLog : public EventLog {
 public:
  FakeEventLog(Registry& registry, Environment& environment)
      : registry_(registry), environment_(environment) {}

  bool available = false;
  ErrorCode openFailure = error::Success;
  // Sources opened, in order.
  std::vector<std::string> opened;

  ErrorCode registerSource(std::string_view source, std::string_view log,
                           const void* module) override;
  ErrorCode openSource(std::string_view source, std::unique_ptr<EventSource>& out) override;

 private:
  Registry& registry_;
  Environment& environment_;
};

}  // namespace platform::testing
