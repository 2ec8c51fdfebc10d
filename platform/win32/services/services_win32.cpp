// The Services port on the service control manager. Texts go to the ANSI
// calls as they are: Kalmet's callers hand it ANSI strings, and the manager
// keeps them in the system's own code page.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/services.h"
#include "win32_api.h"

namespace platform {
namespace {

using win32::lastError;

// A manager or service handle. Dropped, it is closed without a word;
// Services::close takes it out first and reports how the close went.
class ScHandle {
 public:
  explicit ScHandle(SC_HANDLE h) : handle_(h) {}
  ~ScHandle() {
    if (handle_ != nullptr) ::CloseServiceHandle(handle_);
  }
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  SC_HANDLE get() const { return handle_; }
  SC_HANDLE release() { return std::exchange(handle_, nullptr); }

 private:
  SC_HANDLE handle_;
};

// Memory the system fills, from LocalAlloc as the manager's own samples do;
// a failed allocation is a result the caller reports, not an exception.
class LocalBuffer {
 public:
  explicit LocalBuffer(std::size_t size) : data_(size > 0 ? ::LocalAlloc(LMEM_FIXED, size) : nullptr) {}
  ~LocalBuffer() {
    if (data_ != nullptr) ::LocalFree(data_);
  }
  LocalBuffer(const LocalBuffer&) = delete;
  LocalBuffer& operator=(const LocalBuffer&) = delete;
  void* get() const { return data_; }

 private:
  HLOCAL data_;
};

class Win32Manager final : public ServiceManagerHandle {
 public:
  explicit Win32Manager(SC_HANDLE h) : handle(h) {}
  ScHandle handle;
};

class Win32Service final : public ServiceHandle {
 public:
  explicit Win32Service(SC_HANDLE h) : handle(h) {}
  ScHandle handle;
};

// Handles only ever come from this backend: the core hands back what it got.
SC_HANDLE handleOf(ServiceManagerHandle& manager) { return static_cast<Win32Manager&>(manager).handle.get(); }
SC_HANDLE handleOf(ServiceHandle& service) { return static_cast<Win32Service&>(service).handle.get(); }

const char* textOrNull(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }
const char* textOrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// Names one after another, each with its end, and one more end after the
// last: the manager's form of a list. An empty list is the lone end.
std::string multiString(const std::vector<std::string>& names) {
  std::string list;
  for (const auto& name : names) {
    list += name;
    list += '\0';
  }
  list += '\0';
  return list;
}

std::vector<std::string> fromMultiString(const char* list) {
  std::vector<std::string> names;
  if (list == nullptr) return names;
  while (*list != '\0') {
    names.emplace_back(list);
    list += names.back().size() + 1;
  }
  return names;
}

std::string textOf(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

ServiceStatus statusOf(const SERVICE_STATUS& s) {
  return ServiceStatus{.serviceType = s.dwServiceType,
                       .currentState = s.dwCurrentState,
                       .controlsAccepted = s.dwControlsAccepted,
                       .win32ExitCode = s.dwWin32ExitCode,
                       .serviceSpecificExitCode = s.dwServiceSpecificExitCode,
                       .checkPoint = s.dwCheckPoint,
                       .waitHint = s.dwWaitHint};
}

// The manager asks for more room only when the configuration grew between
// the size query and the read; a few rounds settle any such race.
constexpr int kConfigReadRounds = 4;

// The most a dependents list may take: far beyond any real system's, and
// small enough that a wrong size from below cannot exhaust memory.
constexpr std::size_t kMaxDependentsBuffer = 16u << 20;

class Win32Services final : public Services {
 public:
  ErrorCode openManager(std::uint32_t access, std::unique_ptr<ServiceManagerHandle>& out) override {
    SC_HANDLE h = ::OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, access);
    if (h == nullptr) return lastError();
    out = std::make_unique<Win32Manager>(h);
    return error::Success;
  }

  ErrorCode openService(ServiceManagerHandle& manager, std::string_view name, std::uint32_t access,
                        std::unique_ptr<ServiceHandle>& out) override {
    // The manager would read only up to an embedded end and open another service.
    if (name.find('\0') != std::string_view::npos) return error::InvalidName;
    const std::string text(name);
    SC_HANDLE h = ::OpenServiceA(handleOf(manager), text.c_str(), access);
    if (h == nullptr) return lastError();
    out = std::make_unique<Win32Service>(h);
    return error::Success;
  }

  ErrorCode createService(ServiceManagerHandle& manager, const ServiceDefinition& d,
                          std::unique_ptr<ServiceHandle>& out) override {
    const std::string dependencies = multiString(d.dependencies);
    SC_HANDLE h = ::CreateServiceA(handleOf(manager), d.name.c_str(), textOrNull(d.displayName),
                                   d.access, d.serviceType, d.startType, d.errorControl,
                                   d.binaryPath.c_str(), textOrNull(d.loadOrderGroup), nullptr,
                                   dependencies.c_str(), textOrNull(d.account), textOrNull(d.password));
    if (h == nullptr) return lastError();
    out = std::make_unique<Win32Service>(h);
    return error::Success;
  }

  ErrorCode queryConfig(ServiceHandle& service, ServiceConfig* out) override {
    // The first call, without room, only learns the size.
    DWORD needed = 0;
    if (::QueryServiceConfigA(handleOf(service), nullptr, 0, &needed)) return error::InvalidParameter;
    for (int round = 0; round < kConfigReadRounds; ++round) {
      const ErrorCode rc = lastError();
      if (rc != error::InsufficientBuffer) return rc;
      const DWORD size = needed;
      LocalBuffer buffer(size);
      if (buffer.get() == nullptr) return error::NotEnoughMemory;
      auto* config = static_cast<QUERY_SERVICE_CONFIGA*>(buffer.get());
      if (::QueryServiceConfigA(handleOf(service), config, size, &needed)) {
        *out = ServiceConfig{.serviceType = config->dwServiceType,
                             .startType = config->dwStartType,
                             .errorControl = config->dwErrorControl,
                             .binaryPath = textOf(config->lpBinaryPathName),
                             .loadOrderGroup = textOf(config->lpLoadOrderGroup),
                             .tagId = config->dwTagId,
                             .dependencies = fromMultiString(config->lpDependencies),
                             .account = textOf(config->lpServiceStartName),
                             .displayName = textOf(config->lpDisplayName)};
        return error::Success;
      }
    }
    return lastError();
  }

  ErrorCode changeConfig(ServiceHandle& service, const ServiceConfigChange& c) override {
    std::string dependencies;
    if (c.dependencies) dependencies = multiString(*c.dependencies);
    if (!::ChangeServiceConfigA(handleOf(service), c.serviceType, c.startType, c.errorControl,
                                textOrNull(c.binaryPath), textOrNull(c.loadOrderGroup), nullptr,
                                c.dependencies ? dependencies.c_str() : nullptr,
                                textOrNull(c.account), textOrNull(c.password),
                                textOrNull(c.displayName))) {
      return lastError();
    }
    return error::Success;
  }

  ErrorCode start(ServiceHandle& service) override {
    if (!::StartServiceA(handleOf(service), 0, nullptr)) return lastError();
    return error::Success;
  }

  ErrorCode control(ServiceHandle& service, std::uint32_t control, ServiceStatus* status) override {
    SERVICE_STATUS s{};
    if (::ControlService(handleOf(service), control, &s)) {
      if (status != nullptr) *status = statusOf(s);
      return error::Success;
    }
    const ErrorCode rc = lastError();
    // With these the manager still reports where the service stands.
    if (status != nullptr && (rc == error::ServiceNotActive || rc == error::ServiceCannotAcceptCtrl ||
                              rc == error::InvalidServiceControl)) {
      *status = statusOf(s);
    }
    return rc;
  }

  ErrorCode queryStatus(ServiceHandle& service, ServiceStatus* out) override {
    SERVICE_STATUS s{};
    if (!::QueryServiceStatus(handleOf(service), &s)) return lastError();
    *out = statusOf(s);
    return error::Success;
  }

  ErrorCode enumDependents(ServiceHandle& service, std::uint32_t stateFilter, std::size_t capacity,
                           std::vector<DependentService>* out, std::size_t* bytesNeeded) override {
    DWORD needed = 0;
    DWORD count = 0;
    if (capacity == 0) {
      if (::EnumDependentServicesA(handleOf(service), stateFilter, nullptr, 0, &needed, &count)) {
        if (out != nullptr) out->clear();
        return error::Success;
      }
      const ErrorCode rc = lastError();
      if (rc == error::MoreData && bytesNeeded != nullptr) *bytesNeeded = needed;
      return rc;
    }
    if (capacity > kMaxDependentsBuffer) return error::NotEnoughMemory;
    const DWORD size = static_cast<DWORD>(capacity);
    LocalBuffer buffer(size);
    if (buffer.get() == nullptr) return error::NotEnoughMemory;
    // Zero-filled, so a short answer leaves nothing undefined behind it.
    std::memset(buffer.get(), 0, size);
    auto* entries = static_cast<ENUM_SERVICE_STATUSA*>(buffer.get());
    if (!::EnumDependentServicesA(handleOf(service), stateFilter, entries, size, &needed, &count)) {
      const ErrorCode rc = lastError();
      if (rc == error::MoreData && bytesNeeded != nullptr) *bytesNeeded = needed;
      return rc;
    }
    // The count can't claim more entries than the buffer holds.
    count = std::min<DWORD>(count, size / sizeof(ENUM_SERVICE_STATUSA));
    if (out != nullptr) {
      out->clear();
      for (DWORD i = 0; i < count; ++i) {
        out->push_back(DependentService{.name = textOf(entries[i].lpServiceName),
                                        .displayName = textOf(entries[i].lpDisplayName),
                                        .status = statusOf(entries[i].ServiceStatus)});
      }
    }
    return error::Success;
  }

  ErrorCode deleteService(ServiceHandle& service) override {
    if (!::DeleteService(handleOf(service))) return lastError();
    return error::Success;
  }

  ErrorCode close(std::unique_ptr<ServiceHandle> service) override {
    if (!service) return error::InvalidHandle;
    return closeHandle(static_cast<Win32Service&>(*service).handle);
  }

  ErrorCode close(std::unique_ptr<ServiceManagerHandle> manager) override {
    if (!manager) return error::InvalidHandle;
    return closeHandle(static_cast<Win32Manager&>(*manager).handle);
  }

 private:
  // The handle is given up whatever the close says, so it is never closed twice.
  static ErrorCode closeHandle(ScHandle& owned) {
    if (!::CloseServiceHandle(owned.release())) return lastError();
    return error::Success;
  }
};

}  // namespace

std::unique_ptr<Services> createNativeServices() { return std::make_unique<Win32Services>(); }

}  // namespace platform
