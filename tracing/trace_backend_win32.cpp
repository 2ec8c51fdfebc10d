#include "trace_backend.h"

namespace tracing::backend {

// Where Windows keeps the common program files when the registry is silent.
std::string_view defaultCommonFilesFolder() { return "C:\\Program Files\\Common Files"; }

char pathSeparator() { return '\\'; }

std::string_view libraryFileName() { return "VardoLog.dll"; }

// The event log is reached through a port of its own, which this build does
// not have yet; the front-end goes on as it does when registration fails.
bool openEventSource(std::string_view, ModuleHandle) { return false; }

}  // namespace tracing::backend
