// The Services port on systemd. A service is the unit NAME.service, written
// to /etc/systemd/system by this backend; its start type is a link (enabled
// for multi-user.target, or masked in the control folder, which outranks the
// unit file without replacing it); states, start and stop go through the
// manager's D-Bus API. The manager is reached on its private socket when we
// run as root, else on the system bus.
#include <dirent.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "platform/services.h"
#include "unit_file.h"

namespace platform {
namespace {

// Unit files written by this backend live here, and only files here count as its own (see
// ownConfig).
constexpr const char* kUnitFolder = "/etc/systemd/system";
// A link here makes a unit start with multi-user.target, which is what AutoStart means.
constexpr const char* kWantsFolder = "/etc/systemd/system/multi-user.target.wants";
// A /dev/null link here masks the unit. This folder comes first in the search order, so the mask
// wins while the unit file itself stays in place.
constexpr const char* kControlFolder = "/etc/systemd/system.control";
// The well-known bus name and object of the systemd manager; units and jobs are further objects
// beneath it.
constexpr const char* kDestination = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnitInterface = "org.freedesktop.systemd1.Unit";
constexpr const char* kServiceInterface = "org.freedesktop.systemd1.Service";

// Where unit files are looked for, highest priority first.
constexpr const char* kSearchFolders[] = {
    "/etc/systemd/system.control", "/run/systemd/system.control", "/run/systemd/transient",
    "/etc/systemd/system",         "/run/systemd/system",         "/usr/local/lib/systemd/system",
    "/lib/systemd/system",         "/usr/lib/systemd/system"};

// A dependents chain longer than this is a loop or a fault, not a system.
constexpr std::size_t kMaxDependents = 4096;

// Maps a positive errno to an error code. Errors meaning the manager cannot be reached, such as
// ECONNREFUSED, or EPIPE from a dropped connection, all become ServiceManagerUnavailable. Values
// not listed become FunctionFailed.
ErrorCode fromErrno(int error) {
  switch (error) {
    case 0: return error::Success;
    case EACCES:
    case EPERM: return error::AccessDenied;
    case ENOENT:
    case ECONNREFUSED:
    case ENOTCONN:
    case ECONNRESET:
    case EPIPE:
    case ESHUTDOWN: return error::ServiceManagerUnavailable;
    case ENOMEM: return error::NotEnoughMemory;
    case ENOSPC: return error::DiskFull;
    case EROFS: return error::WriteProtect;
    case EINVAL: return error::InvalidParameter;
    case ETIMEDOUT: return error::ServiceRequestTimeout;
    default: return error::FunctionFailed;
  }
}

// Named D-Bus errors come first because they say more than the errno; NoSuchUnit, for example,
// becomes ServiceDoesNotExist whatever r holds. Without a known name, a negative sd-bus return is
// flipped to an errno, so r = -EACCES gives AccessDenied.
ErrorCode fromBusError(const sd_bus_error* e, int r) {
  if (e != nullptr && e->name != nullptr) {
    const std::string_view name = e->name;
    if (name == "org.freedesktop.systemd1.UnitMasked") return error::ServiceDisabled;
    if (name == "org.freedesktop.systemd1.NoSuchUnit" ||
        name == "org.freedesktop.systemd1.LoadFailed")
      return error::ServiceDoesNotExist;
    if (name == "org.freedesktop.systemd1.OnlyByDependency") return error::ServiceDisabled;
    if (name == "org.freedesktop.DBus.Error.AccessDenied" ||
        name == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired")
      return error::AccessDenied;
  }
  return fromErrno(r < 0 ? -r : r);
}

// Frees any error text sd-bus filled in, on every return path.
struct BusError {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~BusError() { sd_bus_error_free(&error); }
};

// Drops the reply reference when the caller returns, so early returns do not leak it.
struct Message {
  sd_bus_message* message = nullptr;
  ~Message() { sd_bus_message_unref(message); }
};

// A counted handle on an sd-bus connection. The default form is filled by openManager and takes
// over the first reference. The explicit form adds a reference, so each SystemdService keeps the
// connection open even after its manager handle is closed.
struct Bus {
  sd_bus* bus = nullptr;
  Bus() = default;
  explicit Bus(sd_bus* b) : bus(sd_bus_ref(b)) {}
  // Handles share one connection; the last to go closes it.
  ~Bus() { sd_bus_unref(bus); }
  // Copying would unref the same reference twice.
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
};

std::string unitPath(const std::string& unit) { return std::string(kUnitFolder) + "/" + unit; }
std::string wantsLink(const std::string& unit) { return std::string(kWantsFolder) + "/" + unit; }
std::string maskLink(const std::string& unit) { return std::string(kControlFolder) + "/" + unit; }

// Returns nullopt for a path that cannot be opened, including the empty FragmentPath of a unit
// with no file.
std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // Unit files are small; anything huge is not ours to read.
  if (text.tellp() > (1 << 20)) return std::nullopt;
  return text.str();
}

// lstat does not follow the link, so a mask pointing to /dev/null is seen as a link rather than as
// the device.
bool isLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Also true for a dangling link, so a wants link counts even when its target is gone.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Writes a file whole or not at all: a temporary file beside it, made
// durable, moved over it.
ErrorCode writeFileAtomically(const std::string& path, const std::string& text) {
  // The temporary file sits in the same folder, so rename stays within one file system and swaps
  // the file in one step. Readers see either the old text or the new text, never a partial one.
  const std::string temporary = path + ".kalmet-new";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return fromErrno(errno);
  // fsync before rename means a crash leaves either the old file or the complete new one.
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() &&
                       std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
  // errno is saved before fclose can change it, because it explains a failed write, flush or sync.
  const int error = errno;
  std::fclose(file);
  if (!written || ::chmod(temporary.c_str(), 0644) != 0 ||
      ::rename(temporary.c_str(), path.c_str()) != 0) {
    // A write failure reports the saved errno; otherwise chmod or rename failed and errno still
    // holds their error. The temporary file is removed in either case.
    const int failure = written ? errno : error;
    ::unlink(temporary.c_str());
    return fromErrno(failure);
  }
  return error::Success;
}

ErrorCode makeLink(const std::string& target, const std::string& link) {
  // Only the link's own folder is created, one level deep; its parent must already exist.
  const std::string folder = link.substr(0, link.rfind('/'));
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return fromErrno(errno);
  ::unlink(link.c_str());
  if (::symlink(target.c_str(), link.c_str()) != 0) return fromErrno(errno);
  return error::Success;
}

ErrorCode removeLink(const std::string& link) {
  // A link that is already absent counts as removed, so repeating the call gives the same result.
  if (::unlink(link.c_str()) != 0 && errno != ENOENT) return fromErrno(errno);
  return error::Success;
}

// Enabled for multi-user.target, masked, or neither.
ErrorCode applyStartType(const std::string& unit, std::uint32_t startType) {
  // The wants link is relative: from multi-user.target.wants, ../NAME.service points at the unit
  // file in /etc/systemd/system. AutoStart adds it, and every other type removes it.
  ErrorCode rc = startType == svc::AutoStart ? makeLink("../" + unit, wantsLink(unit))
                                             : removeLink(wantsLink(unit));
  if (rc != error::Success) return rc;
  // Disabled adds the mask, and every other type removes it. If the wants step failed, the mask is
  // left untouched.
  return startType == svc::Disabled ? makeLink("/dev/null", maskLink(unit)) : removeLink(maskLink(unit));
}

// Reads the start type from the links alone, checking the mask first. A masked unit reports
// Disabled even if a wants link is also present.
std::uint32_t startTypeOnDisk(const std::string& unit) {
  if (isLink(maskLink(unit))) return svc::Disabled;
  if (exists(wantsLink(unit))) return svc::AutoStart;
  return svc::DemandStart;
}

// Holds the open connection; SystemdService handles take their own references to it.
class SystemdManager final : public ServiceManagerHandle {
 public:
  Bus bus;
};

class SystemdService final : public ServiceHandle {
 public:
  // b is referenced, not adopted; the manager keeps its own reference.
  SystemdService(sd_bus* b, std::string n, std::string u, std::string p, std::uint32_t a)
      : bus(b), name(std::move(n)), unit(std::move(u)), path(std::move(p)), access(a) {}
  Bus bus;
  std::string name;
  std::string unit;
  std::string path;  // the unit's D-Bus object
  // The access bits asked for at open time; each operation checks its own bit before doing
  // anything.
  std::uint32_t access;
};

// Declared here because control and enumDependents use it before its definition further down.
std::vector<DependentService> dependentsOf(SystemdService& service, std::uint32_t stateFilter);

class SystemdServices final : public Services {
 public:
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
};

// Makes the manager reread unit files and links. Every write under /etc/systemd/system is followed
// by a reload, or systemd keeps acting on the old files.
ErrorCode reload(sd_bus* bus) {
  BusError e;
  const int r = sd_bus_call_method(bus, kDestination, kManagerPath, kManagerInterface, "Reload",
                                   &e.error, nullptr, "");
  return r < 0 ? fromBusError(&e.error, r) : error::Success;
}

// Asks the manager to load the unit and returns its object path. A path alone does not show that a
// unit file was found, which is why openService reads LoadState next.
ErrorCode loadUnit(sd_bus* bus, const std::string& unit, std::string* path) {
  BusError e;
  Message reply;
  int r = sd_bus_call_method(bus, kDestination, kManagerPath, kManagerInterface, "LoadUnit",
                             &e.error, &reply.message, "s", unit.c_str());
  if (r < 0) return fromBusError(&e.error, r);
  const char* object = nullptr;
  r = sd_bus_message_read(reply.message, "o", &object);
  if (r < 0) return fromErrno(-r);
  *path = object;
  return error::Success;
}

// sd-bus hands back a malloc'd string, which is copied into *out and then freed.
ErrorCode stringProperty(sd_bus* bus, const std::string& path, const char* interface,
                         const char* property, std::string* out) {
  BusError e;
  char* value = nullptr;
  const int r = sd_bus_get_property_string(bus, kDestination, path.c_str(), interface, property,
                                           &e.error, &value);
  if (r < 0) return fromBusError(&e.error, r);
  *out = value;
  std::free(value);
  return error::Success;
}

// Always reads from the Unit interface. Each string and the array itself come from malloc and are
// freed after copying. Found names are appended to *out rather than replacing it.
ErrorCode listProperty(sd_bus* bus, const std::string& path, const char* property,
                       std::vector<std::string>* out) {
  BusError e;
  char** values = nullptr;
  const int r = sd_bus_get_property_strv(bus, kDestination, path.c_str(), kUnitInterface, property,
                                         &e.error, &values);
  if (r < 0) return fromBusError(&e.error, r);
  for (char** v = values; v != nullptr && *v != nullptr; ++v) {
    out->emplace_back(*v);
    std::free(*v);
  }
  std::free(values);
  return error::Success;
}

// Converts microseconds to milliseconds, clamped to 32 bits. For example, 90,000,000 µs gives
// 90000, and an infinite timeout gives 4294967295.
std::uint32_t milliseconds(std::uint64_t microseconds) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(microseconds / 1000, std::numeric_limits<std::uint32_t>::max()));
}

// The type of the job queued for the unit ("start", "stop", ...), or empty.
std::string queuedJob(sd_bus* bus, const std::string& path) {
  BusError e;
  Message reply;
  if (sd_bus_get_property(bus, kDestination, path.c_str(), kUnitInterface, "Job", &e.error,
                          &reply.message, "(uo)") < 0)
    return {};
  std::uint32_t id = 0;
  const char* job = nullptr;
  // Job is an (id, object) pair, and id 0 means no job is queued. Any failure gives an empty
  // string, which statusOf reads as no job.
  if (sd_bus_message_read(reply.message, "(uo)", &id, &job) < 0 || id == 0 || job == nullptr)
    return {};
  std::string type;
  (void)stringProperty(bus, job, "org.freedesktop.systemd1.Job", "JobType", &type);
  return type;
}

ErrorCode statusOf(sd_bus* bus, const std::string& path, ServiceStatus* out) {
  std::string active;
  ErrorCode rc = stringProperty(bus, path, kUnitInterface, "ActiveState", &active);
  if (rc != error::Success) return rc;
  // A start or stop the manager has queued but not begun is pending already,
  // as the service manager model reports it the moment the request is taken.
  if (active == "inactive" || active == "failed" || active == "active") {
    const std::string job = queuedJob(bus, path);
    if (active != "active" && (job == "start" || job == "restart")) active = "activating";
    if (active == "active" && job == "stop") active = "deactivating";
  }
  ServiceStatus status;
  // reloading still counts as Running. Only a running service accepts stop; every other state
  // accepts no controls.
  if (active == "active" || active == "reloading") {
    status.currentState = svc::Running;
    status.controlsAccepted = svc::AcceptStop;
  } else if (active == "activating") {
    status.currentState = svc::StartPending;
  } else if (active == "deactivating") {
    status.currentState = svc::StopPending;
  } else {
    // inactive, failed and any state not named above all end up here as Stopped.
    status.currentState = svc::Stopped;
  }
  const char* timeout = status.currentState == svc::StartPending  ? "TimeoutStartUSec"
                        : status.currentState == svc::StopPending ? "TimeoutStopUSec"
                                                                  : nullptr;
  // The wait hint comes from the matching systemd timeout and keeps its default if the property
  // cannot be read. For example, a TimeoutStartUSec of 90 s gives 90000.
  if (timeout != nullptr) {
    BusError e;
    std::uint64_t value = 0;
    if (sd_bus_get_property_trivial(bus, kDestination, path.c_str(), kServiceInterface, timeout,
                                    &e.error, 't', &value) >= 0) {
      status.waitHint = milliseconds(value);
    }
  }
  // A failed unit reports a service-specific error with the main process's exit status; a process
  // that exited with 3 gives serviceSpecificExitCode 3.
  if (active == "failed") {
    status.win32ExitCode = error::ServiceSpecificError;
    BusError e;
    std::int32_t code = 0;
    if (sd_bus_get_property_trivial(bus, kDestination, path.c_str(), kServiceInterface,
                                    "ExecMainStatus", &e.error, 'i', &code) >= 0) {
      status.serviceSpecificExitCode = static_cast<std::uint32_t>(code);
    }
  }
  *out = status;
  return error::Success;
}

// Whether the unit is a Kalmet service, whose file this backend may rewrite.
std::optional<ServiceConfig> ownConfig(const std::string& unit) {
  // Only /etc/systemd/system is checked, so a unit whose file lies in another search folder is
  // never treated as this backend's own.
  const auto text = readFile(unitPath(unit));
  if (!text) return std::nullopt;
  return systemd::parseUnit(*text);
}

// Units that require, bind to or are requisite of `unit`: those systemd has
// loaded, and those whose files say so (it lists only loaded units).
std::vector<std::string> directDependents(sd_bus* bus, const std::string& path,
                                          const std::string& unit) {
  std::vector<std::string> found;
  // Keeps service units only, once each, in the order found. A name of 8 characters or fewer
  // cannot be NAME.service.
  auto add = [&](const std::string& name) {
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".service") == 0 &&
        std::find(found.begin(), found.end(), name) == found.end()) {
      found.push_back(name);
    }
  };
  // These are the relations the manager knows for loaded units; a failed read adds nothing.
  for (const char* property : {"RequiredBy", "BoundBy", "RequisiteOf"}) {
    std::vector<std::string> names;
    if (listProperty(bus, path, property, &names) == error::Success) {
      for (const auto& n : names) add(n);
    }
  }
  std::set<std::string> seen;
  for (const char* folder : kSearchFolders) {
    DIR* dir = ::opendir(folder);
    if (dir == nullptr) continue;
    std::vector<std::string> entries;
    while (const dirent* entry = ::readdir(dir)) entries.emplace_back(entry->d_name);
    ::closedir(dir);
    // Sorted so the result does not depend on the order in which the directory lists its entries.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
      const std::string full = std::string(folder) + "/" + entry;
      auto endsWith = [&](std::string_view suffix) {
        return entry.size() > suffix.size() &&
               entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) == 0;
      };
      if (endsWith(".service")) {
        // The first file of a name is the one systemd reads.
        if (!seen.insert(entry).second) continue;
        if (const auto text = readFile(full); text && systemd::namesAsRequirement(*text, unit)) {
          add(entry);
        }
      } else if (endsWith(".service.requires")) {
        // A link named after the unit inside NAME.service.requires is a requirement. Dropping the
        // 9 characters of .requires turns, for example, web.service.requires into web.service.
        if (exists(full + "/" + unit)) add(entry.substr(0, entry.size() - 9));
      } else if (endsWith(".service.d")) {
        // Drop-in .conf files can add requirements too, and removing .d leaves the service name.
        // Drop-ins are read from every folder, not only the first.
        DIR* dropIns = ::opendir(full.c_str());
        if (dropIns == nullptr) continue;
        while (const dirent* d = ::readdir(dropIns)) {
          const std::string conf = d->d_name;
          if (conf.size() <= 5 || conf.compare(conf.size() - 5, 5, ".conf") != 0) continue;
          if (const auto text = readFile(full + "/" + conf);
              text && systemd::namesAsRequirement(*text, unit)) {
            add(entry.substr(0, entry.size() - 2));
          }
        }
        ::closedir(dropIns);
      }
    }
  }
  return found;
}

}  // namespace

// As root, with systemd's private socket present, connects to that socket directly, which needs no
// bus daemon; otherwise it uses the system bus. The access mask is not used.
ErrorCode SystemdServices::openManager(std::uint32_t, std::unique_ptr<ServiceManagerHandle>& out) {
  auto manager = std::make_unique<SystemdManager>();
  int r = 0;
  if (::geteuid() == 0 && ::access("/run/systemd/private", F_OK) == 0) {
    r = sd_bus_new(&manager->bus.bus);
    if (r >= 0) r = sd_bus_set_address(manager->bus.bus, "unix:path=/run/systemd/private");
    if (r >= 0) r = sd_bus_start(manager->bus.bus);
  } else {
    r = sd_bus_open_system(&manager->bus.bus);
  }
  if (r < 0) return fromErrno(-r);
  // A manager that is not running answers nothing: ask it something first.
  std::string version;
  const ErrorCode rc =
      stringProperty(manager->bus.bus, kManagerPath, kManagerInterface, "Version", &version);
  if (rc != error::Success) {
    // A missing or unanswering manager shows up as ServiceDoesNotExist or FunctionFailed and is
    // reported as the manager being unavailable. Access errors pass through unchanged.
    return rc == error::ServiceDoesNotExist || rc == error::FunctionFailed
               ? error::ServiceManagerUnavailable
               : rc;
  }
  out = std::move(manager);
  return error::Success;
}

ErrorCode SystemdServices::openService(ServiceManagerHandle& manager, std::string_view name,
                                       std::uint32_t access, std::unique_ptr<ServiceHandle>& out) {
  sd_bus* bus = static_cast<SystemdManager&>(manager).bus.bus;
  // Names that unitNameFor cannot map to a unit name are refused before the bus is asked.
  const auto unit = systemd::unitNameFor(name);
  if (!unit) return error::InvalidName;
  std::string path;
  ErrorCode rc = loadUnit(bus, *unit, &path);
  if (rc != error::Success) return rc;
  std::string load;
  rc = stringProperty(bus, path, kUnitInterface, "LoadState", &load);
  if (rc != error::Success) return rc;
  if (load == "not-found") {
    // Its file is gone but it still runs: deleted, waiting for the stop.
    ServiceStatus status;
    // If the status cannot be read, the service is reported as absent.
    if (statusOf(bus, path, &status) == error::Success && status.currentState != svc::Stopped)
      return error::ServiceMarkedForDelete;
    return error::ServiceDoesNotExist;
  }
  // The handle keeps both the caller's name and the derived unit name; later calls use only the
  // unit and the path.
  out = std::make_unique<SystemdService>(bus, std::string(name), *unit, path, access);
  return error::Success;
}

ErrorCode SystemdServices::createService(ServiceManagerHandle& manager,
                                         const ServiceDefinition& definition,
                                         std::unique_ptr<ServiceHandle>& out) {
  sd_bus* bus = static_cast<SystemdManager&>(manager).bus.bus;
  // Driver and adapter types have no systemd form. The interactive flag is ignored when the
  // process kind is checked.
  if ((definition.serviceType & (svc::DriverMask | svc::Adapter)) != 0) return error::NotSupported;
  const std::uint32_t kind = definition.serviceType & ~svc::InteractiveProcess;
  if (kind != svc::Win32OwnProcess && kind != svc::Win32ShareProcess) return error::InvalidParameter;
  // startType must lie between AutoStart and Disabled, and errorControl must be no higher than
  // ErrorCritical.
  if (definition.startType < svc::AutoStart || definition.startType > svc::Disabled ||
      definition.errorControl > svc::ErrorCritical)
    return error::InvalidParameter;
  const auto unit = systemd::unitNameFor(definition.name);
  if (!unit) return error::InvalidName;

  std::unique_ptr<ServiceHandle> existing;
  const ErrorCode opened = openService(manager, definition.name, svc::QueryStatus, existing);
  // A file already on disk counts as an existing service even if the manager has not loaded it.
  // Any probe error other than ServiceDoesNotExist is passed on.
  if (opened == error::Success || exists(unitPath(*unit))) return error::ServiceExists;
  if (opened != error::ServiceDoesNotExist) return opened;

  ServiceConfig config;
  config.serviceType = definition.serviceType;
  config.startType = definition.startType;
  config.errorControl = definition.errorControl;
  config.binaryPath = definition.binaryPath;
  config.account = definition.account.value_or("");
  // An empty display name falls back to the service name.
  config.displayName = definition.displayName.empty() ? definition.name : definition.displayName;
  const auto text = systemd::renderUnit(config);
  // If renderUnit refuses the config, the call reports an invalid parameter, and nothing has been
  // written yet.
  if (!text) return error::InvalidParameter;

  ErrorCode rc = writeFileAtomically(unitPath(*unit), *text);
  if (rc == error::Success) rc = applyStartType(*unit, config.startType);
  if (rc == error::Success) rc = reload(bus);
  // Any failure in the write, the links or the reload removes all three files, then reloads so the
  // manager forgets the unit.
  if (rc != error::Success) {
    // Nothing half-made is left behind.
    ::unlink(wantsLink(*unit).c_str());
    ::unlink(maskLink(*unit).c_str());
    ::unlink(unitPath(*unit).c_str());
    (void)reload(bus);
    return rc;
  }
  // The new handle is opened afresh with the caller's access bits, which relies on the reload
  // above having succeeded.
  return openService(manager, definition.name, definition.access, out);
}

ErrorCode SystemdServices::queryConfig(ServiceHandle& handle, ServiceConfig* out) {
  auto& service = static_cast<SystemdService&>(handle);
  if ((service.access & svc::QueryConfig) == 0) return error::AccessDenied;
  // For its own units, the file is parsed and the start type taken from the links, which
  // applyStartType keeps in step with the file.
  if (auto own = ownConfig(service.unit)) {
    own->startType = startTypeOnDisk(service.unit);
    *out = std::move(*own);
    return error::Success;
  }
  // A unit of the system or another package: what its file says.
  ServiceConfig config;
  // Each property read below may fail; the field then stays empty or default, and the call still
  // succeeds.
  std::string fragment, state;
  (void)stringProperty(service.bus.bus, service.path, kUnitInterface, "Description",
                       &config.displayName);
  (void)stringProperty(service.bus.bus, service.path, kUnitInterface, "FragmentPath", &fragment);
  (void)stringProperty(service.bus.bus, service.path, kUnitInterface, "UnitFileState", &state);
  if (const auto text = readFile(fragment)) {
    // binaryPath and account come from the raw ExecStart and User values of the unit's main file
    // only; drop-ins are not read.
    config.binaryPath = systemd::unitValue(*text, "ExecStart").value_or("");
    config.account = systemd::unitValue(*text, "User").value_or("");
  }
  // masked and masked-runtime both mean Disabled. Only an exact enabled means AutoStart, so
  // enabled-runtime, static and every other state map to DemandStart.
  config.startType = state.rfind("masked", 0) == 0 ? svc::Disabled
                     : state == "enabled"          ? svc::AutoStart
                                                   : svc::DemandStart;
  *out = std::move(config);
  return error::Success;
}

ErrorCode SystemdServices::changeConfig(ServiceHandle& handle, const ServiceConfigChange& change) {
  auto& service = static_cast<SystemdService&>(handle);
  if ((service.access & svc::ChangeConfig) == 0) return error::AccessDenied;
  auto config = ownConfig(service.unit);
  // Units this backend did not write belong to their packages.
  if (!config) return error::AccessDenied;
  // The start type is taken from the links rather than the file, so an unchanged start type is
  // written back exactly as it is on disk.
  config->startType = startTypeOnDisk(service.unit);
  if (change.serviceType != svc::NoChange) {
    if ((change.serviceType & (svc::DriverMask | svc::Adapter)) != 0) return error::NotSupported;
    config->serviceType = change.serviceType;
  }
  if (change.startType != svc::NoChange) {
    if (change.startType < svc::AutoStart || change.startType > svc::Disabled)
      return error::InvalidParameter;
    config->startType = change.startType;
  }
  if (change.errorControl != svc::NoChange) {
    if (change.errorControl > svc::ErrorCritical) return error::InvalidParameter;
    config->errorControl = change.errorControl;
  }
  if (change.binaryPath) config->binaryPath = *change.binaryPath;
  if (change.account) config->account = *change.account;
  if (change.displayName) config->displayName = *change.displayName;
  const auto text = systemd::renderUnit(*config);
  if (!text) return error::InvalidParameter;
  ErrorCode rc = writeFileAtomically(unitPath(service.unit), *text);
  if (rc == error::Success) rc = applyStartType(service.unit, config->startType);
  // Reload runs even after a failed write, so the manager matches whatever did reach the disk; the
  // first failure is returned.
  const ErrorCode reloaded = reload(service.bus.bus);
  return rc != error::Success ? rc : reloaded;
}

ErrorCode SystemdServices::start(ServiceHandle& handle) {
  auto& service = static_cast<SystemdService&>(handle);
  if ((service.access & svc::Start) == 0) return error::AccessDenied;
  ServiceStatus status;
  ErrorCode rc = statusOf(service.bus.bus, service.path, &status);
  if (rc != error::Success) return rc;
  // Any state other than Stopped, a pending start included, refuses a new start.
  if (status.currentState != svc::Stopped) return error::ServiceAlreadyRunning;
  std::string load;
  // A masked unit is refused here as ServiceDisabled. If LoadState cannot be read, the start is
  // still tried, and an UnitMasked reply from the manager maps to the same code.
  if (stringProperty(service.bus.bus, service.path, kUnitInterface, "LoadState", &load) ==
          error::Success &&
      load == "masked")
    return error::ServiceDisabled;
  BusError e;
  const int r = sd_bus_call_method(service.bus.bus, kDestination, kManagerPath, kManagerInterface,
                                   "StartUnit", &e.error, nullptr, "ss", service.unit.c_str(),
                                   "replace");
  return r < 0 ? fromBusError(&e.error, r) : error::Success;
}

ErrorCode SystemdServices::control(ServiceHandle& handle, std::uint32_t control,
                                   ServiceStatus* status) {
  auto& service = static_cast<SystemdService&>(handle);
  ServiceStatus now;
  ErrorCode rc = statusOf(service.bus.bus, service.path, &now);
  if (rc != error::Success) return rc;
  // The caller gets the status as it stands before the control, and an interrogate ends here.
  if (status != nullptr) *status = now;
  if (control == svc::ControlInterrogate) return error::Success;
  if (control != svc::ControlStop) return error::InvalidServiceControl;
  if ((service.access & svc::Stop) == 0) return error::AccessDenied;
  if (now.currentState == svc::Stopped) return error::ServiceNotActive;
  // A service with a start or stop pending cannot take a stop request.
  if (now.currentState != svc::Running) return error::ServiceCannotAcceptCtrl;
  // systemd would stop the dependents along with it; the service manager
  // model refuses instead, and the caller stops them first.
  if (!dependentsOf(service, svc::StateActive).empty()) return error::DependentServicesRunning;
  BusError e;
  const int r = sd_bus_call_method(service.bus.bus, kDestination, kManagerPath, kManagerInterface,
                                   "StopUnit", &e.error, nullptr, "ss", service.unit.c_str(),
                                   "replace");
  if (r < 0) return fromBusError(&e.error, r);
  // On success the status is read again to reflect the stop just requested; a failed read leaves
  // the earlier copy.
  if (status != nullptr) (void)statusOf(service.bus.bus, service.path, status);
  return error::Success;
}

ErrorCode SystemdServices::queryStatus(ServiceHandle& handle, ServiceStatus* out) {
  auto& service = static_cast<SystemdService&>(handle);
  if ((service.access & svc::QueryStatus) == 0) return error::AccessDenied;
  return statusOf(service.bus.bus, service.path, out);
}

ErrorCode SystemdServices::enumDependents(ServiceHandle& handle, std::uint32_t stateFilter,
                                          std::size_t capacity, std::vector<DependentService>* out,
                                          std::size_t* bytesNeeded) {
  auto& service = static_cast<SystemdService&>(handle);
  if ((service.access & svc::EnumerateDependents) == 0) return error::AccessDenied;
  const std::vector<DependentService> list = dependentsOf(service, stateFilter);
  // The size needed is reported even when it does not fit, so a caller can retry with more
  // capacity. A null out with enough capacity only measures.
  const std::size_t size = dependentsBufferSize(list);
  if (bytesNeeded != nullptr) *bytesNeeded = size;
  if (capacity < size) return error::MoreData;
  if (out != nullptr) *out = list;
  return error::Success;
}

namespace {

std::vector<DependentService> dependentsOf(SystemdService& service, std::uint32_t stateFilter) {
  sd_bus* bus = service.bus.bus;

  // Dependents of dependents come first: they have to stop before the ones
  // they need.
  std::vector<std::string> order;
  std::set<std::string> visiting;
  // Walks depth-first and appends a dependent only after its own dependents, so deeper ones come
  // first. For example, if B requires A and C requires B, visiting A gives the order C, B.
  // visiting stops cycles, and the walk stops growing past kMaxDependents entries.
  auto visit = [&](auto& self, const std::string& unit, const std::string& path) -> void {
    if (order.size() > kMaxDependents || !visiting.insert(unit).second) return;
    for (const auto& dependent : directDependents(bus, path, unit)) {
      // A cycle leading back to the service itself is not listed.
      if (dependent == service.unit) continue;
      std::string dependentPath;
      // Units the manager cannot load are skipped, and so are their dependents.
      if (loadUnit(bus, dependent, &dependentPath) != error::Success) continue;
      self(self, dependent, dependentPath);
      if (std::find(order.begin(), order.end(), dependent) == order.end()) order.push_back(dependent);
    }
  };
  visit(visit, service.unit, service.path);

  std::vector<DependentService> list;
  for (const auto& unit : order) {
    std::string path;
    if (loadUnit(bus, unit, &path) != error::Success) continue;
    DependentService entry;
    // Dropping the 8 characters of .service gives the name shown to callers.
    entry.name = unit.substr(0, unit.size() - 8);
    // Units whose status cannot be read are left out.
    if (statusOf(bus, path, &entry.status) != error::Success) continue;
    (void)stringProperty(bus, path, kUnitInterface, "Description", &entry.displayName);
    const bool active = entry.status.currentState != svc::Stopped;
    // Active means any state other than Stopped, pending ones included. A filter with neither bit
    // returns nothing.
    if ((active && (stateFilter & svc::StateActive) != 0) ||
        (!active && (stateFilter & svc::StateInactive) != 0)) {
      list.push_back(std::move(entry));
    }
  }
  return list;
}

}  // namespace

ErrorCode SystemdServices::deleteService(ServiceHandle& handle) {
  auto& service = static_cast<SystemdService&>(handle);
  if ((service.access & svc::Delete) == 0) return error::AccessDenied;
  // Only units this backend wrote may be deleted.
  if (!ownConfig(service.unit)) return error::AccessDenied;
  ErrorCode rc = removeLink(wantsLink(service.unit));
  if (rc == error::Success) rc = removeLink(maskLink(service.unit));
  // The links go before the file, so a failure leaves the unit file in place. A running unit keeps
  // running without its file, and openService then reports it as marked for delete.
  if (rc == error::Success && ::unlink(unitPath(service.unit).c_str()) != 0) rc = fromErrno(errno);
  // Reload runs whatever happened before it; the first failure is returned.
  const ErrorCode reloaded = reload(service.bus.bus);
  return rc != error::Success ? rc : reloaded;
}

ErrorCode SystemdServices::close(std::unique_ptr<ServiceHandle> service) {
  // The handle is freed when the unique_ptr leaves scope, and the connection closes with the last
  // Bus reference. A null handle gives InvalidHandle.
  return service ? error::Success : error::InvalidHandle;
}

ErrorCode SystemdServices::close(std::unique_ptr<ServiceManagerHandle> manager) {
  return manager ? error::Success : error::InvalidHandle;
}

// Each call returns a new, stateless backend; all state lives in the handles it opens.
std::unique_ptr<Services> createNativeServices() { return std::make_unique<SystemdServices>(); }

}  // namespace platform
