#include "platform/clock.h"

#include <ctime>

namespace platform {

LocalTime Clock::localTime() {
  const std::time_t now = std::time(nullptr);
  // std::localtime's result may be shared with other threads; it is copied
  // out at once, and the callers ask from one thread at a time.
  const std::tm* parts = std::localtime(&now);
  if (parts == nullptr) return {};
  return {parts->tm_year + 1900, parts->tm_mon + 1, parts->tm_mday,
          parts->tm_hour,        parts->tm_min,     parts->tm_sec};
}

}  // namespace platform
