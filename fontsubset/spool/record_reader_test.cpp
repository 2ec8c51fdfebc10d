/*
 * Tests RecordReader by building spooled metafiles with MetaFileBuilder, feeding them in chosen
 * chunk sizes, and checking what the handlers saw and how the pass ended. Handlers reach a
 * Collector or an Assembler through passData. Every pass runs begin, then feed calls, then end.
 * end returns 0 on failure and otherwise a nonzero result that the header cases tie to the record
 * set field. The finish handler runs once for each pass whose start ran, even after a failure.
 * Plain and zlib bodies, header forms, failures at each stage, buffer growth and streamed records
 * are each exercised.
 */
#include "spool/record_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "spool/description.h"

namespace spool {
namespace {
using Buffer = std::vector<std::uint8_t>;

// One record as a handler saw it: code, a copy of its bytes after the code, and its offset in the
// record stream. Defaulted equality lets whole record lists be compared.
struct Seen {
  std::uint8_t code;
  Buffer bytes;
  std::uint64_t offset;
  bool operator==(const Seen&) const = default;
};

struct Collector {
  std::vector<Seen> records;
  // Starts as all ones, so a value written by startCollect can be told apart from one that was
  // never written.
  std::uint32_t parameter = 0xFFFFFFFF;
  int starts = 0;
  int finishes = 0;
  bool failedAtFinish = false;
  // The default 0xFF is an unknown code (see the "code 0xFF" case), so no delivered record matches
  // it.
  std::uint8_t failOn = 0xFF;  // a code whose handler refuses
};

// Copies the bytes into a Buffer so the list stays usable after the pass. Returning false for
// `failOn` makes the reader fail the pass with HandlerFailed.
bool collect(RecordReader& r, const Record& rec) {
  auto& c = r.passData<Collector>();
  c.records.push_back({rec.code(), Buffer(rec.bytes.begin(), rec.bytes.end()), rec.streamOffset});
  return rec.code() != c.failOn;
}
bool startCollect(RecordReader& r, std::uint32_t parameter) {
  auto& c = r.passData<Collector>();
  c.parameter = parameter;
  ++c.starts;
  return true;
}
// Stores failed() so tests can check that finish also runs after a failed pass.
void finishCollect(RecordReader& r) {
  auto& c = r.passData<Collector>();
  ++c.finishes;
  c.failedAtFinish = r.failed();
}

// One table with collect as the handler; kSet adds the start and finish hooks.
const RecordSetTable kTable(collect);
const RecordSet kSet{kTable.entries(), startCollect, finishCollect};

struct Pass {
  Collector seen;
  std::uint32_t result = 0;
  platform::ErrorCode lastError = 0;
  ReadError error;
  std::uint64_t inputBytes = 0;
};

// Feeds `file` in the given chunk sizes (the rest in one last chunk).
Pass read(const Buffer& file, std::vector<std::size_t> chunks = {}) {
  Pass p;
  RecordReader reader;
  EXPECT_TRUE(reader.begin(kSet, &p.seen));
  std::size_t at = 0;
  chunks.push_back(file.size());
  for (std::size_t size : chunks) {
    size = std::min(size, file.size() - at);
    if (!reader.feed(Bytes(file.data() + at, size))) break;
    at += size;
  }
  p.result = reader.end();
  p.inputBytes = reader.inputByteCount();
  p.lastError = reader.lastError();
  p.error = reader.error();
  return p;
}

Pass readInSmallPieces(const Buffer& file, std::size_t piece) {
  // Rounds up: 10 bytes in pieces of 3 gives 4 chunks, and read clamps the last one to 1 byte.
  std::vector<std::size_t> chunks((file.size() + piece - 1) / piece, piece);
  return read(file, chunks);
}

// `compressed` 1 selects a zlib body; the header cases show that 2 is read as plain.
Buffer header(std::uint32_t version, std::uint32_t compressed, std::uint32_t recordSet = 1,
              std::uint32_t parameter = 0) {
  MetaFileHeader h;
  h.version = version;
  h.compressed = compressed;
  h.recordSet = recordSet;
  h.recordSetParameter = parameter;
  auto e = encodeHeader(h);
  return Buffer(e.view().begin(), e.view().end());
}

Buffer concat(Buffer a, const Buffer& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A record stream with every catalogue code, records with and without
// variable parts, and fillers between them.
MetaFileBuilder everyCode(std::size_t bigBlob = 0) {
  MetaFileBuilder b;
  b.documentStart();
  b.marker(0, 100);
  b.pageStart();
  FontSpec font;
  font.name = "Sans";
  font.data = {1, 2, 3, 4, 5};
  b.fontFile(font);
  font.code = code::kShortFontFile;
  b.fontFile(font);
  font.code = code::kFontObjectDefinition;
  font.objectId = 7;
  font.secondPart = {9, 9};
  b.fontFile(font);
  b.textRun({"Hello", {}, false, 0});
  b.textRun({"", {0x41, 0x3042}, true, 2});
  b.filler(3);
  b.blob(1, Buffer(40, 0xAB));
  b.blob(2, Buffer(), true);
  b.textObject(3, {"obj", {}, false, 1});
  b.pointList(4, 99, 5);
  b.group(5, true, {{1, {2, 3}}, {3, {4, 5}}});
  b.replay(3);
  b.replayAt(4, {10, 20});
  b.deleteObject(1);
  for (const CatalogueEntry& e : catalogue()) {
    Buffer var(e.hasLengthField() ? 13 : 0, 0x5A);
    b.record(e.code, var, 0x11);
  }
  if (bigBlob) b.blob(6, Buffer(bigBlob, 0xC3));
  b.filler();
  b.documentEnd();
  return b;
}

Buffer plainFile(const MetaFileBuilder& b, std::uint32_t version = 5) {
  MetaFileHeader h;
  h.version = version;
  h.compressed = 0;
  return b.file(h);
}

Buffer compressedFile(const MetaFileBuilder& b) {
  MetaFileHeader h;
  h.compressed = 1;
  return b.file(h);
}

// The expected list is built independently of the reader, from the builder's raw stream.
TEST(RecordReader, ReadsEveryCodeWithItsBytesAndOffsets) {
  MetaFileBuilder b = everyCode();
  Pass p = read(plainFile(b));
  ASSERT_EQ(p.result, 1u) << describe(p.error);
  EXPECT_EQ(p.seen.starts, 1);
  EXPECT_EQ(p.seen.finishes, 1);
  EXPECT_FALSE(p.seen.failedAtFinish);

  // Walking the stream by the catalogue gives the same records.
  const Buffer& s = b.stream();
  std::vector<Seen> expected;
  std::uint64_t nonFiller = 0;
  for (std::size_t at = 0; at < s.size();) {
    // A 0x00 byte is a one-byte filler that reaches no handler.
    if (s[at] == 0) {
      ++at;
      continue;
    }
    const CatalogueEntry* e = findCatalogueEntry(s[at]);
    ASSERT_NE(e, nullptr);
    std::size_t size = e->fixedLength;
    // The length field is found `lengthAt` bytes into the fixed part, that is, after the code
    // byte.
    if (e->hasLengthField()) size += *readU32(s, at + 1 + e->lengthAt);
    expected.push_back({s[at], Buffer(s.begin() + at + 1, s.begin() + at + 1 + size), at});
    nonFiller += 1 + size;
    at += 1 + size;
  }
  EXPECT_EQ(p.seen.records, expected);
  // inputByteCount counts only record bytes: the header and fillers are left out.
  EXPECT_EQ(p.inputBytes, nonFiller);
  std::vector<std::uint8_t> codes;
  for (const Seen& r : p.seen.records) codes.push_back(r.code);
  for (const CatalogueEntry& e : catalogue()) {
    EXPECT_NE(std::find(codes.begin(), codes.end(), e.code), codes.end()) << int(e.code);
  }
}

TEST(RecordReader, ChunkSplitsAtEveryByteGiveTheSameRecords) {
  // In the compressed body a long blob spans several inflate windows.
  for (const Buffer& file : {plainFile(everyCode()), compressedFile(everyCode(9000))}) {
    const std::vector<Seen> whole = read(file).seen.records;
    ASSERT_FALSE(whole.empty());
    // Splits at every position from 0 to the end, so a chunk boundary falls inside the header,
    // every record and, for the compressed file, the zlib stream.
    for (std::size_t split = 0; split <= file.size(); ++split) {
      Pass p = read(file, {split});
      ASSERT_EQ(p.result, 1u) << "split " << split;
      ASSERT_EQ(p.seen.records, whole) << "split " << split;
    }
    for (std::size_t piece : {1, 2, 3, 7}) {
      EXPECT_EQ(readInSmallPieces(file, piece).seen.records, whole) << "pieces of " << piece;
    }
  }
}

TEST(RecordReader, CompressedBodiesAcrossWindowsReadAsPlainOnes) {
  // Records of many sizes, so that they straddle the inflate window's edges.
  MetaFileBuilder b = everyCode(20000);
  for (std::uint32_t i = 0; i < 400; ++i) {
    b.textRun({std::string(i % 37, 'x'), {}, false, i % 3});
    b.blob(100 + i, Buffer(i * 7 % 500, static_cast<std::uint8_t>(i)));
  }
  b.documentEnd();
  const Buffer plain = plainFile(b);
  const Buffer compressed = compressedFile(b);
  // The body must cover more than eight inflate windows for window edges to fall inside records.
  ASSERT_GT(b.stream().size(), 8 * RecordReader::kInflateWindowSize);
  const Pass expected = read(plain);
  ASSERT_EQ(expected.result, 1u);
  // Pieces of 1 byte, 333 bytes, 16384 bytes and the whole file.
  for (std::size_t piece :
       {std::size_t{1}, std::size_t{333}, std::size_t{16384}, compressed.size()}) {
    Pass p = readInSmallPieces(compressed, piece);
    ASSERT_EQ(p.result, 1u) << describe(p.error);
    EXPECT_EQ(p.seen.records, expected.seen.records) << "pieces of " << piece;
    EXPECT_EQ(p.inputBytes, expected.inputBytes);
  }
}

TEST(RecordReader, HeaderForms) {
  struct Case {
    const char* name;
    Buffer file;
    std::uint32_t result;
    platform::ErrorCode lastError;
    ReadFailure failure;
    int starts;
    std::uint32_t parameter;
  };
  MetaFileBuilder one;
  one.pageStart();
  const Buffer v1 = header(1, 0, 0, 77);
  const Buffer v3 = header(3, 0, 9, 78);
  Buffer badMagic = v3;
  // Flips one bit of byte 5, which the case below expects to be read as a bad magic.
  badMagic[5] ^= 0x20;
  // Record set 0 still runs start but ends with 0. Failures in the header itself stop the pass
  // before start, so starts and finishes stay 0. The short header is cut at 20 bytes and the long
  // one at 40.
  const Case cases[] = {
      {"version 1, no records", v1, 1, 0, ReadFailure::None, 1, 77},
      {"version 1 with a record", concat(v1, one.stream()), 1, 0, ReadFailure::None, 1, 77},
      {"version 3", concat(v3, one.stream()), 9, 0, ReadFailure::None, 1, 78},
      {"compressed 2 is plain", concat(header(5, 2, 4, 79), one.stream()), 4, 0, ReadFailure::None,
       1, 79},
      {"record set 0", concat(header(3, 0, 0, 80), one.stream()), 0, 0, ReadFailure::ZeroRecordSet,
       1, 80},
      {"wrong magic", badMagic, 0, 0, ReadFailure::BadMagic, 0, 0},
      {"version 0", concat(header(0, 0, 1), Buffer(20, 0)), 0, 0, ReadFailure::BadVersion, 0, 0},
      {"cut in the short header", Buffer(v1.begin(), v1.begin() + 20), 0, platform::error::BadLength,
       ReadFailure::Truncated, 0, 0},
      {"cut in the long header", Buffer(v3.begin(), v3.begin() + 40), 0, platform::error::BadLength,
       ReadFailure::Truncated, 0, 0},
      {"empty", Buffer(), 0, platform::error::BadLength, ReadFailure::Truncated, 0, 0},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{1000}}) {
      Pass p = readInSmallPieces(c.file, piece);
      EXPECT_EQ(p.result, c.result) << c.name;
      EXPECT_EQ(p.lastError, c.lastError) << c.name;
      EXPECT_EQ(p.error.kind, c.failure) << c.name;
      EXPECT_EQ(p.seen.starts, c.starts) << c.name;
      // finish runs exactly when start ran.
      EXPECT_EQ(p.seen.finishes, c.starts) << c.name;
      if (c.starts) {
        EXPECT_EQ(p.seen.parameter, c.parameter) << c.name;
      }
    }
  }
}

TEST(RecordReader, RecordStageFailures) {
  struct Case {
    const char* name;
    Buffer stream;
    platform::ErrorCode lastError;
    ReadFailure failure;
    std::uint64_t offset;
    std::size_t recordsBefore;
  };
  MetaFileBuilder p;
  p.pageStart();
  const Buffer pageRecord = p.stream();  // 17 bytes
  MetaFileBuilder blob;
  blob.blob(1, Buffer(10, 1));
  const Buffer blobRecord = blob.stream();  // 47 bytes
  Buffer overflow = blobRecord;
  // The blob's length field sits 32 bytes into the fixed part. A fixed part of 36 bytes plus
  // 0xFFFFFFF0 gives 4294967316, which exceeds 32 bits.
  writeU32(MutableBytes(overflow).subspan(1), 32, 0xFFFFFFF0u);
  // Offsets are stream offsets, so failures after the 17-byte page record report 17 with one
  // record already delivered. The blob is 1 code byte plus 36 fixed bytes plus 10 data bytes. A
  // cut at 30 falls before the length field, and a cut at 35 falls inside record bytes 33 to 36.
  const Case cases[] = {
      {"code 3", concat(pageRecord, {3, 0, 0, 0, 0}), platform::error::BadCommand, ReadFailure::UnknownCode,
       17, 1},
      {"code 0x2A", concat(pageRecord, {0x2A}), platform::error::BadCommand, ReadFailure::UnknownCode, 17, 1},
      {"code 0xFF", {0xFF}, platform::error::BadCommand, ReadFailure::UnknownCode, 0, 0},
      {"cut in a fixed part",
       concat(pageRecord, Buffer(blobRecord.begin(), blobRecord.begin() + 30)), platform::error::BadLength,
       ReadFailure::Truncated, 17, 1},
      {"cut in a length field", Buffer(blobRecord.begin(), blobRecord.begin() + 35),
       platform::error::BadLength, ReadFailure::Truncated, 0, 0},
      {"cut in a variable part", Buffer(blobRecord.begin(), blobRecord.end() - 1), platform::error::BadLength,
       ReadFailure::Truncated, 0, 0},
      {"length beyond 32 bits", concat(pageRecord, overflow), platform::error::BadLength,
       ReadFailure::LengthOverflow, 17, 1},
  };
  for (const Case& c : cases) {
    const Buffer file = concat(header(5, 0), c.stream);
    // Pieces of 1 byte and the whole file. Record-stage failures still run finish, and failed() is
    // already true when it does.
    for (std::size_t piece : {std::size_t{1}, file.size()}) {
      Pass r = readInSmallPieces(file, piece);
      EXPECT_EQ(r.result, 0u) << c.name;
      EXPECT_EQ(r.lastError, c.lastError) << c.name;
      EXPECT_EQ(r.error.kind, c.failure) << c.name;
      EXPECT_EQ(r.error.streamOffset, c.offset) << c.name;
      EXPECT_EQ(r.seen.records.size(), c.recordsBefore) << c.name;
      EXPECT_EQ(r.seen.finishes, 1) << c.name;
      EXPECT_TRUE(r.seen.failedAtFinish) << c.name;
    }
  }
}

// Two failures are checked: an unknown code 3, and a document start refused by its handler. After
// either, further feeds are refused with InvalidHandle, while error() keeps the first failure.
TEST(RecordReader, FailuresAreSticky) {
  MetaFileBuilder start;
  start.documentStart();
  for (const Buffer& bad : {Buffer{3}, start.stream()}) {
    Collector seen;
    seen.failOn = code::kDocumentStart;
    RecordReader reader;
    ASSERT_TRUE(reader.begin(kSet, &seen));
    ASSERT_TRUE(reader.feed(header(5, 0)));
    EXPECT_FALSE(reader.feed(bad));
    const ReadFailure first = reader.error().kind;
    EXPECT_FALSE(reader.feed(start.stream()));
    EXPECT_EQ(reader.lastError(), platform::error::InvalidHandle);
    EXPECT_EQ(reader.error().kind, first);
    EXPECT_EQ(reader.end(), 0u);
    EXPECT_EQ(seen.finishes, 1);
  }
}

// The refused text run is still recorded, because collect stores the record before returning
// false.
TEST(RecordReader, HandlerFailureStopsThePass) {
  MetaFileBuilder b = everyCode();
  Collector seen;
  seen.failOn = code::kTextRun;
  RecordReader reader;
  ASSERT_TRUE(reader.begin(kSet, &seen));
  EXPECT_FALSE(reader.feed(plainFile(b)));
  EXPECT_EQ(reader.end(), 0u);
  EXPECT_EQ(reader.error().kind, ReadFailure::HandlerFailed);
  EXPECT_EQ(reader.error().code, code::kTextRun);
  EXPECT_EQ(seen.records.back().code, code::kTextRun);
  EXPECT_EQ(seen.finishes, 1);
}

TEST(RecordReader, LongRecordsGrowTheBufferOnlyAsBytesArrive) {
  // A record larger than the initial buffer, fed a byte at a time: the buffer
  // ends exactly as large as the record, and the next record reuses it.
  MetaFileBuilder b;
  b.blob(1, Buffer(10000, 0x33));
  b.blob(2, Buffer(5000, 0x44));
  Pass p = readInSmallPieces(plainFile(b), 1);
  ASSERT_EQ(p.result, 1u);
  ASSERT_EQ(p.seen.records.size(), 2u);
  // 10036 is the blob's 36 fixed bytes plus its 10000 data bytes; the code byte is not part of
  // `bytes`.
  EXPECT_EQ(p.seen.records[0].bytes.size(), 10036u);
  EXPECT_EQ(p.seen.records[1].bytes.size(), 5036u);

  RecordReader reader;
  Collector seen;
  ASSERT_TRUE(reader.begin(kSet, &seen));
  const Buffer file = plainFile(b);
  for (std::uint8_t byte : file) reader.feed(Bytes(&byte, 1));
  // Fed one byte at a time, the buffer grows only to the largest record, and the 5036-byte record
  // reuses it.
  EXPECT_EQ(reader.bufferCapacity(), 10036u);

  // A record that claims 2 GiB but brings 100 bytes never costs more than
  // the bytes it brought, and fails when the input ends.
  ASSERT_TRUE(reader.begin(kSet, &seen));
  MetaFileBuilder claim;
  claim.blob(1, Buffer(100, 1));
  Buffer lying = claim.stream();
  // Rewrites the length field to claim 0x7FFFFFFF variable bytes. Each 10-byte feed is accepted,
  // because nothing is wrong until the input ends.
  writeU32(MutableBytes(lying).subspan(1), 32, 0x7FFFFFFF);
  lying = concat(header(5, 0), lying);
  for (std::size_t at = 0; at < lying.size(); at += 10) {
    EXPECT_TRUE(
        reader.feed(Bytes(lying).subspan(at, std::min<std::size_t>(10, lying.size() - at))));
  }
  // The buffer never grew to the claimed length.
  EXPECT_EQ(reader.bufferCapacity(), RecordReader::kInitialBufferSize);
  EXPECT_EQ(reader.end(), 0u);
  EXPECT_EQ(reader.lastError(), platform::error::BadLength);

  // The same in a compressed body, where long records are inflated straight
  // into the buffer: it stays within twice what arrived.
  MetaFileBuilder big;
  big.blob(1, Buffer(10000, 1));
  Buffer stream = big.stream();
  writeU32(MutableBytes(stream).subspan(1), 32, 0x7FFFFFFF);
  MetaFileBuilder wrapped;
  // raw carries the altered stream bytes into the builder unchanged.
  wrapped.raw(stream);
  const Buffer compressed = compressedFile(wrapped);
  ASSERT_TRUE(reader.begin(kSet, &seen));
  for (std::size_t at = 0; at < compressed.size(); at += 7) {
    reader.feed(Bytes(compressed).subspan(at, std::min<std::size_t>(7, compressed.size() - at)));
  }
  // Bounded by twice the bytes the stream actually holds, not by the claimed length.
  EXPECT_LE(reader.bufferCapacity(), 2 * stream.size());
  EXPECT_EQ(reader.end(), 0u);
  EXPECT_EQ(reader.error().kind, ReadFailure::Truncated);
}

TEST(RecordReader, CompressedBodyFailuresAndTrailingBytes) {
  MetaFileBuilder b = everyCode(3000);
  const Buffer good = compressedFile(b);
  const Pass expected = read(good);
  ASSERT_EQ(expected.result, 1u);

  // Bytes after the end of the zlib stream are ignored.
  Pass trailing = read(concat(good, Buffer(100, 0xEE)));
  EXPECT_EQ(trailing.result, 1u);
  EXPECT_EQ(trailing.seen.records, expected.seen.records);

  // Cutting 1 byte, 4 bytes or half the file off the compressed body is reported as
  // InflateTruncated, not as a record truncation.
  for (std::size_t cut : {std::size_t{1}, std::size_t{4}, good.size() / 2}) {
    Pass p = readInSmallPieces(Buffer(good.begin(), good.end() - cut), 100);
    EXPECT_EQ(p.result, 0u) << "cut " << cut;
    EXPECT_EQ(p.error.kind, ReadFailure::InflateTruncated) << "cut " << cut;
  }

  // A compressed header with no body at all also counts as a truncated inflate.
  Pass empty = read(header(5, 1));
  EXPECT_EQ(empty.result, 0u);
  EXPECT_EQ(empty.error.kind, ReadFailure::InflateTruncated);

  Buffer corrupt = good;
  // The byte patched here is the first byte after the header.
  corrupt[kLongHeaderSize] ^= 0xFF;  // the zlib header's check fails
  Pass p = read(corrupt);
  EXPECT_EQ(p.result, 0u);
  EXPECT_EQ(p.error.kind, ReadFailure::InflateCorrupt);
  // The body fails before any record is delivered.
  EXPECT_TRUE(p.seen.records.empty());
}

TEST(RecordReader, MisuseIsRefused) {
  RecordReader reader;
  // feed and end before begin are refused, and end returns 0.
  EXPECT_FALSE(reader.feed(header(5, 0)));
  EXPECT_EQ(reader.lastError(), platform::error::InvalidHandle);
  EXPECT_EQ(reader.end(), 0u);

  Collector seen;
  ASSERT_TRUE(reader.begin(kSet, &seen));
  ASSERT_TRUE(reader.feed(header(1, 0)));
  EXPECT_EQ(reader.end(), 1u);
  // After end, the reader refuses feeds and a second end returns 0; finish has still run only
  // once.
  EXPECT_FALSE(reader.feed(header(1, 0)));
  EXPECT_EQ(reader.end(), 0u);
  EXPECT_EQ(seen.finishes, 1);

  // A length field 8 bytes in would need bytes 8 to 11 of a 10-byte fixed part. The `{}` entry
  // closes the table.
  const RecordSetEntry badLength[] = {{6, 10, 8, nullptr}, {}};
  EXPECT_FALSE(reader.begin(RecordSet{badLength}, &seen));
  EXPECT_EQ(reader.error().kind, ReadFailure::BadRecordSet);

  // A table of the pass's own: codes missing from it are unknown to it, and
  // without its end entry a 0x00 byte is not a filler either.
  const RecordSetEntry onlyPages[] = {{4, 16, kNoLengthField, collect}};
  // The same reader is begun again after each end. Code 6 is absent from the table, and without an
  // end entry a 0x00 byte is unknown too.
  for (const Buffer& stream : {Buffer{6}, Buffer{0}}) {
    ASSERT_TRUE(reader.begin(RecordSet{onlyPages}, &seen));
    EXPECT_FALSE(reader.feed(concat(header(5, 0), stream)));
    EXPECT_EQ(reader.lastError(), platform::error::BadCommand);
    reader.end();
  }
}

}  // namespace
}  // namespace spool

namespace spool {
namespace {

// Streamed records put together again from their head and pieces, to be
// compared with the same records handed over whole.
struct Assembler {
  // `open` gathers the head's fixed bytes plus the pieces. `left` counts the variable bytes still
  // owed. `largestCapacity` records the buffer's peak size while pieces arrive.
  Collector whole;
  Buffer open;
  std::uint8_t code = 0;
  std::uint64_t offset = 0;
  std::uint64_t left = 0;
  std::size_t largestCapacity = 0;
};

// Three callbacks, for head, piece and end. The head is accepted only if it carries exactly the
// fixed part. A piece fails when it is empty or larger than what is still owed. End records the
// assembled record and succeeds only once all variable bytes have come.
const RecordStream kAssemble{
    [](RecordReader& r, const Record& head, std::uint32_t variableLength) {
      auto& a = r.passData<Assembler>();
      a.open.assign(head.bytes.begin(), head.bytes.end());
      a.code = head.code();
      a.offset = head.streamOffset;
      a.left = variableLength;
      return head.bytes.size() == head.entry->fixedLength;
    },
    [](RecordReader& r, Bytes piece) {
      auto& a = r.passData<Assembler>();
      a.open.insert(a.open.end(), piece.begin(), piece.end());
      a.largestCapacity = std::max(a.largestCapacity, r.bufferCapacity());
      if (piece.empty() || piece.size() > a.left) return false;
      a.left -= piece.size();
      return true;
    },
    [](RecordReader& r) {
      auto& a = r.passData<Assembler>();
      a.whole.records.push_back({a.code, a.open, a.offset});
      return a.left == 0;
    },
};

TEST(RecordReader, StreamedRecordsArriveInPiecesAndAreNeverHeldWhole) {
  RecordSetTable table([](RecordReader& r, const Record& rec) {
    r.passData<Assembler>().whole.records.push_back(
        {rec.code(), Buffer(rec.bytes.begin(), rec.bytes.end()), rec.streamOffset});
    return true;
  });
  // Every catalogue code is routed to the streamed callbacks.
  for (const CatalogueEntry& e : catalogue()) table.streamed(e.code, &kAssemble);
  const RecordSet set{table.entries()};
  const MetaFileBuilder b = everyCode(300000);
  for (const Buffer& file : {plainFile(b), compressedFile(b)}) {
    // The reference pass uses kSet, so matching lists show that the assembled records equal the
    // records delivered whole.
    const Pass whole = read(file);
    ASSERT_EQ(whole.result, 1u);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, file.size()}) {
      SCOPED_TRACE(chunk);
      Assembler a;
      RecordReader reader;
      ASSERT_TRUE(reader.begin(set, &a));
      for (std::size_t at = 0; at < file.size(); at += chunk) {
        ASSERT_TRUE(reader.feed(Bytes(file).subspan(at, std::min(chunk, file.size() - at))));
      }
      EXPECT_EQ(reader.end(), 1u);
      EXPECT_EQ(a.whole.records, whole.seen.records);
      EXPECT_EQ(reader.inputByteCount(), whole.inputBytes);
      // Even with a 300000-byte blob, the buffer never grows past its initial size, so the record
      // is never held whole.
      EXPECT_EQ(a.largestCapacity, RecordReader::kInitialBufferSize);
    }
  }
  // Cut inside a streamed record: the pass fails as for any record.
  const Buffer file = plainFile(b);
  Assembler a;
  RecordReader reader;
  ASSERT_TRUE(reader.begin(set, &a));
  reader.feed(Bytes(file).first(file.size() - 100));
  EXPECT_EQ(reader.end(), 0u);
  EXPECT_EQ(reader.error().kind, ReadFailure::Truncated);
}

TEST(RecordReader, ARecordHeldWholeBeyondTheLimitFailsThePass) {
  MetaFileBuilder b;
  b.documentStart();
  b.blob(1, Buffer(5000, 1));
  b.documentEnd();
  // The blob's bytes after the code are 36 + 5000 = 5036. A limit of 5035 fails the pass with
  // TooLarge, while 5036 passes, so a record exactly at the limit is allowed.
  for (std::uint64_t limit : {std::uint64_t{5035}, std::uint64_t{5036}}) {
    RecordSet set = kSet;
    set.maxWholeRecord = limit;
    Collector seen;
    RecordReader reader;
    ASSERT_TRUE(reader.begin(set, &seen));
    reader.feed(plainFile(b));
    EXPECT_EQ(reader.end() != 0, limit == 5036) << limit;
    if (limit == 5035) {
      EXPECT_EQ(reader.error().kind, ReadFailure::TooLarge);
    }
  }
}

}  // namespace
}  // namespace spool
