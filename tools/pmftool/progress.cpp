/*
 * Draws a single progress line that each redraw overwrites in place with a carriage return, and
 * throttles it by an injected clock. The constructor schedules the first draw one interval ahead.
 * Each update that is due then draws and pushes the next draw one interval on. drawn_ remembers
 * the widest line drawn, so shorter lines are padded and clear can blank all of it. The destructor
 * calls clear.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "platform/terminal.h"

namespace pmftool {

Progress::Progress(std::ostream& to, bool shown, Clock now)
    : to_(to), shown_(shown), now_(std::move(now)) {
  // When not shown, next_ is never read, because update returns first.
  if (shown_) next_ = now_() + kInterval;
}

Progress::~Progress() { clear(); }

void Progress::update(const char* what, std::uint64_t done, std::uint64_t total) {
  if (!shown_) return;
  const auto now = now_();
  if (now < next_) return;
  next_ = now + kInterval;
  constexpr double kMiB = 1024.0 * 1024.0;
  char line[128];
  int n = 0;
  if (total != 0) {
    // A done value past total is shown as 100 percent instead of more.
    const std::uint64_t percent = done >= total ? 100 : done * 100 / total;
    n = std::snprintf(line, sizeof line, "pmftool: %s %3u%% (%.1f of %.1f MiB)", what,
                      static_cast<unsigned>(percent), static_cast<double>(done) / kMiB,
                      static_cast<double>(total) / kMiB);
  } else {
    n = std::snprintf(line, sizeof line, "pmftool: %s", what);
  }
  if (n < 0) return;
  // snprintf returns the untruncated length, so it is clamped to what the buffer holds.
  std::string text(line, std::min(sizeof line - 1, static_cast<std::size_t>(n)));
  // A shorter line than the last one leaves no tail of it behind.
  const std::size_t width = text.size();
  if (width < drawn_) text.append(drawn_ - width, ' ');
  to_ << '\r' << text << std::flush;
  // Keeping the widest width makes clear and later padding cover every character ever drawn.
  drawn_ = std::max(width, drawn_);
}

void Progress::clear() {
  if (drawn_ == 0) return;
  to_ << '\r' << std::string(drawn_, ' ') << '\r' << std::flush;
  drawn_ = 0;
}

Progress terminalProgress() { return Progress(std::cerr, platform::standardErrorIsTerminal()); }

}  // namespace pmftool
