// There is no event log here: registering and opening a source are reported
// as not supported, and callers go on as they do when registration fails.
#include "platform/native.h"
#include "posix_ports.h"

namespace platform::posix {

ErrorCode PosixEventLog::registerSource(std::string_view, std::string_view, const void*) {
  return error::NotSupported;
}

ErrorCode PosixEventLog::openSource(std::string_view, std::unique_ptr<EventSource>& out) {
  out.reset();
  return error::NotSupported;
}

}  // namespace platform::posix

namespace platform::native {

EventLog& eventLog() {
  static posix::PosixEventLog port;
  return port;
}

}  // namespace platform::native
