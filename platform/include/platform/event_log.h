// The system's event log: a program registers itself as a source of events,
// with the file that holds its message texts, and opens the source to report
// under its name.
#pragma once

#include <memory>
#include <string_view>

#include "platform/environment.h"
#include "platform/errors.h"
#include "platform/registry.h"

namespace platform {

// An open event source; closed when destroyed.
class EventSource {
 public:
  virtual ~EventSource() = default;
};

class EventLog {
 public:
  virtual ~EventLog() = default;

  // Describes `source` in `log` (empty: "Application"), with the file of the
  // module that holds `module` as its message, category and display-name
  // file. An empty source is refused with error::InvalidParameter before
  // anything is written. A system without an event log answers
  // error::NotSupported.
  virtual ErrorCode registerSource(std::string_view source, std::string_view log,
                                   const void* module) = 0;

  // Opens a source to report under its name; error::NotSupported where there
  // is no event log. An empty name is refused with error::InvalidParameter
  // (the system would quietly open the log's default source instead).
  virtual ErrorCode openSource(std::string_view source, std::unique_ptr<EventSource>& out) = 0;
};

// The registration as the Windows registry holds it: the key
// HKLM\SYSTEM\CurrentControlSet\Services\EventLog\<log>\<source>, created or
// opened, then its six values, each written on its own (one that fails does
// not stop the rest). When the module's path cannot be had the key stays
// created without values and the result is the last error.
ErrorCode writeEventSourceKey(Registry& registry, Environment& environment, std::string_view source,
                              std::string_view log, const void* module);

}  // namespace platform
