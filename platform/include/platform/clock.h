// Time: a millisecond tick count and sleeping.
#pragma once

#include <cstdint>

namespace platform {

// A moment on the local wall clock.
struct LocalTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;

  // Milliseconds since an arbitrary start; wraps like GetTickCount.
  virtual std::uint32_t tickCount() = 0;
  // The same without wrapping.
  virtual std::uint64_t tickCount64() = 0;
  virtual void sleep(std::uint32_t milliseconds) = 0;

  // The local date and time (GetLocalTime). The C library answers it the
  // same way on every system, so backends need not override it.
  virtual LocalTime localTime();
};

}  // namespace platform
