/*
 * Tests shrinkDocument and the submitDocW/submitDocA entry points against a FakeSystem whose
 * in-memory files record replaces, paths and open handles. A document with fonts is rewritten into
 * a temporary file beside it and swapped in with one replace. A document with nothing to shrink
 * only has its header fields written back in place. Each failure case checks that the document is
 * byte-for-byte unchanged, no temporary file is left over and no handle stays open.
 * ShortHeaderFiles wraps the fake files so that re-reading the header comes up short.
 */
#include "plugin/shrink_document.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/testing/fake_system.h"
#include "test_support.h"

namespace glypter {
namespace {

using passes::testing::build;
using passes::testing::ByteVector;
using passes::testing::kDejaVu;
using passes::testing::parse;
using platform::testing::FakeFiles;

// The fake files take POSIX paths on every system.
const std::string kFolder = "/docs/";
const std::string kDocument = kFolder + "a.pmf";
// The failure cases aim at this path, so they rely on the fake handing out this name first for the
// prefix FSF in kFolder.
const std::string kTemporary = kFolder + "FSF1.tmp";

// Byte-for-byte conversions, because the fake stores file contents as std::string.
std::string asText(const ByteVector& bytes) { return std::string(bytes.begin(), bytes.end()); }
ByteVector asBytes(const std::string& text) { return ByteVector(text.begin(), text.end()); }

class Shrink : public ::testing::Test {
 protected:
  void put(const ByteVector& file) { fake.files.setFile(kDocument, asText(file)); }
  // A missing document reads back as empty rather than failing.
  ByteVector document() const { return asBytes(fake.files.content(kDocument).value_or("")); }

  platform::testing::FakeSystem fake;
};

TEST_F(Shrink, RewritesADocumentWithFontsThroughATemporaryFileBesideIt) {
  const ByteVector input =
      build("header compressed=1\nstart\npage\nfont " + kDejaVu + "\ntext \"Hello\"\nend\n");
  put(input);
  const ShrinkOutcome outcome = shrinkDocument(fake, kDocument);
  ASSERT_EQ(outcome.result, 1) << stepText(outcome.failedAt) << " " << outcome.detail;
  EXPECT_TRUE(outcome.rewritten);
  EXPECT_EQ(outcome.sizeBefore, input.size());
  const ByteVector output = document();
  // Subsetting the embedded font to the few characters used must cut the file by more than ten
  // times.
  EXPECT_LT(output.size(), input.size() / 10);
  EXPECT_TRUE(parse(output).ok);
  ASSERT_EQ(fake.files.replaces.size(), 1u);
  // rfind(prefix, 0) == 0 is a starts-with test: the replaced-from path must be a FSF-prefixed
  // file in the document's own folder.
  EXPECT_EQ(fake.files.replaces[0].first.rfind(kFolder + "FSF", 0), 0u);
  // Only the document is left after the swap: no leftover temporary file and no stray copies.
  EXPECT_EQ(fake.files.paths(), std::vector<std::string>{kDocument});
  EXPECT_EQ(fake.files.openCount(), 0);
}

// Only the version (when below 5) and bytes 40..47 change. The ratios are
// counted here by hand: other bytes 21 + 17 + 5, blobs stored 136 + 36 and
// expanded 132 + 132.
TEST_F(Shrink, ADocumentWithNothingToShrinkHasItsHeaderRefreshedInPlace) {
  // Versions below 5 are raised to 5, while 5 and 9 keep their value, which is what the std::max
  // in the expected bytes encodes.
  for (std::uint32_t version : {2u, 3u, 4u, 5u, 9u}) {
    SCOPED_TRACE(version);
    const ByteVector input = build("header version=" + std::to_string(version) +
                                   " pageCountPlusOne=0 sizeRatio=1 blobRatio=1 textObjectRatio=1 "
                                   "pointListRatio=1\nstart\npage\nblob id=1 size=100\n"
                                   "blob id=1 reuse\nend\n");
    put(input);
    const ShrinkOutcome outcome = shrinkDocument(fake, kDocument);
    ASSERT_EQ(outcome.result, 1);
    EXPECT_FALSE(outcome.rewritten);
    ByteVector expected = input;
    spool::writeU32(expected, 24, std::max(version, 5u));
    // The input says pageCountPlusOne=0; the one-page document gets 2, the same value the
    // short-header test reads back.
    spool::writeU32(expected, 40, 2);
    // With those counts this is 21500 / 307 = 70 after integer division, and the next byte is
    // 17200 / 264 = 65.
    expected[44] = (43 + 172) * 100 / (43 + 264);
    expected[45] = 172 * 100 / 264;
    // The last two ratio bytes become 100 whatever the input held (1 here).
    expected[46] = 100;
    expected[47] = 100;
    EXPECT_EQ(document(), expected);
    // Refreshing in place never goes through a temporary file.
    EXPECT_TRUE(fake.files.replaces.empty());
  }
}

TEST_F(Shrink, AShortHeaderWithNothingToShrinkIsRewrittenNotOverwritten) {
  const ByteVector input = build("header version=1\nstart\npage\ntext \"abc\"\nend\n");
  put(input);
  const ShrinkOutcome outcome = shrinkDocument(fake, kDocument);
  ASSERT_EQ(outcome.result, 1);
  // Version 1's header is too short to refresh in place, so the whole document goes through the
  // temporary-file path even with no font to shrink.
  EXPECT_TRUE(outcome.rewritten);
  const auto in = parse(input);
  auto out = parse(document());
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.header.version, 5u);
  EXPECT_EQ(out.header.pageCountPlusOne, 2u);
  out.records.erase(out.records.begin() + 1);  // our marker
  // Once the inserted record is dropped, every original record must come through unchanged.
  EXPECT_EQ(out.records, in.records);
}

// Refreshing the version of a version-3 document in place would make the
// code page its font record holds count; it is rewritten instead, with the
// code page its text was read in.
TEST_F(Shrink, AnOldDocumentWhoseFontsHoldOtherCodePagesIsRewrittenNotRefreshed) {
  for (std::uint32_t codePage : {1252u, 932u}) {
    SCOPED_TRACE(codePage);
    const ByteVector input =
        build("header version=3\nstart\npage\nfont data=00112233 flags=0 name=\"T\" codepage=" +
              std::to_string(codePage) + "\ntext \"\x82\xA0\"\nend\n");
    put(input);
    const ShrinkOutcome outcome = shrinkDocument(fake, kDocument);
    ASSERT_EQ(outcome.result, 1);
    // Code page 1252 can be refreshed in place; 932 forces a rewrite.
    EXPECT_EQ(outcome.rewritten, codePage != 1252);
    const auto out = parse(document());
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.header.version, 5u);
    const auto fonts = out.withCode(spool::code::kFontFile);
    ASSERT_EQ(fonts.size(), 1u);
    // Either way the font record ends up holding 1252 at byte 6.
    EXPECT_EQ(spool::fieldU16(fonts[0].bytes, 6), 1252);
  }
}

// Files whose reads come up short once the header is read again, as when
// another program cut the file between the passes.
class ShortHeaderFiles : public platform::Files {
 public:
  // Holds a reference, so the FakeFiles must outlive this wrapper.
  explicit ShortHeaderFiles(FakeFiles& inner) : inner_(inner) {}
  platform::ErrorCode open(std::string_view path, const platform::FileOpenOptions& options,
                           std::unique_ptr<platform::File>& out) override {
    std::unique_ptr<platform::File> file;
    platform::ErrorCode e = inner_.open(path, options, file);
    // Only successful opens are wrapped; on failure `out` is left as it was and the error is
    // passed through.
    if (e == 0) out = std::make_unique<Short>(std::move(file));
    return e;
  }
  platform::ErrorCode remove(std::string_view path) override { return inner_.remove(path); }
  platform::ErrorCode createTemporaryFile(std::string_view folder, std::string_view prefix,
                                          std::string* path) override {
    return inner_.createTemporaryFile(folder, prefix, path);
  }
  platform::ErrorCode replace(std::string_view from, std::string_view to) override {
    return inner_.replace(from, to);
  }
  platform::PathStyle pathStyle() const override { return inner_.pathStyle(); }

 private:
  struct Short : platform::File {
    explicit Short(std::unique_ptr<platform::File> f) : file(std::move(f)) {}
    platform::ErrorCode read(void* buffer, std::uint32_t size, std::uint32_t* got) override {
      // Before any seek, reads pass through whole, so the scan reads the file normally. After the
      // first seek, each read returns at most 40 bytes.
      return file->read(buffer, sought ? std::min<std::uint32_t>(size, 40) : size, got);
    }
    platform::ErrorCode write(const void* data, std::uint32_t size) override {
      return file->write(data, size);
    }
    platform::ErrorCode seek(std::int64_t offset, platform::SeekOrigin origin,
                             std::uint64_t* position) override {
      // Set before forwarding, so even a failed seek makes later reads short.
      sought = true;
      return file->seek(offset, origin, position);
    }
    platform::ErrorCode size(std::uint64_t* size) override { return file->size(size); }
    platform::ErrorCode flush() override { return file->flush(); }
    std::unique_ptr<platform::File> file;
    bool sought = false;
  };
  FakeFiles& inner_;
};

TEST_F(Shrink, FailuresLeaveTheDocumentAsItWas) {
  const ByteVector withFont =
      build("start\npage\nfont " + kDejaVu + "\ntext \"abc\"\nblob id=1 size=5000 random\nend\n");
  const ByteVector noFont = build("start\npage\ntext \"abc\"\nend\n");
  ByteVector truncated =
      build("header compressed=1\nstart\npage\nblob id=1 size=9000 random\nend\n");
  // Dropping the last 20 bytes cuts the compressed body short of its declared size.
  truncated.resize(truncated.size() - 20);
  // Text longer than a header that is not a meta file.
  ByteVector notMeta = asBytes("VARDO PRINTER META FILE?and then some more bytes than a header");

  struct Case {
    const char* what;
    ByteVector file;
    std::function<void(FakeFiles&)> arrange;
    ShrinkStep expected;
  };
  const std::vector<Case> cases = {
      {"not a meta file", notMeta, nullptr, ShrinkStep::Scan},
      {"empty file", {}, nullptr, ShrinkStep::Scan},
      {"open refused", withFont,
       [](FakeFiles& f) { f.failOpen(kDocument, platform::error::SharingViolation); },
       ShrinkStep::Open},
      {"read fails during the scan", withFont,
       [](FakeFiles& f) { f.failReadAt(kDocument, 3000, platform::error::ReadFault); },
       ShrinkStep::Scan},
      {"compressed body cut short", truncated, nullptr, ShrinkStep::Scan},
      {"no pages", build("start\nblob id=1 size=10\nend\n"), nullptr, ShrinkStep::NoPages},
      {"unknown record code", build("start\npage\nraw 2A\nend\n"), nullptr, ShrinkStep::Scan},
      {"groups in a cycle",
       build("start\npage\ngroup id=1 entries=2:0:0\ngroup id=2 entries=1:0:0 replay\nend\n"),
       nullptr, ShrinkStep::Scan},
      {"second document end", build("start\npage\nend\nend\n"), nullptr, ShrinkStep::Scan},
      {"record after the document end", build("start\npage\nend\npage\n"), nullptr,
       ShrinkStep::Scan},
      {"first record not the document start", build("page\nstart\nend\n"), nullptr,
       ShrinkStep::Scan},
      {"no temporary name", withFont,
       [](FakeFiles& f) { f.failCreateTemporaryFile(platform::error::AccessDenied); },
       ShrinkStep::TemporaryName},
      {"temporary file refused", withFont,
       [](FakeFiles& f) { f.failOpen(kTemporary, platform::error::AccessDenied); },
       ShrinkStep::TemporaryFile},
      {"disk full while rewriting", withFont,
       [](FakeFiles& f) { f.failWriteAt(kTemporary, 2000, platform::error::DiskFull); },
       ShrinkStep::Rewrite},
      {"replace refused", withFont,
       [](FakeFiles& f) { f.failReplace(platform::error::AccessDenied); }, ShrinkStep::Replace},
      {"header cannot be written back", noFont,
       [](FakeFiles& f) { f.failWriteAt(kDocument, 40, platform::error::WriteFault); },
       ShrinkStep::Header},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fake for each case, so failures injected by one case cannot leak into the next.
    platform::testing::FakeSystem system;
    system.files.setFile(kDocument, asText(c.file));
    if (c.arrange) c.arrange(system.files);
    const ShrinkOutcome outcome = shrinkDocument(system, kDocument);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.failedAt, c.expected) << stepText(outcome.failedAt) << ": " << outcome.detail;
    // Checks the document is unchanged byte for byte, there are no leftover files and no handle is
    // still open.
    EXPECT_EQ(system.files.content(kDocument), asText(c.file));
    EXPECT_EQ(system.files.paths(), std::vector<std::string>{kDocument});
    EXPECT_EQ(system.files.openCount(), 0);
  }

  // A header that cannot be read again in full is not written back.
  platform::testing::FakeSystem system;
  system.files.setFile(kDocument, asText(noFont));
  ShortHeaderFiles shortFiles(system.files);
  // Copies the real ports and swaps in only the files port, so everything else still comes from
  // the same fake.
  platform::Ports ports = system.system().ports();
  ports.files = &shortFiles;
  platform::System withShortReads(ports);
  const ShrinkOutcome outcome = shrinkDocument(withShortReads, kDocument);
  EXPECT_EQ(outcome.result, 0);
  // The scan reads the whole file, then the seek back to the header makes the reread short, so the
  // failure is blamed on the header step.
  EXPECT_EQ(outcome.failedAt, ShrinkStep::Header);
  EXPECT_EQ(system.files.content(kDocument), asText(noFont));

  // A missing document.
  EXPECT_EQ(shrinkDocument(fake, kFolder + "none.pmf").failedAt, ShrinkStep::Open);
}

TEST_F(Shrink, ADryRunReportsAndWritesNothing) {
  const ByteVector input = build("start\npage\nfont " + kDejaVu + "\ntext \"abc\"\nend\n");
  put(input);
  ShrinkOptions options;
  options.dryRun = true;
  const ShrinkOutcome outcome = shrinkDocument(fake, kDocument, options);
  EXPECT_EQ(outcome.result, 1);
  // A dry run still reports that the document would be rewritten and which characters each font
  // keeps.
  EXPECT_TRUE(outcome.rewritten);
  ASSERT_EQ(outcome.fonts.size(), 1u);
  EXPECT_EQ(outcome.fonts[0].outcome, passes::FontOutcome::Replaced);
  EXPECT_EQ(outcome.fonts[0].characters, (std::vector<std::uint16_t>{'a', 'b', 'c'}));
  // The document bytes are untouched and no temporary file is created.
  EXPECT_EQ(document(), input);
  EXPECT_EQ(fake.files.paths(), std::vector<std::string>{kDocument});
}

TEST_F(Shrink, EntryPointsConvertThePathOrRefuseIt) {
  const ByteVector input = build("start\npage\nfont " + kDejaVu + "\ntext \"abc\"\nend\n");
  put(input);
  // Null, an unpaired surrogate and an empty path are each refused with 0 before the document is
  // touched.
  EXPECT_EQ(submitDocW(fake, nullptr), 0);
  EXPECT_EQ(submitDocA(fake, nullptr), 0);
  const char16_t loneSurrogate[] = {u'/', 0xD800, u'a', 0};
  EXPECT_EQ(submitDocW(fake, loneSurrogate), 0);
  EXPECT_EQ(submitDocW(fake, u""), 0);
  EXPECT_EQ(document(), input);
  // Widening each char works because the path is plain ASCII.
  EXPECT_EQ(submitDocW(fake, std::u16string(kDocument.begin(), kDocument.end()).c_str()), 1);
  // Rewritten once, the fonts are subsets; the second call refreshes the header.
  EXPECT_EQ(submitDocA(fake, kDocument.c_str()), 1);
  // The second call adds no replace, so it took the in-place path.
  EXPECT_EQ(fake.files.replaces.size(), 1u);

  // A bare file name keeps its temporary file in the current folder.
  fake.files.setFile("b.pmf", asText(input));
  EXPECT_EQ(submitDocA(fake, "b.pmf"), 1);
  ASSERT_EQ(fake.files.replaces.size(), 2u);
  // With no folder in the name, the temporary path is built under "./".
  EXPECT_EQ(fake.files.replaces[1].first.rfind("./FSF", 0), 0u);
}

}  // namespace
}  // namespace glypter
