/*
 * Simulates a service control manager for tests. Services live in a name-keyed map, and every
 * lookup ignores case. Most calls first append a text line to calls, then consult the failNext
 * queue, then check the handle's access bits and the service's state. Start and stop queue timed
 * steps against the shared clock, and advance applies the steps that are due whenever a service is
 * looked at, so a test moves services by moving the clock. Handles count themselves per service,
 * and a service marked for deletion disappears once it is stopped and its last handle closes.
 */
#include "platform/testing/fake_services.h"

#include <algorithm>
#include <cctype>

namespace platform::testing {

namespace {

// Case-insensitive equality used for every name comparison, so "Svc" matches "SVC". Strings of
// different lengths never match.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Gives the text used in calls and matched by callCount. Both close calls share "close", so
// callCount counts either kind of close.
const char* callName(FakeServices::Call call) {
  switch (call) {
    case FakeServices::Call::OpenManager: return "openManager";
    case FakeServices::Call::OpenService: return "openService";
    case FakeServices::Call::CreateService: return "createService";
    case FakeServices::Call::QueryConfig: return "queryConfig";
    case FakeServices::Call::ChangeConfig: return "changeConfig";
    case FakeServices::Call::Start: return "start";
    case FakeServices::Call::Control: return "control";
    case FakeServices::Call::QueryStatus: return "queryStatus";
    case FakeServices::Call::EnumDependents: return "enumDependents";
    case FakeServices::Call::Delete: return "delete";
    case FakeServices::Call::CloseService: return "close";
    case FakeServices::Call::CloseManager: return "close";
  }
  return "?";
}

}  // namespace

// Service handle carrying the map's spelling of the name and the access mask granted at open. Its
// constructor and destructor keep the owner's total and per-service open counts. The destructor
// also gives a deleted service its chance to leave the map.
struct FakeServices::Handle final : ServiceHandle {
  Handle(FakeServices* services, std::string serviceName, std::uint32_t rights)
      : owner(services), name(std::move(serviceName)), access(rights) {
    ++owner->openHandles_;
    // Uses the member, because serviceName has already been moved from.
    ++owner->openPerService_[this->name];
  }
  ~Handle() override {
    --owner->openHandles_;
    --owner->openPerService_[name];
    owner->forgetIfDeleted(name);
  }
  FakeServices* owner;
  std::string name;
  std::uint32_t access;
};

// Manager handle that only counts toward the total. Its access mask is checked by createService.
struct FakeServices::ManagerHandle final : ServiceManagerHandle {
  ManagerHandle(FakeServices* services, std::uint32_t rights) : owner(services), access(rights) {
    ++owner->openHandles_;
  }
  ~ManagerHandle() override { --owner->openHandles_; }
  FakeServices* owner;
  std::uint32_t access;
};

FakeServices::~FakeServices() = default;

// Inserts a service under the exact key, or resets one with that key to defaults, which clears its
// scripts, dependencies, pending steps and delete mark. The display name defaults to the key. Stop
// is accepted only when the service starts Running.
FakeServices::Service& FakeServices::add(const std::string& name, ServiceConfig config,
                                         std::uint32_t state) {
  if (config.displayName.empty()) config.displayName = name;
  Service& service = services_[name];
  service = Service{};
  service.config = std::move(config);
  service.status.serviceType = service.config.serviceType;
  service.status.currentState = state;
  service.status.controlsAccepted = state == svc::Running ? svc::AcceptStop : 0;
  return service;
}

// Linear scan that returns the first case-insensitive match in map order, or null.
FakeServices::Service* FakeServices::find(const std::string& name) {
  for (auto& [key, service] : services_) {
    if (sameName(key, name)) return &service;
  }
  return nullptr;
}

// Erases only the first case-insensitive match and returns at once, since the iterator is invalid
// after erase.
void FakeServices::remove(const std::string& name) {
  for (auto it = services_.begin(); it != services_.end(); ++it) {
    if (sameName(it->first, name)) {
      services_.erase(it);
      return;
    }
  }
}

// Applies due steps before reading, so a test sees time-driven progress. Unknown names read as 0.
std::uint32_t FakeServices::state(const std::string& name) {
  Service* service = find(name);
  if (service == nullptr) return 0;
  advance(*service);
  return service->status.currentState;
}

// Ignored for unknown services. The script replaces any earlier one and is used by the next start.
void FakeServices::onStart(const std::string& name, std::vector<Step> steps) {
  if (Service* s = find(name)) s->startScript = std::move(steps);
}

// Ignored for unknown services. The script is used by the next accepted stop.
void FakeServices::onStop(const std::string& name, std::vector<Step> steps) {
  if (Service* s = find(name)) s->stopScript = std::move(steps);
}

void FakeServices::addDependency(const std::string& dependent, const std::string& on) {
  // Ignored when the dependent is unknown. on is not checked, and it is matched by name later in
  // dependentsOf.
  if (Service* s = find(dependent)) s->dependsOn.push_back(on);
}

// times is how many matching calls fail, and skip is how many matching calls pass first. An empty
// name matches any service.
void FakeServices::failNext(Call call, ErrorCode code, std::string name, int times, int skip) {
  failures_.push_back({call, code, std::move(name), times, skip});
}

// Counts lines that equal the call text or start with it followed by a space. So "start" counts
// "start Svc" but not "startX".
int FakeServices::callCount(Call call) const {
  const std::string prefix = std::string(callName(call));
  return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
    return c.compare(0, prefix.size(), prefix) == 0 &&
           (c.size() == prefix.size() || c[prefix.size()] == ' ');
  }));
}

// The first matching entry in insertion order decides. Entries with times 0 are spent, and a
// negative times is never decremented, so it fails forever. Example: times 2 and skip 1 let the
// first matching call through, fail the next two, and then pass again.
std::optional<ErrorCode> FakeServices::injected(Call call, std::string_view name) {
  for (auto& f : failures_) {
    if (f.call != call || f.times == 0 || (!f.name.empty() && !sameName(f.name, name))) continue;
    if (f.skip > 0) {
      --f.skip;
      continue;
    }
    if (f.times > 0) --f.times;
    return f.code;
  }
  return std::nullopt;
}

// Builds the call text, then the name and the detail, each preceded by a space when not empty. For
// example, an open of "Svc" with access 4 logs "openService Svc 4".
void FakeServices::record(Call call, std::string_view name, const std::string& detail) {
  std::string line = callName(call);
  if (!name.empty()) line += " " + std::string(name);
  if (!detail.empty()) line += " " + detail;
  calls.push_back(std::move(line));
}

// Applies queued steps whose due time has arrived, in queue order, and stops at the first step not
// yet due. When several steps land at once, the last one sets state, checkpoint and wait hint.
void FakeServices::advance(Service& service) {
  auto& pending = service.pending;
  while (!pending.empty() && pending.front().first <= clock_->now) {
    const Step& step = pending.front().second;
    service.status.currentState = step.state;
    service.status.checkPoint = step.checkPoint;
    service.status.waitHint = step.waitHint;
    pending.erase(pending.begin());
  }
  // Recomputed on every advance, so the accepted controls track the state even when no step
  // applied.
  service.status.controlsAccepted = service.status.currentState == svc::Running ? svc::AcceptStop : 0;
}

// Replaces any queued steps. An empty script queues one step due now that sets finalState, so an
// unscripted start is Running at once. Otherwise each step falls due at now plus its after, and
// the script alone decides the final state.
void FakeServices::run(Service& service, const std::vector<Step>& script,
                       std::uint32_t finalState) {
  service.pending.clear();
  if (script.empty()) {
    service.pending.push_back({clock_->now, Step{0, finalState, 0, 0}});
  } else {
    for (const Step& step : script) service.pending.push_back({clock_->now + step.after, step});
  }
  // Steps with an after of 0 apply before this call returns.
  advance(service);
}

// Appends every service that lists name in dependsOn, transitively and without duplicates. Deeper
// dependents come first, which gives a stop order. Example: with B depending on A and C on B, the
// dependents of A come out as {C, B}.
void FakeServices::dependentsOf(const std::string& name, std::vector<std::string>* order) {
  for (auto& [key, service] : services_) {
    const bool depends = std::any_of(service.dependsOn.begin(), service.dependsOn.end(),
                                     [&](const std::string& on) { return sameName(on, name); });
    if (!depends) continue;
    if (std::find(order->begin(), order->end(), key) != order->end()) continue;
    // A dependent's own dependents have to stop before it does.
    dependentsOf(key, order);
    if (std::find(order->begin(), order->end(), key) == order->end()) order->push_back(key);
  }
}

// Called from each Handle destructor after the count is decremented. The service leaves the map
// only when it is marked for delete, Stopped once due steps apply, and has no open handles.
void FakeServices::forgetIfDeleted(const std::string& name) {
  Service* service = find(name);
  if (service == nullptr || !service->markedForDelete) return;
  advance(*service);
  if (service->status.currentState != svc::Stopped || openPerService_[name] > 0) return;
  remove(name);
}

// No rights are checked here. The mask is kept for createService.
ErrorCode FakeServices::openManager(std::uint32_t access,
                                    std::unique_ptr<ServiceManagerHandle>& out) {
  record(Call::OpenManager, {}, std::to_string(access));
  if (auto code = injected(Call::OpenManager, {})) return *code;
  out = std::make_unique<ManagerHandle>(this, access);
  return error::Success;
}

// The empty-name check comes after injected failures, so an injected code wins. A service marked
// for deletion can't be opened, but handles that are already open keep working.
ErrorCode FakeServices::openService(ServiceManagerHandle&, std::string_view name,
                                    std::uint32_t access, std::unique_ptr<ServiceHandle>& out) {
  record(Call::OpenService, name, std::to_string(access));
  if (auto code = injected(Call::OpenService, name)) return *code;
  if (name.empty()) return error::InvalidName;
  Service* service = find(std::string(name));
  if (service == nullptr) return error::ServiceDoesNotExist;
  if (service->markedForDelete) return error::ServiceMarkedForDelete;
  // Takes the stored key, so the handle carries the map's spelling. The per-service counts and
  // forgetIfDeleted are keyed by that spelling.
  auto it = std::find_if(services_.begin(), services_.end(),
                         [&](const auto& entry) { return sameName(entry.first, name); });
  out = std::make_unique<Handle>(this, it->first, access);
  return error::Success;
}

// lastDefinition is kept even when the call then fails. The checks run in this order: injected
// failure, the manager's create right, a non-empty name and binary path, an existing name, then a
// clash with any service's display name. The password is stored on the service, not in its config.
ErrorCode FakeServices::createService(ServiceManagerHandle& manager,
                                      const ServiceDefinition& definition,
                                      std::unique_ptr<ServiceHandle>& out) {
  record(Call::CreateService, definition.name);
  lastDefinition = definition;
  if (auto code = injected(Call::CreateService, definition.name)) return *code;
  if ((static_cast<ManagerHandle&>(manager).access & svc::ManagerCreateService) == 0)
    return error::AccessDenied;
  if (definition.name.empty() || definition.binaryPath.empty()) return error::InvalidParameter;
  // A name held by a service marked for delete reports that state rather than a plain exists.
  if (Service* existing = find(definition.name)) {
    return existing->markedForDelete ? error::ServiceMarkedForDelete : error::ServiceExists;
  }
  const std::string display =
      definition.displayName.empty() ? definition.name : definition.displayName;
  for (auto& [key, service] : services_) {
    if (sameName(service.config.displayName, display)) return error::DuplicateServiceName;
  }
  ServiceConfig config;
  config.serviceType = definition.serviceType;
  config.startType = definition.startType;
  config.errorControl = definition.errorControl;
  config.binaryPath = definition.binaryPath;
  config.dependencies = definition.dependencies;
  config.account = definition.account.value_or("");
  config.displayName = display;
  add(definition.name, config).password = definition.password.value_or("");
  out = std::make_unique<Handle>(this, definition.name, definition.access);
  return error::Success;
}

// InvalidHandle means the service is no longer in the map.
ErrorCode FakeServices::queryConfig(ServiceHandle& handle, ServiceConfig* out) {
  auto& h = static_cast<Handle&>(handle);
  record(Call::QueryConfig, h.name);
  if (auto code = injected(Call::QueryConfig, h.name)) return *code;
  if ((h.access & svc::QueryConfig) == 0) return error::AccessDenied;
  Service* service = find(h.name);
  if (service == nullptr) return error::InvalidHandle;
  *out = service->config;
  return error::Success;
}

// lastChange records the request before any check. Numeric fields equal to svc::NoChange and
// optionals that are not set leave the current value alone.
ErrorCode FakeServices::changeConfig(ServiceHandle& handle, const ServiceConfigChange& change) {
  auto& h = static_cast<Handle&>(handle);
  record(Call::ChangeConfig, h.name);
  lastChange = change;
  if (auto code = injected(Call::ChangeConfig, h.name)) return *code;
  if ((h.access & svc::ChangeConfig) == 0) return error::AccessDenied;
  Service* service = find(h.name);
  if (service == nullptr) return error::InvalidHandle;
  if (service->markedForDelete) return error::ServiceMarkedForDelete;
  ServiceConfig& c = service->config;
  if (change.serviceType != svc::NoChange) c.serviceType = change.serviceType;
  if (change.startType != svc::NoChange) c.startType = change.startType;
  if (change.errorControl != svc::NoChange) c.errorControl = change.errorControl;
  if (change.binaryPath) c.binaryPath = *change.binaryPath;
  if (change.loadOrderGroup) c.loadOrderGroup = *change.loadOrderGroup;
  if (change.dependencies) c.dependencies = *change.dependencies;
  if (change.account) c.account = *change.account;
  if (change.password) service->password = *change.password;
  if (change.displayName) c.displayName = *change.displayName;
  return error::Success;
}

// The Disabled check comes before the state check. The service must be Stopped once due steps
// apply, so a stop that is still pending reports already running.
ErrorCode FakeServices::start(ServiceHandle& handle) {
  auto& h = static_cast<Handle&>(handle);
  record(Call::Start, h.name);
  if (auto code = injected(Call::Start, h.name)) return *code;
  if ((h.access & svc::Start) == 0) return error::AccessDenied;
  Service* service = find(h.name);
  if (service == nullptr) return error::InvalidHandle;
  if (service->markedForDelete) return error::ServiceMarkedForDelete;
  if (service->config.startType == svc::Disabled) return error::ServiceDisabled;
  advance(*service);
  if (service->status.currentState != svc::Stopped) return error::ServiceAlreadyRunning;
  run(*service, service->startScript, svc::Running);
  return error::Success;
}

// The status snapshot is filled before the injected failure and the access check, so even a
// failing call reports current status. Interrogate needs no stop right. Stop is refused while any
// transitive dependent is not Stopped. Otherwise it runs the stop script and refreshes the status.
ErrorCode FakeServices::control(ServiceHandle& handle, std::uint32_t control,
                                ServiceStatus* status) {
  auto& h = static_cast<Handle&>(handle);
  record(Call::Control, h.name, std::to_string(control));
  Service* service = find(h.name);
  if (service != nullptr) advance(*service);
  if (status != nullptr && service != nullptr) *status = service->status;
  if (auto code = injected(Call::Control, h.name)) return *code;
  if (service == nullptr) return error::InvalidHandle;
  if (control == svc::ControlInterrogate) return error::Success;
  if (control != svc::ControlStop) return error::InvalidServiceControl;
  if ((h.access & svc::Stop) == 0) return error::AccessDenied;
  // Pending states refuse controls, for example during a scripted start.
  const std::uint32_t now = service->status.currentState;
  if (now == svc::Stopped) return error::ServiceNotActive;
  if (now == svc::StartPending || now == svc::StopPending) return error::ServiceCannotAcceptCtrl;
  std::vector<std::string> dependents;
  dependentsOf(h.name, &dependents);
  // state applies each dependent's due steps first, so a dependent whose stop has completed counts
  // as stopped.
  for (const auto& name : dependents) {
    if (state(name) != svc::Stopped) return error::DependentServicesRunning;
  }
  run(*service, service->stopScript, svc::Stopped);
  if (status != nullptr) *status = service->status;
  return error::Success;
}

ErrorCode FakeServices::queryStatus(ServiceHandle& handle, ServiceStatus* out) {
  auto& h = static_cast<Handle&>(handle);
  record(Call::QueryStatus, h.name);
  if (auto code = injected(Call::QueryStatus, h.name)) return *code;
  if ((h.access & svc::QueryStatus) == 0) return error::AccessDenied;
  Service* service = find(h.name);
  if (service == nullptr) return error::InvalidHandle;
  advance(*service);
  *out = service->status;
  return error::Success;
}

// Lists transitive dependents in stop order, filtered by the StateActive and StateInactive bits,
// where any state other than Stopped counts as active. bytesNeeded is set before the capacity
// check, so a caller can ask with capacity 0 and then again with enough room. out is left
// untouched on MoreData.
ErrorCode FakeServices::enumDependents(ServiceHandle& handle, std::uint32_t stateFilter,
                                       std::size_t capacity, std::vector<DependentService>* out,
                                       std::size_t* bytesNeeded) {
  auto& h = static_cast<Handle&>(handle);
  record(Call::EnumDependents, h.name, std::to_string(capacity));
  if (auto code = injected(Call::EnumDependents, h.name)) return *code;
  if ((h.access & svc::EnumerateDependents) == 0) return error::AccessDenied;
  std::vector<std::string> names;
  dependentsOf(h.name, &names);
  std::vector<DependentService> list;
  for (const auto& name : names) {
    Service* service = find(name);
    advance(*service);
    const bool active = service->status.currentState != svc::Stopped;
    if ((active && (stateFilter & svc::StateActive) != 0) ||
        (!active && (stateFilter & svc::StateInactive) != 0)) {
      list.push_back({name, service->config.displayName, service->status});
    }
  }
  const std::size_t size = dependentsBufferSize(list);
  if (bytesNeeded != nullptr) *bytesNeeded = size;
  if (capacity < size) return error::MoreData;
  if (out != nullptr) *out = std::move(list);
  return error::Success;
}

// Only marks the service. Removal waits until it is stopped and its last handle closes, and a
// second delete reports marked for delete.
ErrorCode FakeServices::deleteService(ServiceHandle& handle) {
  auto& h = static_cast<Handle&>(handle);
  record(Call::Delete, h.name);
  if (auto code = injected(Call::Delete, h.name)) return *code;
  if ((h.access & svc::Delete) == 0) return error::AccessDenied;
  Service* service = find(h.name);
  if (service == nullptr) return error::InvalidHandle;
  if (service->markedForDelete) return error::ServiceMarkedForDelete;
  service->markedForDelete = true;
  return error::Success;
}

// The name is copied before reset because destroying the handle can remove a deleted service. An
// injected failure is returned after the handle is already released, so the handle is gone even
// when close reports an error.
ErrorCode FakeServices::close(std::unique_ptr<ServiceHandle> handle) {
  if (!handle) return error::InvalidHandle;
  const std::string name = static_cast<Handle&>(*handle).name;
  record(Call::CloseService, name);
  handle.reset();
  if (auto code = injected(Call::CloseService, name)) return *code;
  return error::Success;
}

ErrorCode FakeServices::close(std::unique_ptr<ServiceManagerHandle> manager) {
  if (!manager) return error::InvalidHandle;
  // Logged with "manager" as the name, so the line reads "close manager".
  record(Call::CloseManager, "manager");
  manager.reset();
  if (auto code = injected(Call::CloseManager, {})) return *code;
  return error::Success;
}

}  // namespace platform::testing
