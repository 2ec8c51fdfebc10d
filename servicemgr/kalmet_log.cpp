/*
 * Formats log entries, stamps each with the local time and appends them to a file whose path is
 * fixed at construction (TEMP, else the system's temporary folder, else the root folder) and can
 * later be changed by setLogFile. info writes only between debugOn and debugOff, while error and
 * note always write. Each of the three builds a body, keeps the thread's last error for its scope
 * and passes the body to write. write turns every line break into the convention's line end, opens
 * or creates the file, seeks to its end and appends, giving up silently on any failure.
 */
#include "servicemgr/kalmet_log.h"

#include <cstdarg>
#include <cstdio>

namespace kalmet {
namespace {

constexpr std::string_view kLogName = "kalmet.log";
constexpr std::string_view kFrame = "*******************************************";

// Month names in English whatever the locale, so logs from every machine read
// alike.
constexpr const char* kMonths[12] = {"January", "February", "March",     "April",
                                     "May",     "June",     "July",      "August",
                                     "September", "October", "November", "December"};

// Measures the text with a first vsnprintf, prints into a buffer one byte longer for the
// terminator, then trims that byte. The list is copied because the first pass consumes it. An
// empty result or a formatting error (negative size) gives an empty string.
std::string formatV(const char* format, std::va_list args) {
  std::va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  std::string text;
  if (size > 0) {
    text.resize(static_cast<std::size_t>(size) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(size));
  }
  va_end(again);
  return text;
}

std::string timeStamp(const platform::LocalTime& t) {
  // A month outside 1..12 prints as an empty name instead of reading past the table; month 2 picks
  // kMonths[1], "February".
  const char* month = t.month >= 1 && t.month <= 12 ? kMonths[t.month - 1] : "";
  char text[128];
  // For example {2025, 5, 9, 8, 7, 6} gives "[2025-May-09 08:07:06]: ", with every field but the
  // year zero-padded to two digits.
  std::snprintf(text, sizeof text, "[%04d-%s-%02d %02d:%02d:%02d]: ", t.year, month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

// Keeps the thread's last error as it was for the scope, whatever the file
// operations in between set.
class LastErrorKept {
 public:
  // Saves the last error on entry and restores it on exit, so the open, seek and write calls of an
  // entry never change the detail a caller reads after a failed operation.
  explicit LastErrorKept(platform::Environment& environment)
      : environment_(environment), saved_(environment.lastError()) {}
  ~LastErrorKept() { environment_.setLastError(saved_); }
  LastErrorKept(const LastErrorKept&) = delete;
  LastErrorKept& operator=(const LastErrorKept&) = delete;

 private:
  platform::Environment& environment_;
  platform::ErrorCode saved_;
};

}  // namespace

char separatorOf(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

LogConventions logConventionsFor(PathStyle style) {
  if (style == PathStyle::Windows) return {style, "\r\n", "C:\\"};
  return {style, "\n", "/"};
}

KalmetLog::KalmetLog(platform::System& system, LogConventions conventions)
    : system_(system), conventions_(std::move(conventions)) {
  const char separator = separatorOf(conventions_.pathStyle);
  auto inFolder = [&](std::string folder) {
    // A folder that already ends in the separator gets none added: "D:\T\" and "C:\Temp" each lead
    // to exactly one separator before kalmet.log.
    if (folder.back() != separator) folder.push_back(separator);
    return folder + std::string(kLogName);
  };
  std::string candidate;
  if (auto temp = system_.environment().variable("TEMP"); temp && !temp->empty()) {
    candidate = inFolder(*temp);
  }
  // A candidate of 260 characters or more leaves no room for the terminator, so the next folder is
  // tried.
  if (candidate.empty() || candidate.size() >= kMaxPath) {
    const std::string folder = system_.environment().temporaryFolder();
    candidate = folder.empty() ? std::string() : inFolder(folder);
  }
  // The root folder is the last resort and is taken without a length check.
  if (candidate.empty() || candidate.size() >= kMaxPath) candidate = inFolder(conventions_.rootFolder);
  path_ = std::move(candidate);
}

KalmetLog::~KalmetLog() {
  // The two breaks plus the one info adds leave two blank lines after the session.
  if (enabled_) info("====================Logging off================================\n\n");
}

bool KalmetLog::debugOn() {
  enabled_ = true;
  // enabled_ is set first so that this line passes info's own check.
  info("====================Logging on=================================");
  return true;
}

bool KalmetLog::debugOff() {
  // Written before enabled_ is cleared for the same reason; turning logging off while it is
  // already off writes nothing.
  info("====================Logging off================================\n\n");
  enabled_ = false;
  return false;
}

void KalmetLog::setLogFile(const char* nameOrPath) {
  if (nameOrPath == nullptr || *nameOrPath == 0) return;
  const std::string_view given(nameOrPath);
  const char separator = separatorOf(conventions_.pathStyle);
  std::string next;
  // Only the style's own separator counts, so under the Windows style "a/b.txt" is a bare name.
  if (given.find(separator) != std::string_view::npos) {
    next = given;
  } else {
    const std::size_t cut = path_.rfind(separator);
    // A bare name keeps everything up to and including the last separator, so
    // "E:\logs\install.txt" followed by "other.txt" gives "E:\logs\other.txt".
    next = (cut == std::string::npos ? std::string() : path_.substr(0, cut + 1)) + std::string(given);
  }
  // A path the log can't hold would name some other file; the log stays put.
  if (next.size() >= kMaxPath) return;
  path_ = std::move(next);
}

void KalmetLog::info(const char* format, ...) {
  if (!enabled_) return;
  LastErrorKept kept(system_.environment());
  // A null format still produces a line, reading <NULL>.
  std::string body = "<NULL>";
  if (format != nullptr) {
    std::va_list args;
    va_start(args, format);
    body = formatV(format, args);
    va_end(args);
  }
  body += '\n';
  write(body);
}

platform::ErrorCode KalmetLog::error(platform::ErrorCode code, const char* format, ...) {
  LastErrorKept kept(system_.environment());
  std::string body;
  if (format != nullptr) {
    std::va_list args;
    va_start(args, format);
    body = formatV(format, args);
    va_end(args);
  }
  char number[32];
  // The code is printed as a signed 32-bit number, so 1060 becomes "(#1060): ".
  std::snprintf(number, sizeof number, "(#%ld): ", static_cast<long>(static_cast<std::int32_t>(code)));
  body += "\n";
  body += kFrame;
  body += "\n";
  body += number;
  // The system's text arrives without its line break; the break is put back
  // so the closing frame starts a line of its own.
  const auto text = system_.systemMessages().message(code);
  body += text && !text->empty() ? *text : std::string("Unable to format error message");
  body += "\n";
  body += kFrame;
  body += "\n\n";
  write(body);
  return code;
}

void KalmetLog::note(const char* format, ...) {
  LastErrorKept kept(system_.environment());
  // A note starts with a line break, so its first frame always begins a line of its own.
  std::string body = "\n";
  body += kFrame;
  body += "\n";
  if (format != nullptr) {
    std::va_list args;
    va_start(args, format);
    body += formatV(format, args);
    va_end(args);
  }
  body += "\n";
  body += kFrame;
  body += "\n\n";
  write(body);
}

void KalmetLog::write(std::string_view body) {
  std::string text = timeStamp(system_.clock().localTime());
  for (const char c : body) {
    if (c == '\n') {
      text += conventions_.lineEnd;
    } else {
      text += c;
    }
  }
  // The file is owned only for the span of this call, so nothing stays open between entries.
  std::unique_ptr<platform::File> file;
  platform::FileOpenOptions options;
  options.access = platform::kAccessWrite;
  options.share = platform::kShareRead | platform::kShareWrite;
  // OpenAlways creates a missing log and opens an existing one, and the sharing flags let other
  // readers and writers keep the file open at the same time.
  options.disposition = platform::FileDisposition::OpenAlways;
  if (system_.files().open(path_, options, file) != platform::error::Success) return;
  // Seeking to the end makes each entry an append, even if another writer has grown the file in
  // the meantime.
  if (file->seek(0, platform::SeekOrigin::End) != platform::error::Success) return;
  (void)file->write(text.data(), static_cast<std::uint32_t>(text.size()));
}

}  // namespace kalmet
