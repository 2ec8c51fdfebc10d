/*
 * Event log fake. When available is false, both calls answer NotSupported. registerSource writes
 * through the shared writeEventSourceKey into this fake's registry and environment. openSource
 * logs each source it opens successfully.
 */
#include "platform/testing/fake_event_log.h"

namespace platform::testing {

ErrorCode FakeEventLog::registerSource(std::string_view source, std::string_view log,
                                       const void* module) {
  if (!available) return error::NotSupported;
  return writeEventSourceKey(registry_, environment_, source, log, module);
}

ErrorCode FakeEventLog::openSource(std::string_view source, std::unique_ptr<EventSource>& out) {
  // out is cleared first, so every failure leaves it empty.
  out.reset();
  if (!available) return error::NotSupported;
  if (source.empty()) return error::InvalidParameter;
  // The set failure comes after the argument checks, and opened logs only successful opens.
  if (openFailure != error::Success) return openFailure;
  opened.emplace_back(source);
  out = std::make_unique<EventSource>();
  return error::Success;
}

}  // namespace platform::testing
