// A service database in memory whose services move through their states over
// the FakeClock's virtual time as the test scripts them, with failures
// injected per call, every call recorded, and access rights and handle counts
// checked as the service control manager checks them.
//
//   FakeServices services(&clock);
//   services.add("agent", {.binaryPath = "C:\\agent.exe"});
//   services.onStart("agent", {{0, svc::StartPending, 1, 3000}, {4000, svc::Running}});
//   services.failNext(FakeServices::Call::QueryStatus, error::AccessDenied);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/services.h"
#include "platform/testing/fake_clock.h"

namespace platform::testing {

class FakeServices : public Services {
 public:
  enum class Call {
    OpenManager,
    OpenService,
    CreateService,
    QueryConfig,
    ChangeConfig,
    Start,
    Control,
    QueryStatus,
    EnumDependents,
    Delete,
    CloseService,
    CloseManager,
  };

  // A status the service takes `after` milliseconds of virtual time from the
  // start or stop that set its script going.
  struct Step {
    std::uint64_t after = 0;
    std::uint32_t state = svc::Stopped;
    std::uint32_t checkPoint = 0;
    std::uint32_t waitHint = 0;
  };

  struct Service {
    ServiceConfig config;
    std::string password;
    ServiceStatus status;
    // Names of the services this one depends on.
    std::vector<std::string> dependsOn;
    bool markedForDelete = false;
    // What a start and a stop control set going; empty: running or stopped
    // at once.
    std::vector<Step> startScript;
    std::vector<Step> stopScript;
    // Steps still to come, in absolute virtual time.
    std::vector<std::pair<std::uint64_t, Step>> pending;
  };

  explicit FakeServices(FakeClock* clock) : clock_(clock) {}
  ~FakeServices() override;

  Service& add(const std::string& name, ServiceConfig config = {},
               std::uint32_t state = svc::Stopped);
  Service* find(const std::string& name);
  void remove(const std::string& name);
  bool exists(const std::string& name) { return find(name) != nullptr; }
  // The service's state now, with its script applied up to the current time.
  std::uint32_t state(const std::string& name);
  void onStart(const std::string& name, std::vector<Step> steps);
  void onStop(const std::string& name, std::vector<Step> steps);
  // `dependent` needs `on` to run.
  void addDependency(const std::string& dependent, const std::string& on);

  // The next `times` calls of `call` (on the service `name`, or on any when
  // empty) after the first `skip` fail with `code`; times < 0: every one.
  void failNext(Call call, ErrorCode code, std::string name = {}, int times = 1, int skip = 0);
  void clearFailures() { failures_.clear(); }

  // Every call, as "call name detail" ("start agent", "control agent 1").
  std::vector<std::string> calls;
  int callCount(Call call) const;
  // What the last changeConfig and createService asked for.
  ServiceConfigChange lastChange;
  ServiceDefinition lastDefinition;
  // Handles the code under test has not closed.
  int openHandles() const { return openHandles_; }

  ErrorCode openManager(std::uint32_t access, std::unique_ptr<ServiceManagerHandle>& out) override;
  ErrorCode openService(ServiceManagerHandle& manager, std::string_view name, std::uint32_t access,
                        std::unique_ptr<ServiceHandle>& out) override;
  ErrorCode createService(ServiceManagerHandle& manager, const ServiceDefinition& definition,
                          std::unique_ptr<ServiceHandle>& out) override;
  ErrorCode queryConfig(ServiceHandle& service, ServiceConfig* out) override;
  ErrorCode changeConfig(ServiceHandle& service, const ServiceConfigChange& change) override;
  ErrorCode start(ServiceHandle& service) override;
  ErrorCode control(ServiceHandle& service, std::uint32_t control, ServiceStatus* status) override;
  ErrorCode queryStatus(ServiceHandle& service, ServiceStatus* out) override;
  ErrorCode enumDependents(ServiceHandle& service, std::uint32_t stateFilter, std::size_t capacity,
                           std::vector<DependentService>* out, std::size_t* bytesNeeded) override;
  ErrorCode deleteService(ServiceHandle& service) override;
  ErrorCode close(std::unique_ptr<ServiceHandle> service) override;
  ErrorCode close(std::unique_ptr<ServiceManagerHandle> manager) override;

  struct Handle;
  struct ManagerHandle;

 private:
  struct Failure {
    Call call;
    ErrorCode code;
    std::string name;
    int times;
    int skip;
  };
  std::optional<ErrorCode> injected(Call call, std::string_view name);
  void record(Call call, std::string_view name, const std::string& detail = {});
  void advance(Service& service);
  void run(Service& service, const std::vector<Step>& script, std::uint32_t finalState);
  void dependentsOf(const std::string& name, std::vector<std::string>* order);
  void forgetIfDeleted(const std::string& name);

  FakeClock* clock_;
  std::map<std::string, Service, std::less<>> services_;
  std::vector<Failure> failures_;
  std::map<std::string, int, std::less<>> openPerService_;
  int openHandles_ = 0;
  friend struct Handle;
  friend struct ManagerHandle;
};

}  // namespace platform::testing
