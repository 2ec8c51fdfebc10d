// Kalmet's log file: errors always, informational lines once the installer
// script has turned debug logging on. Every entry opens, appends to and closes
// the file, so the log stays whole if the installer is killed; an entry that
// can't be written is dropped without a word, and the thread's last error is
// the same after an entry as before it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/paths.h"
#include "platform/system.h"

namespace kalmet {

// How paths are written where the library runs: the Files port tells.
using platform::PathStyle;

struct LogConventions {
  PathStyle pathStyle = PathStyle::Windows;
  // What a line break of an entry becomes in the file (a text-mode file).
  std::string lineEnd = "\n";
  // The folder of last resort for the default log.
  std::string rootFolder = "C:\\";
};

// The conventions of a system whose paths have `style`: on Windows the log
// is a text-mode file (CR LF) whose last-resort folder is the drive's root.
LogConventions logConventionsFor(PathStyle style);

// The path separator of a style.
char separatorOf(PathStyle style);

class KalmetLog {
 public:
  // The longest path the log keeps, its end included (MAX_PATH).
  static constexpr std::size_t kMaxPath = 260;

  // Chooses the default path: kalmet.log in TEMP, else in the system's
  // temporary folder, else in the root folder. Debug logging starts off.
  KalmetLog(platform::System& system, LogConventions conventions);
  // Writes the "Logging off" line when debug logging is still on.
  ~KalmetLog();
  KalmetLog(const KalmetLog&) = delete;
  KalmetLog& operator=(const KalmetLog&) = delete;

  bool debugOn();
  bool debugOff();
  // A text with a path separator replaces the whole path; a bare name
  // replaces the file name only. Null, empty or too long: no change.
  void setLogFile(const char* nameOrPath);

  const std::string& path() const { return path_; }
  bool enabled() const { return enabled_; }
  PathStyle pathStyle() const { return conventions_.pathStyle; }

  // An informational line, written only when debug logging is on.
  void info(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // An error entry with the code and its system text; returns `code`.
  platform::ErrorCode error(platform::ErrorCode code, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  // An error note: the text between two framing lines.
  void note(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  void write(std::string_view body);

  platform::System& system_;
  LogConventions conventions_;
  std::string path_;
  bool enabled_ = false;
};

}  // namespace kalmet
