/*
 * Binds the process to the trace library found through the registry and turns trace calls into the
 * library's begin, write and end calls. TraceFrontEnd::init runs once under lock_. It loads the
 * library, resolves its entries by name, and calls trc_initialize, trc_createA and, when the
 * descriptor asks, trc_get_shared_configuration and trc_open_contextExA. It then reports on the
 * debug output and registers an event source under the descriptor's name. isEnabled filters
 * against words 1 and 2 of the shared configuration, and CTraceRecord drives one record through
 * begin, write and end while keeping the caller's last error.
 */
#include "tracing/trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/system.h"
#include "tracing/event_log.h"

namespace tracing {
namespace {

// The low 24 bits of a level word are the level number; bits 24 and up carry the severity bits
// that traceFilterAccepts compares.
constexpr std::uint32_t kLevelNumberMask = 0x00FFFFFFu;
// Size of the buffer CommonFilesDir is read into, terminator included.
constexpr std::size_t kLibraryPathLimit = 260;

// Stands for this module: its address lies inside it.
const char kModuleAnchor = 0;

// Non-null only while a ScopedTraceFrontEnd is alive; nested scopes restore the one before them.
TraceFrontEnd* g_override = nullptr;

// The process's front-end is never destroyed: records may still be written
// while other static objects go away at exit.
TraceFrontEnd& processFrontEnd() {
  // A union member's destructor runs only if the union's destructor calls it, and this one does
  // not, so the front-end outlives every other static object.
  union Holder {
    Holder() : frontEnd() {}
    ~Holder() {}
    TraceFrontEnd frontEnd;
  };
  static Holder holder;
  return holder.frontEnd;
}

// The trace library in the maker's shared components folder, under the
// registry's common files folder where one is configured, else under the
// folder this system installs shared components in.
std::string libraryPathFromRegistry(platform::System& system) {
  std::string folder;
  std::unique_ptr<platform::RegistryKey> key;
  if (system.registry().openKey(platform::RegistryRoot::LocalMachine,
                                "Software\\Microsoft\\Windows\\CurrentVersion",
                                key) == platform::error::Success) {
    char buffer[kLibraryPathLimit] = {};
    std::uint32_t type = 0;
    std::uint32_t size = sizeof(buffer);
    if (key->queryValue("CommonFilesDir", &type, buffer, &size) == platform::error::Success &&
        (type == platform::reg::Sz || type == platform::reg::ExpandSz)) {
      // size may include the stored terminator or be larger than the buffer; strnlen over the
      // smaller of the two keeps the string to its real characters.
      folder.assign(buffer, strnlen(buffer, std::min<std::size_t>(size, sizeof(buffer))));
    }
  }
  if (folder.empty()) {
    folder = system.libraries().defaultComponentsFolder();
  }
  platform::Files& files = system.files();
  // E.g. CommonFilesDir "C:\Program Files\Common Files" gives that folder joined with "Vardo
  // Shared" and the platform's file name for VardoLog.
  return files.joinPath(files.joinPath(folder, "Vardo Shared"),
                        system.libraries().fileName("VardoLog"));
}

}  // namespace

// Passed to the library as the caller's module, and used by environment().modulePath to name the
// file this code lives in.
ModuleHandle ownModule() { return &kModuleAnchor; }

// Worked example: configured 0x7000002 and record 0x1000002 give level 2 == 2 and severity 1 & 7 =
// 1, so the level is wanted. A record at level 1 is always wanted, and one at level 3 never is.
// Severity 0 on either side counts as 7. Level 0 skips the category test; otherwise the masks must
// share a bit.
bool traceFilterAccepts(std::uint32_t categoryMask, std::uint32_t levelWord,
                        std::uint32_t configuredLevelWord, std::uint32_t configuredCategories) {
  const std::uint32_t level = levelWord & kLevelNumberMask;
  std::uint32_t severity = (levelWord >> 24) & 0x0Fu;
  if (severity == 0) severity = 7;
  const std::uint32_t configuredLevel = configuredLevelWord & kLevelNumberMask;
  std::uint32_t configuredSeverity = configuredLevelWord >> 24;
  if (configuredSeverity == 0) configuredSeverity = 7;
  const bool levelWanted =
      level < configuredLevel || (level == configuredLevel && (severity & configuredSeverity) != 0);
  const bool categoryWanted = level == 0 || (categoryMask & configuredCategories) != 0;
  return levelWanted && categoryWanted;
}

TraceFrontEnd::TraceFrontEnd() = default;

TraceFrontEnd::~TraceFrontEnd() = default;

TraceFrontEnd& TraceFrontEnd::current() {
  return g_override != nullptr ? *g_override : processFrontEnd();
}

bool TraceFrontEnd::isLibraryLoaded() const { return isInitialised() && library_ != nullptr; }

std::string_view TraceFrontEnd::descriptorName() const {
  // The library fills the name; it is not trusted to terminate it.
  return {descriptor_.moduleName, strnlen(descriptor_.moduleName, sizeof(descriptor_.moduleName))};
}

// Clears the resolved entries before releasing the module so no pointer into it survives;
// descriptor_ and initialised_ are left as they are.
void TraceFrontEnd::unloadLibrary() {
  entries_.fill(nullptr);
  configuration_ = nullptr;
  handle_ = 0;
  library_.reset();
}

// Any nonzero library result is returned as the error code. A missing required entry gives
// kTraceErrorLoadFailed, while an optional one stays null. The caller unloads on failure.
platform::ErrorCode TraceFrontEnd::startLibrary() {
  platform::System& system = platform::system();
  libraryPath_ = libraryPathFromRegistry(system);
  if (system.libraries().load(libraryPath_, library_) != platform::error::Success || !library_) {
    library_.reset();
    return kTraceErrorLoadFailed;
  }
  for (std::size_t i = 0; i < kTraceEntryCount; ++i) {
    const std::string name(kTraceEntryNames[i]);
    entries_[i] = library_->symbol(name.c_str());
    if (entries_[i] == nullptr && !isOptionalTraceEntry(static_cast<TraceEntry>(i))) {
      return kTraceErrorLoadFailed;
    }
  }
  if (const int result = entry<TrcInitializeFn>(TraceEntry::trc_initialize)(); result != 0) {
    return static_cast<platform::ErrorCode>(result);
  }
  if (const int result =
          entry<TrcCreateAFn>(TraceEntry::trc_createA)(&descriptor_, ownModule(), &handle_);
      result != 0) {
    return static_cast<platform::ErrorCode>(result);
  }
  // With openContext 0, configuration_ stays null and isEnabled uses its fallback rule, and
  // handle_ keeps the created handle.
  if (descriptor_.openContext != 0) {
    if (const int result = entry<TrcGetSharedConfigurationFn>(
            TraceEntry::trc_get_shared_configuration)(handle_, &configuration_);
        result != 0) {
      return static_cast<platform::ErrorCode>(result);
    }
    // The library reads the name as a C string; make sure it ends inside the
    // descriptor.
    const std::string name(descriptorName());
    // lock_ is recursive, so taking it again while init already holds it does not deadlock.
    std::lock_guard<std::recursive_mutex> again(lock_);
    // handle_ goes in by address; the library replaces the created handle with the context handle
    // (7 becomes 9 in the tests) that every record then uses.
    if (const int result = entry<TrcOpenContextExAFn>(TraceEntry::trc_open_contextExA)(
            &handle_, name.c_str(), nullptr, nullptr, 0, ownModule(), 0,
            system.environment().processId(), descriptor_.contextArgument);
        result != 0) {
      return static_cast<platform::ErrorCode>(result);
    }
  }
  return platform::error::Success;
}

platform::ErrorCode TraceFrontEnd::init() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (isInitialised()) {
    return platform::error::Success;
  }
  platform::DebugOutput& debug = platform::system().debugOutput();
  platform::ErrorCode result = platform::error::Success;
  // A library already bound is kept and not started again.
  if (!library_) {
    result = startLibrary();
  }
  if (result == platform::error::Success) {
    debug.write("TraceInit OK ");
    debug.write(descriptorName());
    debug.write("\n");
  } else {
    // descriptor_ still holds what trc_createA wrote, so the failure line and the registration
    // below can still name the module.
    unloadLibrary();
    char line[128];
    const std::string name(descriptorName());
    std::snprintf(line, sizeof(line), "[TRACE subsytem] %s: TraceInit FAILED %08X\n", name.c_str(),
                  static_cast<unsigned>(result));
    debug.write(line);
  }
  // An empty name would address the log's own key; no system registers it.
  // Where there is no event log the registration says so, and the front-end
  // goes on as it does when the registration fails.
  if (!descriptorName().empty()) {
    const std::string name(descriptorName());
    if (RegisterEventLogSource(name.c_str(), nullptr, ownModule()) == platform::error::Success) {
      platform::system().eventLog().openSource(name, eventSource_);
    }
    eventSourceOpen_ = eventSource_ != nullptr;
  }
  // Set even after a failure: isEnabled then stops calling init, and a later init returns Success
  // without retrying.
  initialised_.store(true, std::memory_order_release);
  return result;
}

bool TraceFrontEnd::isEnabled(std::uint32_t categoryMask, std::uint32_t levelWord) {
  if (!isInitialised()) {
    init();
  }
  if (library_ && configuration_ != nullptr) {
    return traceFilterAccepts(categoryMask, levelWord, configuration_[1], configuration_[2]);
  }
  // Fallback without a library configuration: only level number 2 is refused, e.g. 0x1000002 is
  // rejected and 0x1000001 accepted.
  return (levelWord & kLevelNumberMask) != 2;
}

bool TraceFrontEnd::beginRecord(std::uint32_t categoryMask, std::uint32_t levelWord,
                                const char* text, std::uint32_t recordArgument) {
  if (!isLibraryLoaded()) {
    return false;
  }
  const int begun = entry<TrcBeginFn>(TraceEntry::trc_begin)(handle_, categoryMask, levelWord);
  // Results 0 and 4 both let the record proceed; anything else leaves it inactive, so no trc_end
  // follows.
  if (begun != 0 && begun != 4) {
    return false;
  }
  return entry<TrcWriteRawAFn>(TraceEntry::trc_write_rawA)(handle_, text != nullptr ? text : "",
                                                           ownModule(), recordArgument) == 0;
}

bool TraceFrontEnd::writeText(const char* text, std::uint32_t recordArgument) {
  if (!isLibraryLoaded()) {
    return false;
  }
  // A null part is sent as "<>", while a null record text is sent as an empty string.
  return entry<TrcWriteParam1AFn>(TraceEntry::trc_write_param1A)(
             handle_, text != nullptr ? text : "<>", recordArgument) == 0;
}

bool TraceFrontEnd::writeNumber(std::int32_t value, std::uint32_t recordArgument) {
  if (!isLibraryLoaded()) {
    return false;
  }
  return entry<TrcWriteParam2Fn>(TraceEntry::trc_write_param2)(handle_, value, recordArgument) == 0;
}

void TraceFrontEnd::endRecord(std::uint32_t recordArgument) {
  if (isLibraryLoaded()) {
    // The flush flag is always 1 and the result is ignored.
    entry<TrcEndFn>(TraceEntry::trc_end)(handle_, 1, recordArgument);
  }
}

ScopedTraceFrontEnd::ScopedTraceFrontEnd(TraceFrontEnd& frontEnd) : previous_(g_override) {
  g_override = &frontEnd;
}

ScopedTraceFrontEnd::~ScopedTraceFrontEnd() { g_override = previous_; }

}  // namespace tracing

platform::ErrorCode TraceInit() { return tracing::TraceFrontEnd::current().init(); }

bool TraceIsEnabled(std::uint32_t categoryMask, std::uint32_t levelWord) {
  return tracing::TraceFrontEnd::current().isEnabled(categoryMask, levelWord);
}

// The last error is captured before any library call can change it; active_ is false when the
// library is not loaded or trc_begin refuses.
CTraceRecord::CTraceRecord(std::uint32_t categoryMask, std::uint32_t levelWord, const char* text,
                           std::uint32_t recordArgument)
    : frontEnd_(tracing::TraceFrontEnd::current()),
      recordArgument_(recordArgument),
      savedError_(platform::system().environment().lastError()) {
  active_ = frontEnd_.beginRecord(categoryMask, levelWord, text, recordArgument_);
}

CTraceRecord::~CTraceRecord() {
  if (active_) {
    frontEnd_.endRecord(recordArgument_);
  }
  // Restored whether or not the record was written, so tracing never changes the error the caller
  // sees.
  platform::system().environment().setLastError(savedError_);
}

CTraceRecord& CTraceRecord::addText(const char* text) {
  if (active_) {
    // After the first failed write every later part and the closing trc_end are skipped; returning
    // *this lets the parts be chained.
    active_ = frontEnd_.writeText(text, recordArgument_);
  }
  return *this;
}

CTraceRecord& CTraceRecord::addNumber(std::int32_t value) {
  if (active_) {
    active_ = frontEnd_.writeNumber(value, recordArgument_);
  }
  return *this;
}
