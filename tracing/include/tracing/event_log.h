// Registration of the program as an event-log source.
#pragma once

#include "platform/errors.h"
#include "tracing/trace_library.h"

// Registers source `sourceName` in log `logName` (null or empty:
// "Application") with the module's path as its message files, through the
// installed System's event log. Returns 0 or a Win32 code; error::NotSupported
// where the system has no event log. An empty source name is refused with
// platform::error::InvalidParameter before anything is written, because the
// key would be the log's own.
platform::ErrorCode RegisterEventLogSource(const char* sourceName, const char* logName,
                                           tracing::ModuleHandle module);
