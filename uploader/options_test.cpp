#include "uploader/options.h"

#include <gtest/gtest.h>

#include <string>

namespace uploader {
namespace {

TEST(OptionValues, NumbersAndSwitches) {
  const std::pair<std::string_view, std::uint32_t> digits[] = {{"1m30", 130},
                                                               {"8", 8},
                                                               {"0", 0},
                                                               {"", 0},
                                                               {"none", 0},
                                                               {" 6 4 ", 64},
                                                               {"4294967295", 4294967295u}};
  for (const auto& [text, value] : digits) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(ParseDigits(text), value);
  }
  const std::pair<std::string_view, std::int32_t> levels[] = {{"3x", 3}, {"x3", 0},  {"6", 6},
                                                              {"", 0},   {"12", 12}, {" 1", 0}};
  for (const auto& [text, value] : levels) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(ParseLeadingDigits(text), value);
  }
  for (const std::string_view off : {"no", "NO", "No", "nO"}) EXPECT_TRUE(IsSwitchedOff(off));
  for (const std::string_view on : {"", "n", "nope", "no ", "yes", "0"}) {
    EXPECT_FALSE(IsSwitchedOff(on)) << on;
  }
}

}  // namespace
}  // namespace uploader
