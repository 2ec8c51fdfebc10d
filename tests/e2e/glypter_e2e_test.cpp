// Glypter from the outside: documents made by pmftool from real fonts, shrunk
// by the real plug-in, its subsets checked by FreeType and the subsetter's
// oracle, a rewrite killed at random moments, and Dravik uploading a shrunk
// document to the reference server.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support/child_process.h"
#include "test_support/temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using test_support::TemporaryFolder;
using Bytes = std::vector<std::uint8_t>;

// Program and script paths come from build definitions, so the tests run the binaries this build
// produced.
constexpr const char* kDravik = VARDO_DRAVIK_PATH;
constexpr const char* kRecorder = VARDO_RECORDER_PATH;
constexpr const char* kGlypter = VARDO_GLYPTER_PATH;
constexpr const char* kPmftool = VARDO_PMFTOOL_PATH;
constexpr const char* kServer = VARDO_UPLOADWS_SERVER_PATH;
constexpr const char* kOracle = VARDO_SUBSET_ORACLE_SCRIPT;

// The tests depend on these system fonts being installed at exactly these paths.
const std::string kFonts = "/usr/share/fonts/truetype/";
const std::string kDejaVuSans = kFonts + "dejavu/DejaVuSans.ttf";
const std::string kDejaVuSerif = kFonts + "dejavu/DejaVuSerif.ttf";
const std::string kLiberationSans = kFonts + "liberation/LiberationSans-Regular.ttf";
const std::string kLiberationSerifBold = kFonts + "liberation/LiberationSerif-Bold.ttf";
const std::string kFreeSans = kFonts + "freefont/FreeSans.ttf";

// A file that can't be opened reads as no bytes.
Bytes readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Reads four bytes at `at` as little-endian, so 03 00 00 00 gives 3. The top byte is widened first
// because shifting a promoted int by 24 would overflow it for bytes of 0x80 and above.
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// Returns -1 when pmftool did not exit normally. `folder` receives its stderr.txt.
int pmftool(const std::vector<std::string>& arguments, const fs::path& folder) {
  return test_support::runChild(kPmftool, arguments, {}, folder).exitCode;
}

// ---- FreeType

struct FtLibrary {
  FtLibrary() { FT_Init_FreeType(&library); }
  ~FtLibrary() { FT_Done_FreeType(library); }
  FT_Library library = nullptr;
};

struct FtFace {
  // FreeType reads a memory face in place, so the bytes are kept in `data`, declared before
  // `face`, for as long as the face lives.
  FtFace(FT_Library library, const Bytes& bytes) : data(bytes) {
    FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), 0, &face);
  }
  ~FtFace() {
    // `face` stays null when FreeType could not load the bytes; the test asserts on that before
    // using it.
    if (face) FT_Done_Face(face);
  }
  Bytes data;
  FT_Face face = nullptr;
};

// Two glyphs compare equal only when their unscaled points, point tags, contour ends and advance
// all match.
struct Outline {
  std::vector<std::pair<FT_Pos, FT_Pos>> points;
  std::vector<char> tags;
  std::vector<short> contours;
  FT_Pos advance = 0;
  bool operator==(const Outline&) const = default;
};

Outline outlineOf(FT_Face face, FT_UInt glyph) {
  Outline o;
  // Loading in font units without hinting makes the comparison independent of size and hinting
  // instructions. A failed load returns an empty Outline.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return o;
  const FT_Outline& ol = face->glyph->outline;
  for (int i = 0; i < ol.n_points; ++i) {
    o.points.emplace_back(ol.points[i].x, ol.points[i].y);
    o.tags.push_back(ol.tags[i]);
  }
  // FreeType stores each contour as the index of its last point.
  o.contours.assign(ol.contours, ol.contours + ol.n_contours);
  o.advance = face->glyph->advance.x;
  return o;
}

// ---- documents

struct EmbeddedFont {
  std::string path;
  // The characters the sample document draws in this font, each listed once.
  std::u16string drawn;
};

// A document of two pages: five fonts reached directly, through a font object
// replayed alone and inside a group, text objects replayed, a code page, and
// a font no text uses.
std::string sampleDescription() {
  // The \x80 and \xe9 bytes go through code page 1252, as U+20AC and U+00E9. So FreeSans has to
  // draw €, é and t, with é listed once in sampleFonts.
  return "header compressed=1\nstart\npage\n"
         "font " +
         kDejaVuSans +
         " name=\"DejaVuSans\"\n"
         "text \"Hello, world\"\ntext codes=20AC,263A\n"
         "font " +
         kLiberationSans +
         " name=\"LibSans\" code=36 id=3\n"
         "text \"Quick brown fox\"\n"
         "font " +
         kLiberationSerifBold +
         " name=\"LibSerifBold\"\n"
         "textobj id=9 \"jumps over\"\n"
         "page\nreplay id=3\nreplay id=9 at=10,10\n"
         "font " +
         kFreeSans +
         " name=\"FreeSans\" codepage=1252\n"
         "text \"\\x80\\xe9t\\xe9\"\n"
         "group id=11 entries=3:0:0,9:5:5 replay\n"
         "font " +
         kDejaVuSerif +
         " name=\"Unused\"\n"
         "blob id=1 size=2000 random\nblob id=1 reuse\nblob id=1 reuse\n"
         "end\n";
}

const std::vector<EmbeddedFont>& sampleFonts() {
  // Listed in the same order as the sorted names of the extracted subsets, because the test pairs
  // subsets[i] with fonts[i]. DejaVuSerif draws nothing, so for it only the size check and the two
  // loads apply.
  static const std::vector<EmbeddedFont> fonts = {
      {kDejaVuSans, u"Hello, world\u20AC\u263A"},
      {kLiberationSans, u"Quick brown foxjumps over"},
      {kLiberationSerifBold, u"jumps over"},
      {kFreeSans, u"\u20AC\u00E9t"},
      {kDejaVuSerif, u""},
  };
  return fonts;
}

class GlypterEndToEnd : public ::testing::Test {
 protected:
  // The description is written next to the output. A failed build is only EXPECTed, so the test
  // goes on and fails at the next step that needs the file.
  fs::path make(const std::string& name, const std::string& description) {
    const fs::path text = folder.path() / (name + ".txt");
    writeText(text, description);
    const fs::path file = folder.path() / name;
    EXPECT_EQ(pmftool({"build", text.string(), file.string()}, folder.path()), 0);
    return file;
  }

  TemporaryFolder folder;
};

TEST_F(GlypterEndToEnd, ShrunkFontsDrawEveryUsedCharacterAsTheOriginalsDo) {
  const fs::path document = make("sample.pmf", sampleDescription());
  const std::uintmax_t before = fs::file_size(document);
  ASSERT_EQ(pmftool({"shrink", document.string()}, folder.path()), 0);
  // The shrunk document must be under a tenth of the original, using integer division of the
  // original size.
  EXPECT_LT(fs::file_size(document), before / 10);
  ASSERT_EQ(pmftool({"info", document.string()}, folder.path()), 0);

  const fs::path extracted = folder.path() / "fonts";
  ASSERT_EQ(pmftool({"fonts", document.string(), extracted.string()}, folder.path()), 0);
  std::vector<fs::path> subsets;
  for (const auto& entry : fs::directory_iterator(extracted)) subsets.push_back(entry.path());
  // directory_iterator gives no fixed order, so the subsets are sorted before being paired with
  // sampleFonts.
  std::sort(subsets.begin(), subsets.end());
  const auto& fonts = sampleFonts();
  ASSERT_EQ(subsets.size(), fonts.size());

  FtLibrary ft;
  // A JSON array of {original, subset, codes} for the oracle script, with each code written as a
  // decimal UTF-16 unit.
  std::ostringstream manifest;
  manifest << "[";
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    SCOPED_TRACE(fonts[i].path);
    EXPECT_LT(fs::file_size(subsets[i]), fs::file_size(fonts[i].path));
    FtFace original(ft.library, readBytes(fonts[i].path));
    FtFace subset(ft.library, readBytes(subsets[i]));
    ASSERT_NE(original.face, nullptr);
    ASSERT_NE(subset.face, nullptr);
    manifest << (i ? "," : "") << "{\"original\": \"" << fonts[i].path << "\", \"subset\": \""
             << subsets[i].string() << "\", \"codes\": [";
    for (std::size_t k = 0; k < fonts[i].drawn.size(); ++k) {
      const char16_t ch = fonts[i].drawn[k];
      manifest << (k ? "," : "") << int{ch};
      const FT_UInt glyph = FT_Get_Char_Index(original.face, ch);
      // Glyph 0 means the original lacks the character, which would make the checks below
      // meaningless.
      ASSERT_NE(glyph, 0u) << int{ch};
      // The subset must keep each used glyph at its original index, not renumber it.
      EXPECT_EQ(FT_Get_Char_Index(subset.face, ch), glyph) << int{ch};
      EXPECT_TRUE(outlineOf(original.face, glyph) == outlineOf(subset.face, glyph)) << int{ch};
    }
    manifest << "]}";
  }
  manifest << "]";
  const fs::path manifestPath = folder.path() / "manifest.json";
  writeText(manifestPath, manifest.str());
  // WithStandardError puts the oracle's output and errors into standardError, so both show up when
  // it fails.
  const test_support::ChildResult oracle =
      test_support::runChild("/usr/bin/python3", {kOracle, manifestPath.string()}, {},
                             folder.path(), test_support::ChildOutput::WithStandardError);
  EXPECT_EQ(oracle.exitCode, 0) << oracle.standardError;
}

// A helper process rewrites a large document and is killed at random moments:
// the document is always either the old file or the whole new one.
TEST_F(GlypterEndToEnd, AKilledRewriteLeavesTheOldFileOrTheWholeNewOne) {
  // 240 random blobs of 65536 bytes, 15 MiB in all, with a page line after every 40th. This makes
  // the rewrite last long enough to be interrupted.
  std::string description =
      "header compressed=1\nstart\npage\nfont " + kDejaVuSans + "\ntext \"crash\"\n";
  for (int id = 1; id <= 240; ++id) {
    description += "blob id=" + std::to_string(id) + " size=65536 random\n";
    if (id % 40 == 0) description += "page\n";
  }
  description += "end\n";
  const fs::path original = make("large.pmf", description);
  const Bytes old = readBytes(original);

  const fs::path reference = folder.path() / "reference.pmf";
  fs::copy_file(original, reference);
  const auto t0 = std::chrono::steady_clock::now();
  // An uninterrupted shrink of a copy gives the timing and the only acceptable new content. Every
  // interrupted run is compared to it byte for byte.
  ASSERT_EQ(pmftool({"shrink", reference.string()}, folder.path()), 0);
  const auto whole = std::chrono::steady_clock::now() - t0;
  const Bytes shrunk = readBytes(reference);
  // If shrinking left the file unchanged, old and new could not be told apart.
  ASSERT_NE(shrunk, old);

  std::mt19937 random(std::random_device{}());
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(whole).count();
  int sawOld = 0, sawNew = 0;
  for (int run = 0; run < 10; ++run) {
    const fs::path runFolder = folder.path() / ("run" + std::to_string(run));
    fs::create_directories(runFolder);
    const fs::path document = runFolder / "doc.pmf";
    fs::copy_file(original, document);
    test_support::Child shrink(kPmftool, {"shrink", document.string()}, {}, runFolder,
                               test_support::ChildOutput::File);
    ASSERT_TRUE(shrink.started());
    // From a quarter of an uninterrupted run to beyond twice its length, so that kills
    // land in the rewrite, around the replace and after it.
    std::this_thread::sleep_for(std::chrono::microseconds(span / 4 + random() % (2 * span + 1)));
    shrink.kill();
    const Bytes now = readBytes(document);
    if (now == old) {
      ++sawOld;
    } else {
      ++sawNew;
      EXPECT_TRUE(now == shrunk) << "run " << run << ": " << now.size() << " bytes";
    }
  }
  // The split between old and new results is recorded, not asserted; runs that all end one way
  // still pass.
  RecordProperty("old", sawOld);
  RecordProperty("new", sawNew);
}

// ---- Dravik with the reference server

TEST_F(GlypterEndToEnd, DravikUploadsTheShrunkDocumentAndTellsTheWizardItsStatistics) {
  const fs::path document = make("upload.pmf", sampleDescription());
  const fs::path expectedCopy = folder.path() / "expected.pmf";
  fs::copy_file(document, expectedCopy);
  ASSERT_EQ(pmftool({"shrink", expectedCopy.string()}, folder.path()), 0);
  const Bytes expected = readBytes(expectedCopy);
  // At least 56 bytes, so the reads at offsets 40 to 43 and 44 stay inside the file.
  ASSERT_GE(expected.size(), 56u);
  // The 32-bit value at offset 40, less one, is the page count, which must be 2. The byte at 44 is
  // a percentage below 100: 8, for example, must reach the wizard as compressionrate=92.
  const std::uint32_t pages = le32(expected, 40) - 1;
  const int sizeRatio = expected[44];
  ASSERT_EQ(pages, 2u);
  ASSERT_LT(sizeRatio, 100);

  const fs::path store = folder.path() / "store";
  const test_support::ReferenceServer server(kServer, store);
  ASSERT_FALSE(server.address().empty());

  const fs::path pages_log = folder.path() / "pages.log";
  // In the .reg text below, each \" is a quote inside the value. Opening an .htm through this
  // registry runs the recorder with the target as %1, logging to pages.log.
  const std::string command = "\\\"" + std::string(kRecorder) + "\\\" --log \\\"" +
                              pages_log.string() + "\\\" --while-exists \\\"" +
                              folder.path().string() + "\\\" \\\"%1\\\"";
  const fs::path registry = folder.path() / "registry.reg";
  writeText(registry,
            "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\.htm]\n"
            "@=\"htmlfile\"\n\n[HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command]\n"
            "@=\"" +
                command + "\"\n");

  const test_support::ChildResult dravik =
      test_support::runChild(kDravik,
                             {"-file", document.string(), "-server", server.address(), "-submitdoc",
                              kGlypter, "-delete", "no", "-chunksize", "4"},
                             {{"VARDO_REGISTRY", registry.string()}}, folder.path());
  EXPECT_EQ(dravik.exitCode, 0) << dravik.standardError;
  // Dravik with the plug-in must leave the same bytes that pmftool shrink produced.
  EXPECT_EQ(readBytes(document), expected);

  std::vector<fs::path> uploads;
  for (const auto& entry : fs::directory_iterator(store)) {
    // Only .data files count as uploads; the store also holds the server's stderr.txt and its
    // request log.
    if (entry.path().extension() == ".data") uploads.push_back(entry.path());
  }
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(readBytes(uploads[0]), expected);

  // Waits up to 20 s for the recorder's line, which arrives from another process.
  const std::vector<std::string> lines = test_support::waitForLines(pages_log, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("/tolvane/webaccess/printdriver.xuf?"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("&compressionrate=" + std::to_string(100 - sizeRatio) + "&pagecount=2"),
            std::string::npos)
      << lines[0];
}

}  // namespace
