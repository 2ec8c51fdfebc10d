// The event log: the source's key and message file go into the registry
// (the same six values on every system, see writeEventSourceKey), then
// RegisterEventSourceA opens it.
#include "platform/native.h"
#include "win32_api.h"
#include "win32_ports.h"

namespace platform::win32 {
namespace {

class Win32EventSource final : public EventSource {
 public:
  explicit Win32EventSource(HANDLE handle) : handle_(handle) {}
  ~Win32EventSource() override { ::DeregisterEventSource(handle_); }
  Win32EventSource(const Win32EventSource&) = delete;
  Win32EventSource& operator=(const Win32EventSource&) = delete;

 private:
  HANDLE handle_;
};

}  // namespace

ErrorCode Win32EventLog::registerSource(std::string_view source, std::string_view log,
                                        const void* module) {
  return writeEventSourceKey(registry_, environment_, source, log, module);
}

ErrorCode Win32EventLog::openSource(std::string_view source, std::unique_ptr<EventSource>& out) {
  out.reset();
  // An empty name would open the log's own default source.
  if (source.empty()) return error::InvalidParameter;
  HANDLE handle = ::RegisterEventSourceA(nullptr, std::string(source).c_str());
  if (handle == nullptr) {
    const ErrorCode code = lastError();
    return code != error::Success ? code : error::InvalidHandle;
  }
  out = std::make_unique<Win32EventSource>(handle);
  return error::Success;
}

}  // namespace platform::win32

namespace platform::native {

EventLog& eventLog() {
  static win32::Win32EventLog port(registry(), environment());
  return port;
}

}  // namespace platform::native
