// A progress line for the long commands on large files. It is drawn on a
// terminal only, not before the work has gone on for a moment (small files
// finish without a trace) and at most a few times a second, so watching costs
// next to nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace pmftool {

class Progress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kInterval{250};

  // `shown` false: every call does nothing. `now` is for tests.
  Progress(std::ostream& to, bool shown, Clock now = std::chrono::steady_clock::now);
  // Takes the line away, so what the command prints next starts clean.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `what` done of `total` bytes (total 0: unknown).
  void update(const char* what, std::uint64_t done, std::uint64_t total);
  void clear();

 private:
  std::ostream& to_;
  bool shown_;
  Clock now_;
  std::chrono::steady_clock::time_point next_;
  std::size_t drawn_ = 0;  // width of the line on the terminal
};

// The line on standard error, shown when standard error is a terminal.
Progress terminalProgress();

}  // namespace pmftool
