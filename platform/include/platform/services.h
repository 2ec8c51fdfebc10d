// The service manager: one call per service-control-manager operation, in the
// handle model of that API (a manager handle, service handles opened from it,
// each closed explicitly so a failed close can be reported). Types, start
// types, states, access rights and controls carry their Windows numbers on
// every system, so a caller reads the same values whichever backend answers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"

namespace platform {

namespace svc {
// Service types.
inline constexpr std::uint32_t KernelDriver = 0x1;
inline constexpr std::uint32_t FileSystemDriver = 0x2;
inline constexpr std::uint32_t Adapter = 0x4;
inline constexpr std::uint32_t RecognizerDriver = 0x8;
inline constexpr std::uint32_t DriverMask = KernelDriver | FileSystemDriver | RecognizerDriver;
inline constexpr std::uint32_t Win32OwnProcess = 0x10;
inline constexpr std::uint32_t Win32ShareProcess = 0x20;
inline constexpr std::uint32_t InteractiveProcess = 0x100;

// Start types.
inline constexpr std::uint32_t BootStart = 0;
inline constexpr std::uint32_t SystemStart = 1;
inline constexpr std::uint32_t AutoStart = 2;
inline constexpr std::uint32_t DemandStart = 3;
inline constexpr std::uint32_t Disabled = 4;

// Error control.
inline constexpr std::uint32_t ErrorIgnore = 0;
inline constexpr std::uint32_t ErrorNormal = 1;
inline constexpr std::uint32_t ErrorSevere = 2;
inline constexpr std::uint32_t ErrorCritical = 3;

// Type, start type or error control left as they are by changeConfig.
inline constexpr std::uint32_t NoChange = 0xFFFFFFFFu;

// Current states.
inline constexpr std::uint32_t Stopped = 1;
inline constexpr std::uint32_t StartPending = 2;
inline constexpr std::uint32_t StopPending = 3;
inline constexpr std::uint32_t Running = 4;
inline constexpr std::uint32_t ContinuePending = 5;
inline constexpr std::uint32_t PausePending = 6;
inline constexpr std::uint32_t Paused = 7;

// Controls a service accepts.
inline constexpr std::uint32_t AcceptStop = 0x1;

// Controls.
inline constexpr std::uint32_t ControlStop = 1;
inline constexpr std::uint32_t ControlInterrogate = 4;

// Which dependents to list.
inline constexpr std::uint32_t StateActive = 1;
inline constexpr std::uint32_t StateInactive = 2;
inline constexpr std::uint32_t StateAll = 3;

// Manager access rights.
inline constexpr std::uint32_t ManagerConnect = 0x0001;
inline constexpr std::uint32_t ManagerCreateService = 0x0002;
inline constexpr std::uint32_t ManagerEnumerateService = 0x0004;
inline constexpr std::uint32_t ManagerAllAccess = 0xF003F;

// Service access rights.
inline constexpr std::uint32_t QueryConfig = 0x0001;
inline constexpr std::uint32_t ChangeConfig = 0x0002;
inline constexpr std::uint32_t QueryStatus = 0x0004;
inline constexpr std::uint32_t EnumerateDependents = 0x0008;
inline constexpr std::uint32_t Start = 0x0010;
inline constexpr std::uint32_t Stop = 0x0020;
inline constexpr std::uint32_t Delete = 0x10000;
inline constexpr std::uint32_t StandardRightsRequired = 0xF0000;
inline constexpr std::uint32_t AllAccess = 0xF01FF;
}  // namespace svc

struct ServiceStatus {
  std::uint32_t serviceType = svc::Win32OwnProcess;
  std::uint32_t currentState = svc::Stopped;
  std::uint32_t controlsAccepted = 0;
  std::uint32_t win32ExitCode = 0;
  std::uint32_t serviceSpecificExitCode = 0;
  std::uint32_t checkPoint = 0;
  std::uint32_t waitHint = 0;  // milliseconds
};

struct ServiceConfig {
  std::uint32_t serviceType = svc::Win32OwnProcess;
  std::uint32_t startType = svc::DemandStart;
  std::uint32_t errorControl = svc::ErrorNormal;
  std::string binaryPath;  // the whole command line, arguments included
  std::string loadOrderGroup;
  std::uint32_t tagId = 0;
  std::vector<std::string> dependencies;
  std::string account;  // empty: the system's own account
  std::string displayName;
};

// A new service (CreateServiceA). Optional texts left empty mean null.
struct ServiceDefinition {
  std::string name;
  std::string displayName;
  std::uint32_t access = svc::AllAccess;
  std::uint32_t serviceType = svc::Win32OwnProcess;
  std::uint32_t startType = svc::DemandStart;
  std::uint32_t errorControl = svc::ErrorNormal;
  std::string binaryPath;
  std::optional<std::string> loadOrderGroup;
  std::vector<std::string> dependencies;
  std::optional<std::string> account;
  std::optional<std::string> password;
};

// A change of configuration (ChangeServiceConfigA): svc::NoChange and nullopt
// leave a setting as it is.
struct ServiceConfigChange {
  std::uint32_t serviceType = svc::NoChange;
  std::uint32_t startType = svc::NoChange;
  std::uint32_t errorControl = svc::NoChange;
  std::optional<std::string> binaryPath;
  std::optional<std::string> loadOrderGroup;
  std::optional<std::vector<std::string>> dependencies;
  std::optional<std::string> account;
  std::optional<std::string> password;
  std::optional<std::string> displayName;
};

// One entry of a dependents list (ENUM_SERVICE_STATUSA).
struct DependentService {
  std::string name;
  std::string displayName;
  ServiceStatus status;
};

// Bytes a list of dependents takes in the system's own layout: what
// enumDependents reports as needed and expects as capacity.
std::size_t dependentsBufferSize(const std::vector<DependentService>& dependents);

// Open handles. Destroying one closes it without a report; Services::close
// closes it and says whether that worked.
class ServiceManagerHandle {
 public:
  virtual ~ServiceManagerHandle() = default;
};

class ServiceHandle {
 public:
  virtual ~ServiceHandle() = default;
};

class Services {
 public:
  virtual ~Services() = default;

  // The local service manager (OpenSCManagerA on the active database).
  virtual ErrorCode openManager(std::uint32_t access, std::unique_ptr<ServiceManagerHandle>& out) = 0;
  // error::ServiceDoesNotExist when there is no such service.
  virtual ErrorCode openService(ServiceManagerHandle& manager, std::string_view name,
                                std::uint32_t access, std::unique_ptr<ServiceHandle>& out) = 0;
  virtual ErrorCode createService(ServiceManagerHandle& manager, const ServiceDefinition& definition,
                                  std::unique_ptr<ServiceHandle>& out) = 0;

  // error::NotEnoughMemory when the configuration could not be held.
  virtual ErrorCode queryConfig(ServiceHandle& service, ServiceConfig* out) = 0;
  virtual ErrorCode changeConfig(ServiceHandle& service, const ServiceConfigChange& change) = 0;

  // Starts the service without arguments and returns at once.
  virtual ErrorCode start(ServiceHandle& service) = 0;
  // Sends a control. `status` receives the service's status after it, also
  // when the control fails with error::ServiceNotActive,
  // error::ServiceCannotAcceptCtrl or error::InvalidServiceControl.
  virtual ErrorCode control(ServiceHandle& service, std::uint32_t control, ServiceStatus* status) = 0;
  virtual ErrorCode queryStatus(ServiceHandle& service, ServiceStatus* out) = 0;

  // The services that depend on this one and are in `stateFilter`, in the
  // order they are to be stopped (EnumDependentServicesA). With a capacity
  // (bytes, see dependentsBufferSize) too small for the list, fails with
  // error::MoreData and sets `*bytesNeeded`; error::NotEnoughMemory when a
  // buffer of `capacity` bytes could not be had.
  virtual ErrorCode enumDependents(ServiceHandle& service, std::uint32_t stateFilter,
                                   std::size_t capacity, std::vector<DependentService>* out,
                                   std::size_t* bytesNeeded) = 0;

  // Marks the service for deletion; it goes once it has stopped and its
  // handles are closed.
  virtual ErrorCode deleteService(ServiceHandle& service) = 0;

  // CloseServiceHandle. The handle is gone afterwards whatever the result.
  virtual ErrorCode close(std::unique_ptr<ServiceHandle> service) = 0;
  virtual ErrorCode close(std::unique_ptr<ServiceManagerHandle> manager) = 0;
};

// The operating system's service manager (the services backend library).
std::unique_ptr<Services> createNativeServices();

}  // namespace platform
