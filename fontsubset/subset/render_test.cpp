// FreeType as the judge: every used character must come out of the subset
// with the same glyph, the same outline and, hinted at two sizes, the same
// bitmap as from the original font; unused characters must map to nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "freetype_judge.h"
#include "subset/subset.h"
#include "testing_font.h"

namespace subset {
namespace {

using testing::ByteVector;

TEST(Render, SubsetsDrawEveryUsedCharacterExactlyAsTheOriginal) {
  const testing::Library library = testing::openLibrary();
  ASSERT_TRUE(library);

  struct Case {
    std::string font;
    std::u16string text;
    std::u16string unused;
  };
  const Case cases[] = {
      {testing::kDejaVuSans, u"The quick brown fox, 0123456789!", u"ZXJ"},
      {testing::kDejaVuSans, u"Crème brûlée à la façade: Ǆǅŉ ÿ ΩЖ", u"ZÉ"},
      {testing::kLiberationSans, u"Ångström naïve Ærø żółć Ѐ", u"Qq"},
      {testing::kLiberationSerifBold, u"ABCabc xyz", u"DEFd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    const ByteVector input = testing::readFile(c.font);
    std::vector<std::uint16_t> codes(c.text.begin(), c.text.end());
    Result result = subsetFont(input, codes);
    ASSERT_TRUE(result) << refusalText(result.refusal);
    const testing::Face original = testing::openFace(library.get(), input);
    const testing::Face subset = testing::openFace(library.get(), result.subset->font);
    ASSERT_TRUE(original && subset);
    for (char16_t ch : c.text) {
      testing::expectSameDrawing(original.get(), subset.get(), ch, true);
    }
    for (char16_t ch : c.unused) {
      EXPECT_NE(FT_Get_Char_Index(original.get(), ch), 0u);
      EXPECT_EQ(FT_Get_Char_Index(subset.get(), ch), 0u) << static_cast<int>(ch);
    }
  }
}

}  // namespace
}  // namespace subset
