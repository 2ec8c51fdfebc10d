/*
 * Free functions that create or update, start, stop and remove a service and read its state, each
 * opening its own manager and service handles with just the rights it needs. Handles go into
 * Scoped holders, so every return path closes them. closeLogged logs a failed close without
 * disturbing the last error. Failures pass through fail, which sets the last error, logs the
 * service name with a fixed message text, and yields 0; success is 1. defaultServiceName derives a
 * service name from a binary path.
 */
#include "servicemgr/service_operations.h"

#include <algorithm>
#include <cctype>

namespace kalmet {

using platform::ErrorCode;
namespace error = platform::error;
namespace svc = platform::svc;

namespace {

// Longest name defaultServiceName keeps, counted before the extension is removed.
constexpr std::size_t kMaxDefaultName = 99;
// Accounts of this length or longer are refused before any lookup.
constexpr std::size_t kMaxAccountName = 256;
// stopNamed checks the state once a second.
constexpr std::uint32_t kStopPollMilliseconds = 1000;
// In milliseconds; stopNamed raises it to its one-second floor.
constexpr std::uint32_t kRemoveStopTimeout = 10;

// Compares byte by byte after std::tolower, so only single-byte case differences are ignored; the
// lengths must match first.
bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Turns a null C string into an empty string.
std::string text(const char* value) { return value != nullptr ? std::string(value) : std::string(); }

// A handle closed (and a failed close logged) when the scope ends.
template <class Handle>
class Scoped {
 public:
  explicit Scoped(Context& context) : context_(context) {}
  ~Scoped() {
    if (handle_) closeLogged(context_, std::move(handle_));
  }
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;
  // Filled by the open and create calls; an empty slot is left alone by the destructor.
  std::unique_ptr<Handle>& slot() { return handle_; }
  // Valid only after a successful open.
  Handle& operator*() { return *handle_; }

 private:
  Context& context_;
  std::unique_ptr<Handle> handle_;
};

using ScopedManager = Scoped<platform::ServiceManagerHandle>;
using ScopedService = Scoped<platform::ServiceHandle>;

// Sets the last error, writes the numbered message for the service and
// gives the failure result.
int fail(Context& context, const std::string& name, Message id, ErrorCode code) {
  // Always returns 0, so callers can return its result as the failure value. The entry reads the
  // name, a colon and the message text.
  context.system.environment().setLastError(code);
  context.log.error(code, "%s: %s", name.c_str(), std::string(messageText(id)).c_str());
  return 0;
}

// Grants the account the right to log on as a service. The caller logs a
// failure; the code of the failing step is returned.
ErrorCode grantLogonRight(Context& context, std::string account) {
  // A name of 256 characters or more fails with InvalidParameter before any policy is opened.
  if (account.size() >= kMaxAccountName) return error::InvalidParameter;
  // ".\name" names an account of this computer.
  if (account.size() >= 2 && account[0] == '.' && account[1] == '\\') {
    // Keeps the backslash: ".\svc" on a computer named HOST becomes "HOST\svc".
    account = context.system.environment().computerName() + account.substr(1);
  }
  platform::Accounts& accounts = context.system.accounts();
  std::unique_ptr<platform::AccountPolicy> policy;
  // Opened with the rights to add the account and to look up names. Each step's failure is
  // returned as it is.
  ErrorCode rc = accounts.openPolicy(platform::policy::CreateAccount | platform::policy::LookupNames, policy);
  if (rc != error::Success) return rc;
  platform::AccountSid sid;
  rc = accounts.lookupAccount(account, &sid);
  if (rc != error::Success) return rc;
  return accounts.addAccountRight(*policy, sid, platform::kServiceLogonRight);
}

// An account that names no one is the system's own, however it is spelled.
bool sameAccount(const std::optional<std::string>& given, const std::string& configured) {
  // An absent or empty given account matches a configured account that is empty or LocalSystem in
  // any case. Anything else must match ignoring case.
  if (!given || given->empty()) return configured.empty() || equalNoCase(configured, "LocalSystem");
  return equalNoCase(*given, configured);
}

// Stops a service and waits up to `timeout` ms (at least one second) for it
// to reach the stopped state. 1 when it is stopped, absent or not running.
int stopNamed(Context& context, const std::string& name, std::uint64_t timeout) {
  platform::Services& services = context.system.services();
  platform::Clock& clock = context.system.clock();

  ScopedManager manager(context);
  ErrorCode rc = services.openManager(svc::ManagerConnect, manager.slot());
  if (rc != error::Success) return fail(context, name, Message::OpenManager, rc);
  ScopedService service(context);
  rc = services.openService(*manager, name, svc::Stop | svc::QueryStatus, service.slot());
  // A service that does not exist counts as stopped.
  if (rc == error::ServiceDoesNotExist) return 1;
  if (rc != error::Success) return fail(context, name, Message::OpenService, rc);

  platform::ServiceStatus status;
  // Left 0 so a reply that fills nothing is neither stopped nor pending.
  status.currentState = 0;
  rc = services.control(*service, svc::ControlStop, &status);
  if (rc == error::ServiceNotActive) return 1;
  // The stop request was refused, and the status it returned decides. Stopped is done,
  // stop-pending is waited for, and anything else fails.
  if (rc == error::ServiceCannotAcceptCtrl) {
    if (status.currentState == svc::Stopped) return 1;
    if (status.currentState != svc::StopPending) return fail(context, name, Message::StopService, rc);
  } else if (rc != error::Success) {
    return fail(context, name, Message::StopService, rc);
  }

  // Floor of one second: serviceRemove's 10 ms becomes 1000 ms, so at least one poll is made.
  timeout = std::max<std::uint64_t>(timeout, 1000);
  const std::uint64_t sent = clock.tickCount64();
  // The check comes after each sleep, so a 1000 ms time-out allows about one poll and 5000 ms
  // about five.
  do {
    clock.sleep(kStopPollMilliseconds);
    // A service whose status can't be read any more has gone.
    if (services.queryStatus(*service, &status) != error::Success) return 1;
    if (status.currentState == svc::Stopped) return 1;
  } while (clock.tickCount64() - sent < timeout);
  // Logged with the stop message and ServiceRequestTimeout as the code.
  return fail(context, name, Message::StopService, error::ServiceRequestTimeout);
}

}  // namespace

// Fixed text for each message id; a value outside the enumeration gives an empty view.
std::string_view messageText(Message id) {
  switch (id) {
    case Message::DefaultServiceName: return "defaultServiceName() failed";
    case Message::OpenManager: return "OpenSCManager() failed";
    case Message::OpenService: return "OpenService() failed";
    case Message::CreateService: return "CreateService() failed";
    case Message::QueryConfig: return "QueryServiceConfig() failed";
    case Message::ChangeConfig: return "ChangeServiceConfig() failed";
    case Message::StartService: return "StartService() failed";
    case Message::StopService: return "ControlService(STOP) failed";
    case Message::GrantLogonRight: return "Failed to grant user privilege to logon as a service";
    case Message::QueryStatus: return "QueryServiceStatus() failed";
    case Message::Allocation: return "LocalAlloc() failed";
  }
  return {};
}

// Takes the part after the last separator of the given style and keeps at most 99 characters. It
// then drops the last extension unless the dot is first. Example, with '/' as the separator:
// "/opt/agent.svc.bin" gives "agent.svc"; ".rc" stays ".rc"; a path ending in a separator gives
// nothing.
std::optional<std::string> defaultServiceName(const char* text, PathStyle style) {
  if (text == nullptr) return std::nullopt;
  std::string_view name(text);
  if (const std::size_t cut = name.rfind(separatorOf(style)); cut != std::string_view::npos) {
    name.remove_prefix(cut + 1);
  }
  // The cut comes before the extension search, so a dot beyond the 99th character is never seen.
  name = name.substr(0, kMaxDefaultName);
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
    name = name.substr(0, dot);
  }
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

// Saves the last error. On a failed close it logs the close's code with that code set as the last
// error, then restores the saved value so the caller's error is what remains.
void closeLogged(Context& context, std::unique_ptr<platform::ServiceHandle> handle) {
  platform::Environment& environment = context.system.environment();
  const ErrorCode before = environment.lastError();
  const ErrorCode rc = context.system.services().close(std::move(handle));
  if (rc == error::Success) return;
  environment.setLastError(rc);
  context.log.error(rc, "CloseServiceHandle");
  environment.setLastError(before);
}

// Same handling as the overload above, for a manager handle.
void closeLogged(Context& context, std::unique_ptr<platform::ServiceManagerHandle> handle) {
  platform::Environment& environment = context.system.environment();
  const ErrorCode before = environment.lastError();
  const ErrorCode rc = context.system.services().close(std::move(handle));
  if (rc == error::Success) return;
  environment.setLastError(rc);
  context.log.error(rc, "CloseServiceHandle");
  environment.setLastError(before);
}

// Creates the service, or updates an existing one of that name to match. Without a name, the name
// comes from the binary path. settings packs the type in bits 0-15 (0 means own process), the
// start type in bits 16-23 (0 means auto start) and the error control in bits 24-31, kept as
// given. Example: 0x01020010 gives type 0x10, start type 2, error control 1. Returns 1 on success,
// including when nothing differed.
int serviceCreate(Context& context, const char* binaryPath, const char* serviceName,
                  const char* displayName, const char* account, const char* password,
                  std::uint32_t settings) {
  platform::Services& services = context.system.services();

  std::string name = text(serviceName);
  if (name.empty()) {
    const auto derived = defaultServiceName(binaryPath, context.log.pathStyle());
    if (!derived) return fail(context, "", Message::DefaultServiceName, error::InvalidServiceName);
    name = *derived;
  }
  // An empty or missing display name falls back to the service name.
  const std::string display = displayName != nullptr && *displayName != 0 ? displayName : name;

  std::uint32_t type = settings & 0xFFFFu;
  if (type == 0) type = svc::Win32OwnProcess;
  std::uint32_t startType = (settings >> 16) & 0xFFu;
  if (startType == 0) startType = svc::AutoStart;
  const std::uint32_t errorControl = settings >> 24;

  // Drivers run in the kernel's own context: an account means nothing there.
  std::optional<std::string> accountName;
  if ((type & svc::DriverMask) == 0 && account != nullptr && *account != 0) accountName = account;
  if (accountName) {
    const ErrorCode rc = grantLogonRight(context, *accountName);
    // The service is still created: its account may get the right by other means.
    if (rc != error::Success) fail(context, name, Message::GrantLogonRight, rc);
  }
  // A null password is absent, so no password is passed; an empty one is passed as empty.
  const std::optional<std::string> passwordText =
      password != nullptr ? std::optional<std::string>(password) : std::nullopt;

  ScopedManager manager(context);
  // Needs the right to create services, since the service may not exist yet.
  ErrorCode rc = services.openManager(svc::ManagerCreateService, manager.slot());
  if (rc != error::Success) return fail(context, name, Message::OpenManager, rc);

  ScopedService service(context);
  rc = services.openService(*manager, name, svc::AllAccess, service.slot());
  if (rc == error::Success) {
    platform::ServiceConfig config;
    rc = services.queryConfig(*service, &config);
    // A config too large to fetch is reported with the allocation message.
    if (rc == error::NotEnoughMemory) return fail(context, name, Message::Allocation, rc);
    if (rc != error::Success) return fail(context, name, Message::QueryConfig, rc);

    const std::string path = text(binaryPath);
    platform::ServiceConfigChange change;
    // Each field is sent as NoChange when it already matches, so only differing settings are
    // rewritten.
    change.serviceType = config.serviceType == type ? svc::NoChange : type;
    change.startType = config.startType == startType ? svc::NoChange : startType;
    change.errorControl = config.errorControl == errorControl ? svc::NoChange : errorControl;
    // Paths compare ignoring case; a null binary path compares as empty.
    const bool samePath = equalNoCase(path, config.binaryPath);
    const bool sameAccountName = sameAccount(accountName, config.account);
    if (!samePath) change.binaryPath = path;
    if (!sameAccountName) change.account = accountName;
    // When nothing differs, display name included, no change call is made.
    if (change.serviceType == svc::NoChange && change.startType == svc::NoChange &&
        change.errorControl == svc::NoChange && samePath && sameAccountName &&
        equalNoCase(display, config.displayName)) {
      return 1;
    }
    // Password and display name are always sent once any change is made.
    change.password = passwordText;
    change.displayName = display;
    rc = services.changeConfig(*service, change);
    if (rc != error::Success) return fail(context, name, Message::ChangeConfig, rc);
    return 1;
  }
  // Only a missing service goes on to be created; any other open failure ends here.
  if (rc != error::ServiceDoesNotExist) return fail(context, name, Message::OpenService, rc);

  platform::ServiceDefinition definition;
  definition.name = name;
  definition.displayName = display;
  definition.access = svc::AllAccess;
  definition.serviceType = type;
  definition.startType = startType;
  definition.errorControl = errorControl;
  definition.binaryPath = text(binaryPath);
  definition.account = accountName;
  definition.password = passwordText;
  // The new handle lands in the service slot and is closed on return.
  rc = services.createService(*manager, definition, service.slot());
  if (rc != error::Success) return fail(context, name, Message::CreateService, rc);
  return 1;
}

// Asks the service to start and returns without waiting; already running counts as success.
int serviceStart(Context& context, const char* serviceName) {
  platform::Services& services = context.system.services();
  const std::string name = text(serviceName);
  ScopedManager manager(context);
  ErrorCode rc = services.openManager(svc::ManagerConnect, manager.slot());
  if (rc != error::Success) return fail(context, name, Message::OpenManager, rc);
  ScopedService service(context);
  rc = services.openService(*manager, name, svc::Start, service.slot());
  if (rc != error::Success) return fail(context, name, Message::OpenService, rc);
  rc = services.start(*service);
  if (rc == error::Success || rc == error::ServiceAlreadyRunning) return 1;
  return fail(context, name, Message::StartService, rc);
}

// The argument always goes through defaultServiceName, so a plain name loses whatever follows its
// last dot: "agent.exe" stops "agent". Seconds become milliseconds in 64 bits, so the product
// cannot overflow.
int serviceStop(Context& context, const char* nameOrPath, std::uint32_t seconds) {
  const auto name = defaultServiceName(nameOrPath, context.log.pathStyle());
  if (!name) return fail(context, "", Message::DefaultServiceName, error::InvalidServiceName);
  return stopNamed(context, *name, std::uint64_t{seconds} * 1000u);
}

// Deletes the service, returning 1 also when it does not exist. stopNamed opens its own handles to
// stop it first, with a one-second wait, and its result is ignored.
int serviceRemove(Context& context, const char* serviceName) {
  platform::Services& services = context.system.services();
  const std::string name = text(serviceName);
  ScopedManager manager(context);
  ErrorCode rc = services.openManager(svc::ManagerConnect, manager.slot());
  if (rc != error::Success) return fail(context, name, Message::OpenManager, rc);
  ScopedService service(context);
  rc = services.openService(*manager, name, svc::StandardRightsRequired, service.slot());
  if (rc == error::ServiceDoesNotExist) return 1;
  if (rc != error::Success) return fail(context, name, Message::OpenService, rc);
  // A running service is deleted once it stops, so it is asked to stop first;
  // whether it does in time does not decide the removal.
  (void)stopNamed(context, name, kRemoveStopTimeout);
  rc = services.deleteService(*service);
  if (rc != error::Success) {
    context.system.environment().setLastError(rc);
    // The entry holds only the name; the code carries the reason.
    context.log.error(rc, "%s", name.c_str());
    return 0;
  }
  return 1;
}

// Returns the raw current state as an int, or 0 when the manager or service cannot be opened or
// queried. Nothing is logged, and close results are dropped.
int getServiceState(Context& context, const char* serviceName) {
  platform::Services& services = context.system.services();
  std::unique_ptr<platform::ServiceManagerHandle> manager;
  if (services.openManager(svc::ManagerAllAccess, manager) != error::Success) return 0;
  std::unique_ptr<platform::ServiceHandle> service;
  platform::ServiceStatus status;
  int state = 0;
  if (services.openService(*manager, text(serviceName), svc::AllAccess, service) == error::Success) {
    if (services.queryStatus(*service, &status) == error::Success) {
      state = static_cast<int>(status.currentState);
    }
    (void)services.close(std::move(service));
  }
  (void)services.close(std::move(manager));
  return state;
}

}  // namespace kalmet
