#include "passes/rewrite_pass.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <limits>

#include "platform/testing/fake_code_pages.h"
#include "spool/layouts.h"
#include "test_support.h"

namespace passes {
namespace {

using testing::build;
using testing::ByteVector;
using testing::feedAll;
using testing::kDejaVu;
using testing::kLiberation;
using testing::parse;
using testing::ParsedRecord;

// Takes bytes until `limit`, then refuses, as a full disk does.
class LimitedSink final : public spool::ByteSink {
 public:
  explicit LimitedSink(std::size_t limit) : limit_(limit) {}
  bool write(spool::Bytes bytes) override {
    if (bytes.size() > limit_ - data.size()) return false;
    data.insert(data.end(), bytes.begin(), bytes.end());
    return true;
  }
  ByteVector data;

 private:
  std::size_t limit_;
};

struct Rewritten {
  bool ok = false;
  RewriteFailure failure = RewriteFailure::None;
  ByteVector file;
  ScanSummary summary;
};

Rewritten rewrite(const ByteVector& input,
                  std::size_t limit = std::numeric_limits<std::size_t>::max()) {
  platform::testing::FakeCodePages codePages;
  ScanPass scan(codePages);
  Rewritten r;
  EXPECT_TRUE(feedAll(scan, input)) << scan.describeFailure();
  r.summary = scan.summary();
  LimitedSink sink(limit);
  RewritePass pass(r.summary, sink);
  r.ok = feedAll(pass, input);
  r.failure = pass.failure();
  r.file = sink.data;
  if (r.ok) {
    EXPECT_TRUE(testing::readsTheSame(r.summary, r.file, codePages));
  }
  return r;
}

spool::FontFileRecord fontRecord(const ParsedRecord& r) {
  auto parsed = spool::FontFileRecord::parse(r.code, r.bytes, spool::kStatisticsVersion);
  EXPECT_TRUE(parsed.has_value());
  return *parsed;
}

std::string text(spool::Bytes bytes) { return std::string(bytes.begin(), bytes.end()); }

bool isFontRecord(const ParsedRecord& r) { return spool::fontFileFields(r.code) != nullptr; }

bool isOurMarker(const ParsedRecord& r) {
  auto m = spool::ProcessingMarker::parse(r.bytes);
  return r.code == spool::code::kProcessingMarker && m && m->markerKind() == 0;
}

TEST(Rewrite, ReplacesFontRecordsAndCopiesEverythingElse) {
  const ByteVector input = build(
      "header compressed=0 recordSetParameter=77 recordSet=3\n"
      "start\nmarker kind=0 value=100\npage\nfiller 2\n"
      "font " +
      kDejaVu +
      " name=\"A\" second=\"tail\"\n"
      "text \"Hello\"\n"
      "font " +
      kDejaVu +
      " name=\"A\" flags=0x200004 second=\"xx\"\n"
      "font " +
      kDejaVu +
      " name=\"A\" nodata code=36 id=4\n"
      "font " +
      kDejaVu +
      " name=\"A\" flags=0 code=36 id=5\n"
      "font " +
      kLiberation +
      " name=\"B\" flags=0\n"
      "blob id=1 size=300\nmarker kind=5 value=1\nrecord 20 var=10\n"
      "end\nfiller\n");
  const Rewritten r = rewrite(input);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.summary.fonts.size(), 1u);
  const SubsetFont& subset = r.summary.fonts[0];
  ASSERT_EQ(subset.newName, "DejaVu Sans");

  const auto in = parse(input);
  const auto out = parse(r.file);
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.header.version, 5u);
  EXPECT_EQ(out.header.compressed, 1u);
  EXPECT_EQ(out.header.recordSetParameter, 77u);
  EXPECT_EQ(out.header.recordSet, 3u);
  const HeaderStatistics stats = r.summary.statistics();
  EXPECT_EQ(out.header.pageCountPlusOne, 2u);
  EXPECT_EQ(out.header.sizeRatio, stats.sizeRatio);
  EXPECT_EQ(out.header.blobRatio, stats.blobRatio);

  // Our marker follows the document start; the old one is gone; every record
  // that is not a font record is the input's, byte for byte.
  ASSERT_GE(out.records.size(), 2u);
  EXPECT_EQ(out.records[0].code, spool::code::kDocumentStart);
  EXPECT_TRUE(isOurMarker(out.records[1]));
  EXPECT_EQ(std::count_if(out.records.begin(), out.records.end(), isOurMarker), 1);
  std::vector<ParsedRecord> keptIn, keptOut;
  for (const auto& rec : in.records) {
    if (!isFontRecord(rec) && !isOurMarker(rec)) keptIn.push_back(rec);
  }
  for (const auto& rec : out.records) {
    if (!isFontRecord(rec) && !isOurMarker(rec)) keptOut.push_back(rec);
  }
  EXPECT_EQ(keptOut, keptIn);

  const auto fontsIn = [&] {
    std::vector<ParsedRecord> f;
    std::copy_if(in.records.begin(), in.records.end(), std::back_inserter(f), isFontRecord);
    return f;
  }();
  std::vector<ParsedRecord> fontsOut;
  std::copy_if(out.records.begin(), out.records.end(), std::back_inserter(fontsOut), isFontRecord);
  ASSERT_EQ(fontsOut.size(), 5u);

  // The first record carries the subset under the new name, its opaque
  // second part kept.
  const auto first = fontRecord(fontsOut[0]);
  EXPECT_EQ(text(first.name()), "DejaVu Sans");
  EXPECT_EQ(first.fontDataOffset(), 12u);
  EXPECT_TRUE(std::equal(first.fontData().begin(), first.fontData().end(), subset.data.begin(),
                         subset.data.end()));
  EXPECT_EQ(text(first.afterFontData()), "tail");
  EXPECT_EQ(first.secondPartLength(), 4u);
  // A later record with data of its own: the bare new name; the second part
  // that belonged to the embedded font is gone.
  const auto second = fontRecord(fontsOut[1]);
  EXPECT_EQ(text(second.name()), "DejaVu Sans");
  EXPECT_EQ(second.fontDataLength(), 0u);
  EXPECT_EQ(second.secondPartLength(), 0u);
  EXPECT_EQ(second.variableLength(), 12u);
  EXPECT_EQ(second.flags(), 0x200004u);
  // A record that only names the font follows it to its new name.
  const auto third = fontRecord(fontsOut[2]);
  EXPECT_EQ(text(third.name()), "DejaVu Sans");
  EXPECT_EQ(third.fontDataLength(), 0u);
  EXPECT_EQ(third.objectId(), 4u);
  // Flags without the TrueType bit: the record still names the font, so it
  // follows it to its new name; its data is not the TrueType font, so it
  // keeps it.
  const auto fourth = fontRecord(fontsOut[3]);
  const auto fourthIn = fontRecord(fontsIn[3]);
  EXPECT_EQ(text(fourth.name()), "DejaVu Sans");
  EXPECT_EQ(text(fourth.fontData()), text(fourthIn.fontData()));
  // A font that was not subset is copied as it was.
  EXPECT_EQ(fontsOut[4], fontsIn[4]);
}

// A document older than code pages in font records reads its text as 1252
// whatever the field holds; rewritten at a version where the field counts,
// the field must say 1252, or the text would read as other characters.
TEST(Rewrite, FontRecordsOfAnOldDocumentSayTheCodePageTheirTextWasReadIn) {
  for (std::uint32_t version : {1u, 3u, 4u, 5u}) {
    SCOPED_TRACE(version);
    const ByteVector input =
        build("header version=" + std::to_string(version) + "\nstart\npage\nfont " + kDejaVu +
              " name=\"A\" codepage=932\ntext \"\x82\xA0\x82\xA2\"\nfont " + kLiberation +
              " name=\"B\" codepage=932 flags=0\nend\n");
    const Rewritten r = rewrite(input);  // checks that it reads the same
    ASSERT_TRUE(r.ok);
    for (const ParsedRecord& record : parse(r.file).records) {
      if (record.code != spool::code::kFontFile) continue;
      EXPECT_EQ(fontRecord(record).codePage(), version < 4 ? 1252 : 932);
    }
  }
}

// Subsets go back into the record that carried the font, not into the first
// record of its name.
TEST(Rewrite, TheSubsetGoesIntoTheRecordThatCarriedTheFont) {
  const ByteVector input =
      build("start\npage\nfont " + kLiberation + " name=\"A\" flags=0\ntext \"x\"\nfont " +
            kDejaVu + " name=\"A\"\ntext \"y\"\nend\n");
  const Rewritten r = rewrite(input);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.summary.fonts.size(), 1u);
  const auto in = parse(input).withCode(spool::code::kFontFile);
  const auto out = parse(r.file).withCode(spool::code::kFontFile);
  ASSERT_EQ(out.size(), 2u);
  const auto notTrueType = fontRecord(out[0]);
  EXPECT_EQ(text(notTrueType.fontData()), text(fontRecord(in[0]).fontData()));
  const auto trueType = fontRecord(out[1]);
  EXPECT_EQ(text(trueType.name()), "DejaVu Sans");
  EXPECT_TRUE(std::equal(trueType.fontData().begin(), trueType.fontData().end(),
                         r.summary.fonts[0].data.begin(), r.summary.fonts[0].data.end()));
}

// A compressed document whose first font record declares `zeros` bytes of
// font data, made without ever holding them: the records are deflated as
// they are made.
ByteVector documentWithAHugeFont(std::size_t zeros) {
  spool::MetaFileHeader header;
  header.compressed = 1;
  const spool::EncodedHeader encoded = spool::encodeHeader(header);
  ByteVector file(encoded.view().begin(), encoded.view().end());
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 6), Z_OK);
  std::vector<std::uint8_t> window(1 << 16);
  auto put = [&](spool::Bytes bytes, int flush) {
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    do {
      z.next_out = window.data();
      z.avail_out = static_cast<uInt>(window.size());
      deflate(&z, flush);
      file.insert(file.end(), window.data(), window.data() + (window.size() - z.avail_out));
    } while (z.avail_out == 0);
  };
  spool::MetaFileBuilder before;
  before.documentStart();
  before.pageStart();
  spool::FontFileFixedPart fixed(spool::code::kFontFile);
  const std::string name = "Huge";
  fixed.setFlags(spool::kTrueTypeFont);
  fixed.setFontDataOffset(static_cast<std::uint32_t>(name.size() + 1));
  fixed.setFontDataLength(static_cast<std::uint32_t>(zeros));
  fixed.setVariableLength(static_cast<std::uint32_t>(name.size() + 1 + zeros));
  before.raw(std::vector<std::uint8_t>{spool::code::kFontFile});
  before.raw(fixed.bytes());
  before.raw(ByteVector(name.begin(), name.end()));
  before.raw(ByteVector{0});
  put(before.stream(), Z_NO_FLUSH);
  const ByteVector block(1 << 20, 0);
  for (std::size_t left = zeros; left > 0; left -= std::min(left, block.size())) {
    put(spool::Bytes(block).first(std::min(left, block.size())), Z_NO_FLUSH);
  }
  spool::MetaFileBuilder after;
  after.textRun({.text = "huge"});
  spool::FontSpec small;
  small.name = "A";
  small.data = testing::readBytes(kDejaVu);
  after.fontFile(small);
  after.textRun({.text = "small"});
  after.documentEnd();
  put(after.stream(), Z_FINISH);
  deflateEnd(&z);
  return file;
}

// A font beyond what the scan holds is one it could not store: not subset,
// left as it is, and the fonts after it are still subset.
TEST(Rewrite, AFontBeyondTheBudgetIsLeftAsItIs) {
  const ByteVector input = documentWithAHugeFont((std::size_t{129} << 20));
  EXPECT_LT(input.size(), std::size_t{1} << 20);
  const Rewritten r = rewrite(input);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.summary.report.size(), 1u);
  EXPECT_EQ(r.summary.report[0].name, "A");
  ASSERT_EQ(r.summary.fonts.size(), 1u);
  EXPECT_EQ(r.summary.fonts[0].newName, "DejaVu Sans");
}

TEST(Rewrite, HeaderVersionAndRecordSet) {
  struct Case {
    std::uint32_t version, recordSet, expectedVersion, expectedRecordSet;
  };
  const Case cases[] = {{1, 1, 5, 1}, {2, 9, 5, 9}, {4, 9, 5, 9}, {5, 9, 5, 9}, {7, 9, 7, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const std::string header = "header version=" + std::to_string(c.version) +
                               " recordSet=" + std::to_string(c.recordSet) +
                               " recordSetParameter=5 compressed=0\n";
    const ByteVector input =
        build(header + "start\npage\npage\nfont " + kDejaVu + "\ntext \"x\"\nend\n");
    const Rewritten r = rewrite(input);
    ASSERT_TRUE(r.ok);
    ASSERT_GE(r.file.size(), 58u);
    // The 56-byte header is written plain; the zlib stream starts right after it.
    EXPECT_TRUE(std::equal(spool::kMagic.begin(), spool::kMagic.end(), r.file.begin()));
    EXPECT_EQ(spool::fieldU32(r.file, 24), c.expectedVersion);
    EXPECT_EQ(spool::fieldU32(r.file, 28), 1u);
    EXPECT_EQ(spool::fieldU32(r.file, 32), 5u);
    EXPECT_EQ(spool::fieldU32(r.file, 36), c.expectedRecordSet);
    EXPECT_EQ(spool::fieldU32(r.file, 40), 3u);
    EXPECT_EQ(spool::fieldU32(r.file, 48), 0u);
    EXPECT_EQ(spool::fieldU32(r.file, 52), 0u);
    EXPECT_EQ(r.file[56], 0x78);
    EXPECT_TRUE(parse(r.file).ok);
  }
}

TEST(Rewrite, RewritingTwiceLeavesOneMarker) {
  const ByteVector input =
      build("start\nmarker kind=2 value=7\npage\nfont " + kDejaVu + "\ntext \"abc\"\nend\n");
  const Rewritten once = rewrite(input);
  ASSERT_TRUE(once.ok);
  const Rewritten twice = rewrite(once.file);
  ASSERT_TRUE(twice.ok);
  const auto out = parse(twice.file);
  EXPECT_EQ(std::count_if(out.records.begin(), out.records.end(), isOurMarker), 1);
  EXPECT_EQ(out.withCode(spool::code::kProcessingMarker).size(), 2u);
}

TEST(Rewrite, ADocumentWithoutItsEndStillGetsACompleteStream) {
  // A short header with nothing to shrink takes this path in the plug-in.
  const ByteVector input =
      build("header version=1\nstart\npage\ntext \"abc\"\nblob id=1 size=10\n");
  const Rewritten r = rewrite(input);
  ASSERT_TRUE(r.ok);
  const auto in = parse(input);
  auto out = parse(r.file);
  ASSERT_TRUE(out.ok);
  ASSERT_EQ(out.records.size(), in.records.size() + 1);
  out.records.erase(out.records.begin() + 1);
  EXPECT_EQ(out.records, in.records);
}

TEST(Rewrite, AnyFailedWriteFailsThePass) {
  const ByteVector input =
      build("start\npage\nfont " + kDejaVu + "\ntext \"abc\"\nblob id=1 size=9000 random\nend\n");
  const Rewritten whole = rewrite(input);
  ASSERT_TRUE(whole.ok);
  for (std::size_t limit : {std::size_t{0}, std::size_t{55}, std::size_t{56}, std::size_t{57},
                            whole.file.size() / 2, whole.file.size() - 1}) {
    SCOPED_TRACE(limit);
    const Rewritten r = rewrite(input, limit);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, RewriteFailure::Write);
  }
  EXPECT_TRUE(rewrite(input, whole.file.size()).ok);
}

TEST(Rewrite, RecordsOutOfOrderFailThePass) {
  struct Case {
    const char* description;
    RewriteFailure expected;
  };
  const Case cases[] = {
      {"page\nstart\nend", RewriteFailure::NotDocumentStart},
      {"start\nstart\nend", RewriteFailure::SecondDocumentStart},
      {"start\nend\npage", RewriteFailure::AfterDocumentEnd},
      {"start\nend\nend", RewriteFailure::AfterDocumentEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const ByteVector input = build(c.description);
    ScanSummary summary;
    spool::VectorSink sink;
    RewritePass pass(summary, sink);
    EXPECT_FALSE(feedAll(pass, input));
    EXPECT_EQ(pass.failure(), c.expected);
  }
  // Nothing at all after the header: no document, and not even a header out.
  ScanSummary summary;
  spool::VectorSink sink;
  RewritePass pass(summary, sink);
  EXPECT_FALSE(feedAll(pass, build("header version=5\n")));
  EXPECT_EQ(pass.failure(), RewriteFailure::NotDocumentStart);
  EXPECT_TRUE(sink.data.empty());
}

}  // namespace
}  // namespace passes
