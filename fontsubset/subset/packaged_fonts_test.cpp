// Every TrueType font of the font packages scripts/bootstrap installs, each
// subset twice for a few dozen of its own characters spread over its whole
// character map. Real fonts reach sizes and byte patterns the made-to-order
// fonts do not: long loca tables near 0xFF bytes once gave subsets whose sums
// were wrong. Each subset must be made, pass the structural checks with sums
// taken word by word, and draw its characters as the original does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "freetype_judge.h"
#include "subset/subset.h"
#include "subset_checks.h"
#include "testing_font.h"

namespace subset {
namespace {

namespace fs = std::filesystem;
using testing::ByteVector;

struct Package {
  const char* name;
  const char* folder;
};
// The folders the packages install their TrueType fonts into.
constexpr Package kPackages[] = {
    {"fonts-dejavu-core, fonts-dejavu-extra", "/usr/share/fonts/truetype/dejavu"},
    {"fonts-liberation", "/usr/share/fonts/truetype/liberation"},
    {"fonts-ipafont-gothic", "/usr/share/fonts/opentype/ipafont-gothic"},
    {"fonts-freefont-ttf", "/usr/share/fonts/truetype/freefont"},
    {"fonts-lato", "/usr/share/fonts/truetype/lato"},
    {"fonts-nanum", "/usr/share/fonts/truetype/nanum"},
};

// Fonts whose subsets once carried a wrong loca or hmtx sum.
constexpr const char* kOnceWrong[] = {"Lato-Regular.ttf", "NanumGothic.ttf",
                                      "FreeSansOblique.ttf", "FreeMonoBoldOblique.ttf",
                                      "DejaVuSans-ExtraLight.ttf"};

std::vector<fs::path> packagedFonts() {
  std::vector<fs::path> fonts;
  for (const Package& package : kPackages) {
    std::error_code error;
    std::size_t found = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(package.folder, error)) {
      std::string extension = entry.path().extension().string();
      std::transform(extension.begin(), extension.end(), extension.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (extension != ".ttf" || !entry.is_regular_file() || entry.is_symlink()) continue;
      fonts.push_back(entry.path());
      ++found;
    }
    EXPECT_GT(found, 0u) << "no fonts in " << package.folder << ": scripts/bootstrap installs "
                         << package.name;
  }
  std::sort(fonts.begin(), fonts.end());
  return fonts;
}

// `count` characters spread evenly over `mapped`, first and last included.
std::vector<std::uint16_t> spread(const std::vector<std::uint16_t>& mapped, std::size_t count) {
  std::vector<std::uint16_t> out;
  if (mapped.empty()) return out;
  count = std::min(count, mapped.size());
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(mapped[count == 1 ? 0 : i * (mapped.size() - 1) / (count - 1)]);
  }
  return out;
}

// One font; a failure ends this font's checks only, so that one run names
// every font that fails.
void checkFont(FT_Library library, const fs::path& path, bool hinted) {
  SCOPED_TRACE(path.string());
  const ByteVector input = testing::readFile(path.string());
  const testing::Face original = testing::openFace(library, input);
  ASSERT_TRUE(original);
  const std::vector<std::uint16_t> mapped = testing::mappedCharacters(original.get());
  ASSERT_GE(mapped.size(), 48u);
  for (const std::size_t count : {24u, 48u}) {
    SCOPED_TRACE(count);
    const std::vector<std::uint16_t> codes = spread(mapped, count);
    const Result result = subsetFont(input, codes);
    ASSERT_TRUE(result) << refusalText(result.refusal);
    EXPECT_EQ(result.subset->characters.size(), codes.size());
    testing::expectSoundSubset(input, *result.subset, true);
    const testing::Face subset = testing::openFace(library, result.subset->font);
    ASSERT_TRUE(subset);
    for (const std::uint16_t code : codes) {
      testing::expectSameDrawing(original.get(), subset.get(), code, hinted);
    }
  }
}

TEST(PackagedFonts, EverySubsetIsMadeWithRightSumsAndDrawsItsCharacters) {
  const std::vector<fs::path> fonts = packagedFonts();
  EXPECT_GE(fonts.size(), 80u);
  for (const char* name : kOnceWrong) {
    EXPECT_TRUE(std::any_of(fonts.begin(), fonts.end(),
                            [&](const fs::path& p) { return p.filename() == name; }))
        << name << " is missing";
  }
  const testing::Library library = testing::openLibrary();
  ASSERT_TRUE(library);
  // Hinted rendering runs each font's programs and costs most of the time, so
  // one font in four (in name order, so every package has some) gets it; all
  // get the outline comparison.
  constexpr std::size_t kHintedEvery = 4;
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    checkFont(library.get(), fonts[i], i % kHintedEvery == 0);
  }
}

}  // namespace
}  // namespace subset
