/*
 * Reads the upload's settings from the raw command line. platform::listOptions splits the line
 * into named tokens, and each option takes the value of its first token, cut to one less than its
 * buffer's capacity, or a default when that value is empty. Numeric options are read digit by
 * digit, and the two on/off options are off only for "no".
 */
#include "uploader/options.h"

#include <algorithm>
#include <vector>

#include "uploader/messages.h"

namespace uploader {

// Every digit counts wherever it stands and everything else is skipped, so "1m30" gives 130 and
// text without digits gives 0. Unsigned arithmetic wraps past 4294967295.
std::uint32_t ParseDigits(std::string_view text) {
  std::uint32_t result = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') result = result * 10u + static_cast<std::uint32_t>(c - '0');
  }
  return result;
}

// Stops at the first non-digit, so "3x" gives 3 while "x3" and " 1" give 0.
std::int32_t ParseLeadingDigits(std::string_view text) {
  std::uint32_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    result = result * 10u + static_cast<std::uint32_t>(c - '0');
  }
  return static_cast<std::int32_t>(result);
}

// Only the two letters n and o, in any case, match; "nope" and "no " don't.
bool IsSwitchedOff(std::string_view value) {
  return value.size() == 2 && (value[0] == 'n' || value[0] == 'N') &&
         (value[1] == 'o' || value[1] == 'O');
}

Options ReadOptions(std::string_view commandLine) {
  const std::vector<platform::OptionToken> tokens = platform::listOptions(commandLine);
  // The first occurrence wins, cut to what the option's buffer holds.
  const auto value = [&](const OptionSpec& option, bool* wasCut = nullptr) {
    const auto first =
        std::find_if(tokens.begin(), tokens.end(),
                     [&](const platform::OptionToken& token) { return token.name == option.name; });
    if (first == tokens.end()) {
      if (wasCut != nullptr) *wasCut = false;
      return std::string();
    }
    // One place is kept for the terminator, so a capacity of 260 keeps 259 characters. wasCut
    // tells the caller that the stored value is not the one given.
    const std::size_t kept = option.capacity > 0 ? option.capacity - 1 : 0;
    if (wasCut != nullptr) *wasCut = first->value.size() > kept;
    return first->value.substr(0, kept);
  };
  const auto valueOr = [&](const OptionSpec& option, std::string_view fallback) {
    std::string text = value(option);
    // A missing option and one given empty both take the fallback.
    if (text.empty()) text = fallback;
    return text;
  };

  Options options;
  options.commandLine = commandLine;
  options.documentPath = value(kFileOption, &options.documentPathCut);
  options.server = value(kServerOption);
  options.webServicePath = valueOr(kWebServiceOption, kDefaultWebServicePath);
  options.wizardPath = valueOr(kWizardOption, kDefaultWizardPath);
  options.errorPath = valueOr(kErrorOption, kDefaultErrorPath);
  options.languageCode = value(kLangOption);
  options.skinName = value(kSkinOption);
  // The client's own time-out stays unless a non-empty value appears; a value without digits sets
  // 0.
  if (const std::string timeout = value(kTimeoutOption); !timeout.empty()) {
    options.timeoutMilliseconds = ParseDigits(timeout) * 1000u;
  }
  const std::string chunkSize = value(kChunkSizeOption);
  const std::uint32_t kilobytes =
      chunkSize.empty() ? kDefaultChunkSizeKilobytes : ParseDigits(chunkSize);
  // A missing, zero or digitless chunk size falls back to the default.
  options.chunkSizeKilobytes = kilobytes != 0 ? kilobytes : kDefaultChunkSizeKilobytes;
  options.deleteDocument = !IsSwitchedOff(value(kDeleteOption));
  options.checkWizard = !IsSwitchedOff(value(kCheckWizardOption));
  options.submitDocPath = value(kSubmitDocOption, &options.submitDocPathCut);
  options.messageCaption = valueOr(kPrinterOption, kProgramName);
  options.association = value(kAssociationOption);
  options.debugLevel = ParseLeadingDigits(value(kDebugOption));
  return options;
}

}  // namespace uploader
