// The operations Kalmet exports on one service: create (or bring in line),
// start, stop, remove and query. Each returns 1 or 0 (the state for
// getServiceState), leaves the detail in the thread's last error and writes
// every failure to the log as a numbered message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system.h"
#include "servicemgr/kalmet_log.h"

namespace kalmet {

// What every operation works with: the ports and the library's log.
struct Context {
  platform::System& system;
  KalmetLog& log;
};

// The numbered messages of the flat operations.
enum class Message {
  DefaultServiceName = 1,
  OpenManager = 2,
  OpenService = 3,
  CreateService = 4,
  QueryConfig = 5,
  ChangeConfig = 6,
  StartService = 7,
  StopService = 8,
  GrantLogonRight = 9,
  QueryStatus = 10,
  Allocation = 11,
};

// The text of a numbered message; empty for an unknown number.
std::string_view messageText(Message id);

// The service name a binary path or a name stands for: the part after the
// last path separator, at most 99 characters, without its extension (cut at
// the last dot that is not the first character). Nothing when that is empty
// or `text` is null.
std::optional<std::string> defaultServiceName(const char* text, PathStyle style);

int serviceCreate(Context& context, const char* binaryPath, const char* serviceName,
                  const char* displayName, const char* account, const char* password,
                  std::uint32_t settings);
int serviceStart(Context& context, const char* serviceName);
int serviceStop(Context& context, const char* nameOrPath, std::uint32_t seconds);
int serviceRemove(Context& context, const char* serviceName);
int getServiceState(Context& context, const char* serviceName);

// Closes a handle; a failed close is logged as "CloseServiceHandle" and the
// last error from before the close is restored.
void closeLogged(Context& context, std::unique_ptr<platform::ServiceHandle> handle);
void closeLogged(Context& context, std::unique_ptr<platform::ServiceManagerHandle> handle);

}  // namespace kalmet
