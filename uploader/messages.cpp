/*
 * Turns the process-wide debug levels, system error codes and SOAP failure states into message-box
 * texts and boxes. Diagnostic boxes pass through ShowMessage's level gate, which each answer
 * moves. Warning boxes from ShowSystemError and ReportRegistryError skip that gate and put a
 * FormatSystemError line above their detail.
 */
#include "uploader/messages.h"

#include <array>
#include <cstdio>

#include "platform/system.h"

namespace uploader {

// The level the run chose; messageLevel returns to it after any answer other than Cancel.
std::int32_t debugLevel = 0;
// The current gate: a box shows only when its level is at most this.
std::int32_t messageLevel = 0;

void ShowMessage(platform::System& system, std::int32_t level, std::string_view caption,
                 std::optional<std::string_view> text, std::uint32_t style) {
  if (level > messageLevel) return;
  const int answer = system.desktop().messageBox(text.value_or(std::string_view{}), caption,
                                                 style | platform::mb::OkCancel);
  // Cancel lowers the gate to one below the box's level. With debug 2, a cancelled level-2 box
  // hides later level-2 boxes while level-1 boxes still show. Any other answer restores
  // debugLevel, including the answer from a box that could not be shown.
  messageLevel = answer == platform::answer::Cancel ? level - 1 : debugLevel;
}

namespace {

void showWarningBox(platform::System& system, std::string_view caption, platform::ErrorCode code,
                    std::string_view detail) {
  // Code 0 formats to nothing, so such a box reads just the line break and the detail.
  std::string text = FormatSystemError(system, code);
  text += '\n';
  text += detail;
  system.desktop().messageBox(text, caption, platform::mb::IconWarning | platform::mb::Ok);
}

}  // namespace

void ShowSystemError(platform::System& system, std::string_view caption, platform::ErrorCode code,
                     std::optional<std::string_view> detail) {
  showWarningBox(system, caption, code, detail.value_or(std::string_view{}));
}

void ReportRegistryError(platform::System& system, std::string_view caption,
                         platform::ErrorCode code, std::initializer_list<std::string_view> parts) {
  // An empty caption shows nothing.
  if (caption.empty()) return;
  std::string detail;
  bool first = true;
  for (const std::string_view part : parts) {
    // Parts are joined by backslashes, so {"HKEY_CLASSES_ROOT", "htmlfile"} becomes
    // HKEY_CLASSES_ROOT\htmlfile.
    if (!first) detail += '\\';
    detail += part;
    first = false;
  }
  showWarningBox(system, caption, code, detail);
}

std::string FormatSystemError(platform::System& system, platform::ErrorCode code) {
  if (code == 0) return {};
  std::array<char, 16> number{};
  // Codes below 0x80000000 print in decimal and the rest in upper-case hex: 5 gives "5" and
  // 0x80004005 gives "0x80004005". The longest form is ten characters and fits the 16-byte buffer.
  std::snprintf(number.data(), number.size(), code < 0x80000000u ? "%u" : "0x%X",
                static_cast<unsigned>(code));
  std::string text = number.data();
  // A code the system has no text for stays a bare number.
  if (const std::optional<std::string> message = system.systemMessages().message(code)) {
    text += ": ";
    text += *message;
    // The system's own message texts end in a line break; boxes and pages keep it.
    text += "\r\n";
  }
  return text;
}

std::string FormatSoapError(platform::CodePages& codePages, std::int32_t state,
                            std::optional<std::u16string_view> faultDetail) {
  static constexpr std::array<std::string_view, 11> kStateTexts = {
      "",
      "Initialization failed.",
      "Out of memory.",
      "Failed to generate the response.",
      "Failed to connect to the server.",
      "Failed to send the message.",
      "Server error.",
      "The server returned a SOAP fault.",
      "Failed to parse a SOAP fault.",
      "Failed while reading the response.",
      "Failed while parsing the response.",
  };
  constexpr std::int32_t kSuccess = 0;
  constexpr std::int32_t kSoapFault = 7;
  if (state == kSuccess) return {};

  std::string text = "SOAP error " + FormatNumber(state) + ": ";
  // States outside 1 to 10, negatives included, keep only the prefix, e.g. "SOAP error 11: ".
  if (state > 0 && static_cast<std::size_t>(state) < kStateTexts.size()) {
    text += kStateTexts[static_cast<std::size_t>(state)];
  }
  // Only state 7 carries the fault detail. It is converted to the ANSI code page and set after a
  // space, even when it is empty.
  if (state == kSoapFault && faultDetail) {
    std::string detail;
    codePages.fromUtf16(platform::cp::Acp, *faultDetail, &detail);
    text += ' ';
    text += detail;
  }
  return text;
}

std::string FormatNumber(std::int32_t value) { return std::to_string(value); }

std::string FormatSize64(std::uint32_t low, std::uint32_t high) {
  // The high word is shifted over the low one, so high 1 and low 0 give 4294967296.
  return std::to_string((static_cast<std::uint64_t>(high) << 32) | low);
}

}  // namespace uploader
