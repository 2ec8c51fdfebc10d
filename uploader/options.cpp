#include "uploader/options.h"

#include "platform/environment.h"

namespace uploader {

std::string LookUpOption(platform::Environment& environment, const OptionSpec& option,
                         bool* wasCut) {
  std::string value;
  const std::size_t length =
      FindOption(environment.commandLine(), option.name, &value, option.capacity);
  if (wasCut != nullptr) *wasCut = length > value.size();
  return value;
}

std::uint32_t ParseDigits(std::string_view text) {
  std::uint32_t result = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') result = result * 10u + static_cast<std::uint32_t>(c - '0');
  }
  return result;
}

std::int32_t ParseLeadingDigits(std::string_view text) {
  std::uint32_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    result = result * 10u + static_cast<std::uint32_t>(c - '0');
  }
  return static_cast<std::int32_t>(result);
}

bool IsSwitchedOff(std::string_view value) {
  return value.size() == 2 && (value[0] == 'n' || value[0] == 'N') &&
         (value[1] == 'o' || value[1] == 'O');
}

}  // namespace uploader
