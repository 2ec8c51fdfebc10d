/*
 * Forwards an event-log source registration to the installed system's event log, refusing a null
 * source and sending a null log name as empty.
 */
#include "tracing/event_log.h"

#include "platform/system.h"

platform::ErrorCode RegisterEventLogSource(const char* sourceName, const char* logName,
                                           tracing::ModuleHandle module) {
  if (sourceName == nullptr) return platform::error::InvalidParameter;
  return platform::system().eventLog().registerSource(sourceName, logName != nullptr ? logName : "",
                                                      module);
}
