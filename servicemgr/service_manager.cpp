/*
 * Stops a service together with its active dependents and later starts them again, through the
 * platform service interface held in the Context. Stop opens the manager handle.
 * StopServiceWithDependents records the active dependents in dependents_, stops each of them and
 * then the named service, and the handle is closed. StartWithDependents opens the manager again,
 * starts the named service and then the recorded dependents in reverse, and clears the list.
 * Calling Stop and then StartWithDependents on the same object is what restarts the dependents;
 * startServiceEx and stopServiceEx each use a fresh object.
 */
#include "servicemgr/service_manager.h"

#include <algorithm>
#include <limits>

namespace kalmet {

using platform::ErrorCode;
namespace error = platform::error;
namespace svc = platform::svc;

namespace {

// Every wait in this class polls at this fixed interval. The wait hint only bounds how long the
// polling goes on, and a wait always sleeps at least once before giving up.
constexpr std::uint32_t kPendingPollMilliseconds = 10000;
// Pause after a start request before the next status query.
constexpr std::uint32_t kAfterStartMilliseconds = 500;
// A dependents list larger than this is not a list of services but a fault;
// it fails like an allocation that could not be made.
constexpr std::size_t kMaxDependentsBytes = 4u << 20;

// Word for the log line of a pending state: only StartPending reads "start"; StopPending and
// anything else read "stop".
const char* stateWord(std::uint32_t state) { return state == svc::StartPending ? "start" : "stop"; }

}  // namespace

// Names longer than kMaxName are cut, and a null name becomes empty. The time-out is kept in
// milliseconds, computed in 64 bits and clamped: 4294968 s is 4294968000 ms, above the 32-bit
// maximum, so it becomes 4294967295.
CServiceManager::CServiceManager(Context& context, const char* serviceName,
                                 std::uint32_t timeoutSeconds)
    : context_(context),
      serviceName_(std::string(serviceName != nullptr ? serviceName : "").substr(0, kMaxName)),
      timeout_(static_cast<std::uint32_t>(
          std::min<std::uint64_t>(std::uint64_t{timeoutSeconds} * 1000u,
                                  std::numeric_limits<std::uint32_t>::max()))) {}

// Releases a manager handle still held, logging a failed close.
CServiceManager::~CServiceManager() {
  dependents_.clear();
  if (manager_) closeLogged(context_, std::move(manager_));
}

// Records code as the platform last error, success included, and hands it back so callers can
// return it or pass it straight to a log call.
ErrorCode CServiceManager::failed(ErrorCode code) {
  context_.system.environment().setLastError(code);
  return code;
}

// The status is written only when the query succeeds. On failure the caller's status keeps its
// earlier values, which the wait loops rely on. The last error is set to the result either way.
ErrorCode CServiceManager::query(platform::ServiceHandle& service, platform::ServiceStatus* status) {
  platform::ServiceStatus fresh;
  const ErrorCode rc = context_.system.services().queryStatus(service, &fresh);
  if (rc == error::Success) *status = fresh;
  return failed(rc);
}

ErrorCode CServiceManager::Stop() {
  // Drops any list from an earlier stop, so only the dependents found now are restarted later.
  dependents_.clear();
  const ErrorCode rc = context_.system.services().openManager(svc::ManagerAllAccess, manager_);
  if (rc != error::Success) {
    return context_.log.error(failed(rc), "CServiceManager::Stop - OpenSCManager for (%s)",
                              serviceName_.c_str());
  }
  const ErrorCode result = StopServiceWithDependents();
  // The manager handle is closed here, so StartWithDependents must open its own; dependents_ is
  // kept for it.
  closeLogged(context_, std::move(manager_));
  return result;
}

// Requires manager_ to be open. Returns success at once when the service is already stopped,
// without looking for dependents. Otherwise dependents are listed and stopped one by one in the
// listed order. The first one that fails ends the whole stop with the named service still running.
ErrorCode CServiceManager::StopServiceWithDependents() {
  platform::Services& services = context_.system.services();
  KalmetLog& log = context_.log;
  const char* name = serviceName_.c_str();

  log.info(">>>> Stop Service: %s", name);
  std::unique_ptr<platform::ServiceHandle> service;
  ErrorCode rc = services.openService(*manager_, serviceName_, svc::AllAccess, service);
  if (rc != error::Success) {
    return log.error(failed(rc), "CServiceManager::StopService - OpenService for (%s)", name);
  }
  // Closes the service handle on every return below, the early ones included.
  struct Closer {
    Context& context;
    std::unique_ptr<platform::ServiceHandle>& handle;
    ~Closer() {
      if (handle) closeLogged(context, std::move(handle));
    }
  } closer{context_, service};

  bool stopped = false;
  // A service that is still stop-pending is waited for here. If that wait times out, the Timeout
  // is returned and nothing is stopped.
  rc = IsServiceStopped(*service, serviceName_, &stopped);
  if (rc != error::Success || stopped) return rc;

  std::size_t needed = 0;
  // A first call with no buffer only asks for the size. MoreData means there are active dependents
  // to fetch; Success means there are none, leaving dependents_ empty.
  rc = services.enumDependents(*service, svc::StateActive, 0, nullptr, &needed);
  if (rc == error::MoreData) {
    std::vector<platform::DependentService> list;
    if (needed > kMaxDependentsBytes) {
      rc = error::NotEnoughMemory;
    } else {
      rc = services.enumDependents(*service, svc::StateActive, needed, &list, &needed);
    }
    // A size over the cap and a buffer the platform could not allocate both end here, with a note
    // instead of an error entry.
    if (rc == error::NotEnoughMemory) {
      log.note("CServiceManager::StopService - HeapAlloc for (%s), Error at the allocation.", name);
      return failed(error::NotEnoughMemory);
    }
    if (rc != error::Success) {
      return log.error(failed(rc),
                       "CServiceManager::StopService - EnumDependentServices(2) for (%s), Error "
                       "at the allocation.",
                       name);
    }
    // Kept in the object so StartWithDependents can restart the same services.
    dependents_ = std::move(list);
  } else if (rc != error::Success) {
    return log.error(failed(rc), "CServiceManager::StopService - EnumDependentServices for (%s)",
                     name);
  }

  for (const auto& dependent : dependents_) {
    log.info("Service to stop: %s", dependent.name.c_str());
    // Each dependent gets its own handle with only stop and query rights.
    rc = StopDependent(dependent.name);
    if (rc != error::Success) return rc;
    log.info("Service stopped: %s", dependent.name.c_str());
  }

  log.info("Stop the main service: %s", name);
  // Reached only after every dependent stopped; uses the handle opened above.
  return StopService(*service, serviceName_);
}

// Returns success without a stop request when the dependent is already stopped. A dependent whose
// open, stop or wait fails returns that error.
ErrorCode CServiceManager::StopDependent(const std::string& name) {
  platform::Services& services = context_.system.services();
  std::unique_ptr<platform::ServiceHandle> service;
  ErrorCode rc = services.openService(*manager_, name, svc::Stop | svc::QueryStatus, service);
  if (rc != error::Success) {
    return context_.log.error(failed(rc), "StopService - OpenService for (%s)", name.c_str());
  }
  bool stopped = false;
  rc = IsServiceStopped(*service, name, &stopped);
  if (rc == error::Success && !stopped) rc = StopService(*service, name);
  closeLogged(context_, std::move(service));
  return rc;
}

// Sets *stopped and returns success when the service is stopped. A running or other non-pending
// state returns success with *stopped false, so the caller goes on to stop it. A stop-pending
// service is polled until it stops or until the time since the first poll exceeds the smaller of
// its wait hint and timeout_, which returns Timeout. Example: a 5000 ms hint and a 60 s time-out
// give a 5000 ms limit, which the first 10 s sleep already passes.
ErrorCode CServiceManager::IsServiceStopped(platform::ServiceHandle& service,
                                            const std::string& name, bool* stopped) {
  platform::Clock& clock = context_.system.clock();
  *stopped = false;
  platform::ServiceStatus status;
  // Until a query answers, the state is none of the known ones.
  status.currentState = 0;
  status.waitHint = 0;
  // A failed query is logged, not returned. The state stays 0, which is neither stopped nor
  // pending, so the service is treated as running.
  if (query(service, &status) != error::Success) {
    context_.log.error(context_.system.environment().lastError(),
                       "IsServiceStopped - QueryServiceStatus for %s", name.c_str());
  }
  if (status.currentState == svc::Stopped) {
    *stopped = true;
    return error::Success;
  }
  // The limit is fixed from the first status; later wait hints do not change it.
  const std::uint64_t limit = std::min(status.waitHint, timeout_);
  const std::uint64_t first = clock.tickCount64();
  while (status.currentState == svc::StopPending) {
    clock.sleep(kPendingPollMilliseconds);
    // A failed poll keeps the previous pending status, so the loop keeps waiting until the limit.
    if (query(service, &status) != error::Success) {
      context_.log.error(context_.system.environment().lastError(),
                         "IsServiceStopped - QueryServiceStatus(2) for %s", name.c_str());
    }
    if (status.currentState == svc::Stopped) {
      *stopped = true;
      return error::Success;
    }
    if (clock.tickCount64() - first > limit) return failed(error::Timeout);
  }
  return error::Success;
}

// Sends the stop request and waits for the stopped state, polling every 10 s. The limit is the
// smaller of the wait hint in the control reply and timeout_. Example: a 15000 ms hint and a 600 s
// time-out give 15000 ms. After sleeps ending at 10000 and 20000 ms, the second check passes the
// limit and Timeout is returned.
ErrorCode CServiceManager::StopService(platform::ServiceHandle& service, const std::string& name) {
  platform::Services& services = context_.system.services();
  platform::Clock& clock = context_.system.clock();
  platform::ServiceStatus status;
  const ErrorCode rc = services.control(service, svc::ControlStop, &status);
  if (rc != error::Success) {
    return context_.log.error(failed(rc), "StopService - ControlService for %s", name.c_str());
  }
  const std::uint64_t limit = std::min(status.waitHint, timeout_);
  // A service that stopped during the control call needs no wait.
  if (status.currentState == svc::Stopped) return error::Success;
  const std::uint64_t sent = clock.tickCount64();
  for (;;) {
    clock.sleep(kPendingPollMilliseconds);
    // A failed poll is logged and the old status kept; only the clock ends the loop then.
    if (query(service, &status) != error::Success) {
      context_.log.error(context_.system.environment().lastError(),
                         "StopService - ControlService(2) for %s", name.c_str());
    }
    if (status.currentState == svc::Stopped) return error::Success;
    if (clock.tickCount64() - sent > limit) {
      context_.log.note("CServiceManager::StopService - error time out for %s",
                        serviceName_.c_str());
      return failed(error::Timeout);
    }
  }
}

// Starts the named service and then each dependent recorded by the last Stop, whatever the earlier
// results were. The result is the code of the last start made, so a failure of the main service
// shows only in the log when dependents follow. The list is cleared and the manager closed
// afterwards, except when the manager cannot be opened.
ErrorCode CServiceManager::StartWithDependents() {
  KalmetLog& log = context_.log;
  const char* name = serviceName_.c_str();
  log.info(">>>> Start Service: %s", name);
  ErrorCode rc = context_.system.services().openManager(svc::ManagerAllAccess, manager_);
  if (rc != error::Success) {
    return log.error(failed(rc), "Start - OpenSCManager for %s", name);
  }
  log.info("Start the main service:%s", name);
  rc = StartService(serviceName_);
  // Codes are logged as signed 32-bit numbers.
  log.info("Main service started:%s [%ld]", name, static_cast<long>(static_cast<std::int32_t>(rc)));
  // Started in the reverse of the order they were stopped in: a service
  // comes up after the ones it needs.
  for (auto it = dependents_.rbegin(); it != dependents_.rend(); ++it) {
    log.info("Service dependent to start:%s", it->name.c_str());
    rc = StartService(it->name);
    log.info("Service dependent started:%s [%ld]", it->name.c_str(),
             static_cast<long>(static_cast<std::int32_t>(rc)));
  }
  dependents_.clear();
  closeLogged(context_, std::move(manager_));
  return rc;
}

// Brings one service to the running state. Stopped leads to a start request and a 500 ms pause.
// Start- or stop-pending leads to a 10 s sleep as long as the checkpoint keeps moving. Running or
// any other state ends with success. The wait hint is only logged, capped at timeout_; progress is
// judged by the checkpoint.
ErrorCode CServiceManager::StartService(const std::string& name) {
  platform::Services& services = context_.system.services();
  platform::Clock& clock = context_.system.clock();
  KalmetLog& log = context_.log;
  const char* text = name.c_str();

  std::unique_ptr<platform::ServiceHandle> service;
  ErrorCode rc = services.openService(*manager_, name, svc::AllAccess, service);
  if (rc != error::Success) {
    return log.error(failed(rc), "CServiceManager::SartService - OpenService for %s", text);
  }
  struct Closer {
    Context& context;
    std::unique_ptr<platform::ServiceHandle>& handle;
    ~Closer() {
      if (handle) closeLogged(context, std::move(handle));
    }
  } closer{context_, service};

  platform::ServiceStatus status;
  // A first query failure returns its code; query already set the last error.
  rc = query(*service, &status);
  if (rc != error::Success) {
    return log.error(rc, "CServiceManager::StartService - QueryServiceStatus for %s", text);
  }
  bool started = false;
  bool answered = true;  // the status is fresh, not left from an earlier query
  bool pendingSeen = false;
  std::uint32_t lastCheckPoint = 0;
  for (;;) {
    switch (status.currentState) {
      case svc::Stopped:
        // Stopped again after this call started it: the service ended on its
        // own while starting, and starting it over would never end.
        if (started && answered) {
          // The service's own exit code is reported when it gave one; with 0 the result is
          // ServiceRequestTimeout.
          const ErrorCode code =
              status.win32ExitCode != 0 ? status.win32ExitCode : error::ServiceRequestTimeout;
          return log.error(failed(code), "CServiceManager::StartService - Error starting %s", text);
        }
        // Reached on the first Stopped state, or after a failed poll left an earlier Stopped
        // status in place. In the second case the start is requested again, and an already-running
        // answer counts as success.
        rc = services.start(*service);
        // The service came up between the query and the request; that counts as started.
        if (rc == error::ServiceAlreadyRunning) return error::Success;
        if (rc != error::Success) {
          return log.error(failed(rc), "CServiceManager::StartService - Error starting %s", text);
        }
        started = true;
        log.info("CServiceManager::StartService - service stopped %s", text);
        clock.sleep(kAfterStartMilliseconds);
        break;
      case svc::StartPending:
      case svc::StopPending:
        // A checkpoint that did not move between two pending polls means no progress. Example:
        // checkpoint 3 at both polls fails after one 10 s sleep, while 1 then 2 keeps waiting.
        if (pendingSeen && status.checkPoint == lastCheckPoint) {
          log.note("CServiceManager::StartService - error request time out for %s", text);
          return failed(error::ServiceRequestTimeout);
        }
        pendingSeen = true;
        lastCheckPoint = status.checkPoint;
        log.info("CServiceManager::StartService - %s pending of %s Wait=%d",
                 stateWord(status.currentState), text,
                 static_cast<int>(std::min(timeout_, status.waitHint)));
        clock.sleep(kPendingPollMilliseconds);
        break;
      case svc::Running:
        log.info("CServiceManager::StartService - service running %s", text);
        return error::Success;
      // Paused, or a state that is not known, counts as success without a start request.
      default:
        return error::Success;
    }
    // A failed query leaves status as it was and clears answered, so a leftover Stopped is not
    // taken as the service ending.
    answered = query(*service, &status) == error::Success;
    if (!answered) {
      log.error(context_.system.environment().lastError(),
                "CServiceManager::StartService - QueryServiceStatus for %s", text);
    }
  }
}

// A fresh object has no recorded dependents, so only the named service is started.
ErrorCode startServiceEx(Context& context, const char* serviceName, std::uint32_t seconds) {
  CServiceManager manager(context, serviceName, seconds);
  return manager.StartWithDependents();
}

// Stops the service and its active dependents. The list goes away with the object, so nothing here
// restarts them.
ErrorCode stopServiceEx(Context& context, const char* serviceName, std::uint32_t seconds) {
  CServiceManager manager(context, serviceName, seconds);
  return manager.Stop();
}

}  // namespace kalmet
