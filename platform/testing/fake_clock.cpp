/*
 * Turns wallStart plus the elapsed now milliseconds into a calendar date and time using
 * std::chrono calendar types. The ticks therefore roll over minutes, days, months and years like a
 * real clock, with no time zone applied.
 */
#include "platform/testing/fake_clock.h"

#include <chrono>

namespace platform::testing {

LocalTime FakeClock::localTime() {
  using namespace std::chrono;
  const sys_days startDay = year_month_day{year{wallStart.year}, month{static_cast<unsigned>(wallStart.month)},
                                           day{static_cast<unsigned>(wallStart.day)}};
  // duration_cast truncates, so milliseconds below a whole second are dropped.
  const seconds at = startDay.time_since_epoch() + hours{wallStart.hour} + minutes{wallStart.minute} +
                     seconds{wallStart.second} + duration_cast<seconds>(milliseconds{now});
  // Flooring to the day and taking the remainder splits the result into date and time of day. For
  // example, 23:59:30 plus now = 45000 gives the next day at 00:00:15.
  const sys_days atDay = floor<days>(sys_seconds{at});
  const year_month_day date{atDay};
  const hh_mm_ss clock{at - atDay.time_since_epoch()};
  return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(clock.hours().count()),
          static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count())};
}

}  // namespace platform::testing
