// Start and stop with dependent services. One object per exported call: it
// holds the service's name, the time-out and, from a stop, the active
// dependents it stopped. Results are Windows error codes (0 success); progress
// goes to the log as informational lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/services.h"
#include "servicemgr/service_operations.h"

namespace kalmet {

class CServiceManager {
 public:
  // The longest service name kept; a longer one is cut.
  static constexpr std::size_t kMaxName = 255;

  CServiceManager(Context& context, const char* serviceName, std::uint32_t timeoutSeconds);

  // Stops the dependents that are running, then the service.
  virtual platform::ErrorCode Stop();
  // Starts one service and waits while it is pending and making progress.
  virtual platform::ErrorCode StartService(const std::string& name);
  // Starts the service, then the dependents the last stop recorded.
  virtual platform::ErrorCode StartWithDependents();
  virtual ~CServiceManager();

  const std::vector<platform::DependentService>& dependents() const { return dependents_; }
  const std::string& serviceName() const { return serviceName_; }
  std::uint32_t timeout() const { return timeout_; }

 protected:
  // 0 with `*stopped` telling whether the service is (or became) stopped;
  // error::Timeout when it stays stop pending past the limit.
  virtual platform::ErrorCode IsServiceStopped(platform::ServiceHandle& service,
                                               const std::string& name, bool* stopped);
  virtual platform::ErrorCode StopServiceWithDependents();
  virtual platform::ErrorCode StopDependent(const std::string& name);
  // Sends the stop control and waits for the stopped state.
  virtual platform::ErrorCode StopService(platform::ServiceHandle& service, const std::string& name);

 private:
  platform::ErrorCode failed(platform::ErrorCode code);
  platform::ErrorCode query(platform::ServiceHandle& service, platform::ServiceStatus* status);

  Context& context_;
  std::vector<platform::DependentService> dependents_;
  std::unique_ptr<platform::ServiceManagerHandle> manager_;
  std::string serviceName_;
  std::uint32_t timeout_;
};

// The exported pair: a fresh manager per call.
platform::ErrorCode startServiceEx(Context& context, const char* serviceName, std::uint32_t seconds);
platform::ErrorCode stopServiceEx(Context& context, const char* serviceName, std::uint32_t seconds);

}  // namespace kalmet
