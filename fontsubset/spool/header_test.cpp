/*
 * Checks three things: a header encodes and parses back in both forms, parseHeader refuses inputs
 * that are no header, and refreshStatistics changes only the version field and bytes 40..47.
 */
#include "spool/header.h"

#include <gtest/gtest.h>

#include <vector>

namespace spool {
namespace {

using Buffer = std::vector<std::uint8_t>;

Buffer encoded(const MetaFileHeader& h) {
  const EncodedHeader e = encodeHeader(h);
  return Buffer(e.view().begin(), e.view().end());
}

TEST(Header, EncodesAndParsesBothForms) {
  MetaFileHeader h;
  h.version = 7;
  h.compressed = 1;
  h.recordSetParameter = 0x11223344;
  h.recordSet = 9;
  h.setStatistics({12, 40, 50, 60, 70});
  const Buffer bytes = encoded(h);
  ASSERT_EQ(bytes.size(), kLongHeaderSize);
  EXPECT_EQ(fieldU32(bytes, 24), 7u);
  EXPECT_EQ(fieldU32(bytes, 40), 12u);
  EXPECT_EQ(bytes[44], 40);
  EXPECT_EQ(bytes[47], 70);
  auto parsed = parseHeader(bytes);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->recordSet, 9u);
  EXPECT_EQ(parsed->recordSetParameter, 0x11223344u);
  EXPECT_TRUE(parsed->promisesStatistics());
  EXPECT_EQ(parsed->statistics().textObjectRatio, 60);

  // The same header at version 1 encodes only the first 36 bytes, so the record set of 9 and the
  // statistics are dropped.
  h.version = 1;
  const Buffer shortForm = encoded(h);
  ASSERT_EQ(shortForm.size(), kShortHeaderSize);
  parsed = parseHeader(shortForm);
  ASSERT_TRUE(parsed);
  // The record set reads back as 1 from the short form, not the 9 that was set.
  EXPECT_EQ(parsed->recordSet, 1u);
  EXPECT_FALSE(parsed->promisesStatistics());
}

TEST(Header, RefusesWhatIsNoHeader) {
  MetaFileHeader h;
  h.version = 4;
  const Buffer good = encoded(h);
  Buffer otherMagic = good;
  otherMagic[23] = '_';
  h.version = 0;
  const Buffer versionZero = encoded(h);
  // The inputs here are one byte short of a long header, the magic's last byte changed, version 0,
  // and one byte short of a short header.
  for (const Buffer& bad : {Buffer(good.begin(), good.end() - 1), otherMagic, versionZero,
                            Buffer(good.begin(), good.begin() + 35)}) {
    EXPECT_FALSE(parseHeader(bad));
  }
  // Version 4 is long but below kStatisticsVersion, so it parses without promising statistics.
  EXPECT_FALSE(parseHeader(good)->promisesStatistics());
}

TEST(Header, RefreshingStatisticsTouchesOnlyTheVersionAndTheirBytes) {
  struct Case {
    std::uint32_t version, expected;
  };
  // Versions 2 and 4 are expected to be raised to 5, while 5 and 9 are expected to stay as they
  // are.
  for (const Case c : {Case{2, 5}, Case{4, 5}, Case{5, 5}, Case{9, 9}}) {
    SCOPED_TRACE(c.version);
    MetaFileHeader h;
    h.version = c.version;
    h.recordSet = 3;
    Buffer bytes = encoded(h);
    // Marks the reserved tail so the comparison proves refreshStatistics leaves it alone.
    for (std::size_t i = 48; i < kLongHeaderSize; ++i) bytes[i] = 0xEE;  // reserved, kept
    Buffer expected = bytes;
    ASSERT_TRUE(refreshStatistics(bytes, {8, 1, 2, 3, 4}));
    writeU32(expected, 24, c.expected);
    writeU32(expected, 40, 8);
    expected[44] = 1;
    expected[45] = 2;
    expected[46] = 3;
    expected[47] = 4;
    EXPECT_EQ(bytes, expected);
  }
  // A short header has no room for them: the bytes after it are records.
  MetaFileHeader h;
  h.version = 1;
  Buffer bytes = encoded(h);
  // The padding stands for the records that follow a short header; refreshStatistics must refuse
  // and leave all 56 bytes unchanged.
  bytes.resize(kLongHeaderSize, 0xAB);
  const Buffer before = bytes;
  EXPECT_FALSE(refreshStatistics(bytes, {8, 1, 2, 3, 4}));
  EXPECT_EQ(bytes, before);
}

}  // namespace
}  // namespace spool
