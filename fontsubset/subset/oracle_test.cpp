// fontTools and the OpenType Sanitizer judge our subsets of real fonts: the
// table list, both character maps, kept and emptied glyphs, the name rules,
// every checksum. The checks live in oracle/check_subsets.py.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "subset/subset.h"
#include "test_support/child_process.h"
#include "test_support/temporary_folder.h"
#include "testing_font.h"

extern char** environ;

namespace subset {
namespace {

namespace fs = std::filesystem;

// Both ends are included: range(u'a', u'c') gives "abc".
std::u16string range(char16_t first, char16_t last) {
  std::u16string out;
  for (char16_t c = first; c <= last; ++c) out.push_back(c);
  return out;
}

TEST(Oracle, FontToolsAndTheSanitizerAcceptOurSubsets) {
  struct Case {
    std::string font;
    std::u16string text;
  };
  const std::string ipaGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
  const Case cases[] = {
      {testing::kDejaVuSans, u""},
      {testing::kDejaVuSans, u"Hello, World! 0123456789"},
      {testing::kDejaVuSans, u"Crème brûlée à la façade: Ǆǅŉ ÿ ΩЖ \u0100\u0101\u0102"},
      {testing::kLiberationSans, u"Ångström naïve Ærø żółć Ѐ"},
      {testing::kLiberationSerifBold, range(u' ', u'~') + range(0xA0, 0xFF)},
      {ipaGothic, range(0x3041, 0x3093) + range(0x4E00, 0x4E80) + u"ABC"},
  };
  test_support::TemporaryFolder folder("oracle");
  std::ostringstream manifest;
  manifest << "[";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Each UTF-16 code unit becomes one code; an empty text subsets with no characters.
    const std::vector<std::uint16_t> codes(c.text.begin(), c.text.end());
    Result result = subsetFont(testing::readFile(c.font), codes);
    ASSERT_TRUE(result) << c.font << ": " << refusalText(result.refusal);
    const fs::path out = folder.path() / ("subset" + std::to_string(i) + ".ttf");
    // Each subset is written as subsetN.ttf inside the temporary folder, so the script can open
    // it.
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(result.subset->font.data()),
               static_cast<std::streamsize>(result.subset->font.size()));
    // Builds the JSON manifest, for example
    // [{"original":"…","subset":"…/subset0.ttf","codes":[65,66]}], pairing each subset with its
    // source font and codes.
    manifest << (i ? "," : "") << "{\"original\":\"" << c.font << "\",\"subset\":\"" << out.string()
             << "\",\"codes\":[";
    for (std::size_t k = 0; k < codes.size(); ++k) manifest << (k ? "," : "") << codes[k];
    manifest << "]}";
  }
  manifest << "]";
  const fs::path manifestPath = folder.path() / "manifest.json";
  std::ofstream(manifestPath) << manifest.str();

  // The script reads the manifest and checks every subset. Exit code 0 means all passed; its
  // standard error is captured so the failure message explains a rejection.
  const test_support::ChildResult oracle =
      test_support::runChild("/usr/bin/python3", {SUBSET_ORACLE_SCRIPT, manifestPath.string()}, {},
                             folder.path(), test_support::ChildOutput::WithStandardError);
  EXPECT_EQ(oracle.exitCode, 0) << oracle.standardError;
}

}  // namespace
}  // namespace subset
