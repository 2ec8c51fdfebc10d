/*
 * Runs one pass over a printer meta file. begin checks the record set table and builds a 256-slot
 * index by code. feed gathers the header, then sends body bytes either straight to records or
 * through zlib into a 4096-byte window that records consumes when full. end flushes zlib, reports
 * truncation, calls finish and frees the buffers. records works on open_: with no record open it
 * reads a code byte, a record wholly inside the current run is delivered where it lies, and any
 * other record gathers in a buffer that grows with what arrives, first its fixed part, then, once
 * the length is read, all of it. Streamed entries send their variable part through startStream and
 * streamPiece instead. Every failure goes through fail, which keeps only the first error and
 * leaves the reader in Failed.
 */
#include "spool/record_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace spool {

// Copies each catalogue entry with the fallback handler, then writes an empty code-0 entry after
// the last one as the end marker, so the 41 slots hold at most 40 catalogue codes.
RecordSetTable::RecordSetTable(RecordHandler fallback) {
  std::size_t i = 0;
  for (const CatalogueEntry& e : catalogue()) {
    entries_[i++] = RecordSetEntry{e.code, e.fixedLength, e.lengthAt, fallback};
  }
  entries_[i] = RecordSetEntry{};
}

RecordSetTable& RecordSetTable::streamed(std::uint8_t code, const RecordStream* stream) {
  // Only entries with a length field can stream, matching begin's check. Code 0 is refused, so the
  // filler and the unused slots after it stay unstreamed.
  if (code == 0) return *this;
  for (RecordSetEntry& e : entries_) {
    if (e.code == code && e.lengthAt != kNoLengthField) e.stream = stream;
  }
  return *this;
}

RecordSetTable& RecordSetTable::on(std::uint8_t code, RecordHandler handler) {
  // Code 0 is refused: the filler and every unused slot have code 0, and begin rejects a filler
  // that has a handler.
  if (code == 0) return *this;
  for (RecordSetEntry& e : entries_) {
    if (e.code == code) e.handler = handler;
  }
  return *this;
}

std::string describe(const ReadError& error) {
  auto at = [&](const char* what) {
    return std::string(what) + " at record stream offset " + std::to_string(error.streamOffset);
  };
  auto codeText = [&] {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", error.code);
    return std::string(hex);
  };
  switch (error.kind) {
    case ReadFailure::None:
      return "no error";
    case ReadFailure::NotStarted:
      return "no pass in progress";
    case ReadFailure::BadRecordSet:
      return "inconsistent record set table";
    case ReadFailure::BadVersion:
      return "header version 0 is neither the short nor the long form";
    case ReadFailure::BadMagic:
      return "not a printer meta file (wrong magic)";
    case ReadFailure::UnknownCode:
      return at(("unknown record code " + codeText()).c_str());
    case ReadFailure::OutOfMemory:
      return at(("no memory for record " + codeText()).c_str());
    case ReadFailure::TooLarge:
      return at(("record " + codeText() + " is larger than this pass takes whole").c_str());
    case ReadFailure::LengthOverflow:
      return at(("record " + codeText() + " claims a length beyond 32 bits").c_str());
    case ReadFailure::Truncated:
      // Header truncation is reported with no record code, so code 0 here means the header ran
      // out.
      if (error.code == 0) return "file ends inside the header";
      return at(("file ends inside record " + codeText()).c_str());
    case ReadFailure::InflateCorrupt:
      return "compressed body is corrupt near file offset " + std::to_string(error.fileOffset);
    case ReadFailure::InflateTruncated:
      return "compressed body ends before its zlib stream does";
    case ReadFailure::StartFailed:
      return "the pass refused to start";
    case ReadFailure::HandlerFailed:
      return at(("handler failed on record " + codeText()).c_str());
    case ReadFailure::ZeroRecordSet:
      return "header names record set 0";
  }
  return "unknown failure";
}

// The inflate side of a compressed body: zlib's stream and the output window
// whose bytes go to the record stage when it is full.
class RecordReader::Inflater {
 public:
  Inflater() = default;
  ~Inflater() {
    if (live_) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // live_ is set only when inflateInit succeeded, so the destructor ends only a stream zlib set
  // up; end() clears it so the stream is never ended twice.
  bool init() {
    live_ = inflateInit(&z_) == Z_OK;
    reset();
    return live_;
  }
  // Points zlib's output back at the start of the window; used() then counts the bytes produced
  // since.
  void reset() {
    z_.next_out = window_.data();
    z_.avail_out = static_cast<uInt>(window_.size());
  }
  std::size_t used() const { return window_.size() - z_.avail_out; }
  bool end() {
    bool ok = inflateEnd(&z_) == Z_OK;
    live_ = false;
    return ok;
  }

  z_stream z_{};
  bool live_ = false;
  // Set once inflate returned Z_STREAM_END; input after that is only counted.
  bool ended_ = false;
  std::array<std::uint8_t, kInflateWindowSize> window_{};
};

RecordReader::RecordReader() = default;
RecordReader::~RecordReader() = default;

void RecordReader::release() {
  // Runs at begin and at end; capacity_ returns to 0, so bufferCapacity shows nothing held between
  // passes.
  inflater_.reset();
  buffer_.reset();
  capacity_ = 0;
}

bool RecordReader::fail(ReadFailure kind, platform::ErrorCode code, std::uint64_t streamOffset,
                        std::uint8_t recordCode) {
  // Only the first failure is kept: once Failed, later calls change neither error_ nor lastError_.
  // A zero code leaves lastError_ as it is, so a handler's setLastError survives its own failure.
  // The result is always false, so callers can return it directly.
  if (stage_ == Stage::Failed) return false;
  stage_ = Stage::Failed;
  if (code != 0) lastError_ = code;
  error_ = ReadError{kind, recordCode, streamOffset, fileOffset_};
  return false;
}

bool RecordReader::begin(const RecordSet& set, void* passData) {
  release();
  set_ = set;
  passData_ = passData;
  index_.fill(nullptr);
  started_ = false;
  finished_ = false;
  headerGathered_ = 0;
  header_ = MetaFileHeader{};
  open_ = nullptr;
  inVariablePart_ = false;
  streaming_ = false;
  streamLeft_ = streamSize_ = 0;
  expected_ = gathered_ = 0;
  openOffset_ = streamOffset_ = inputBytes_ = fileOffset_ = 0;
  lastError_ = 0;
  error_ = ReadError{};
  // The stage is set before the table is checked because fail ignores a reader already in Failed;
  // a failed stage left over from the last pass would otherwise swallow this pass's BadRecordSet.
  stage_ = Stage::Header;

  // A table without its end entry simply has no filler: 0x00 is then unknown.
  for (const RecordSetEntry& e : set.entries) {
    // A 4-byte length field must lie inside the fixed part: fixed length 8 allows lengthAt 0
    // through 4. A streamed entry needs a length field and all three callbacks, and the filler
    // must have no fixed part and no handler.
    bool lengthOk = e.lengthAt == kNoLengthField ||
                    (e.lengthAt >= 0 && e.lengthAt + 4 <= static_cast<int>(e.fixedLength));
    bool streamOk =
        e.stream == nullptr || (e.lengthAt != kNoLengthField && e.stream->head != nullptr &&
                                e.stream->piece != nullptr && e.stream->end != nullptr);
    if (!lengthOk || !streamOk || (e.code == 0 && (e.fixedLength != 0 || e.handler != nullptr))) {
      return fail(ReadFailure::BadRecordSet, platform::error::InvalidParameter, 0, e.code);
    }
    // The first entry for a code wins and later duplicates are ignored; nothing after the code-0
    // entry is read.
    if (index_[e.code] == nullptr) index_[e.code] = &e;
    if (e.code == 0) break;
  }

  // nothrow, so a failed allocation becomes an OutOfMemory failure instead of an exception.
  buffer_.reset(new (std::nothrow) std::uint8_t[kInitialBufferSize]);
  if (!buffer_) return fail(ReadFailure::OutOfMemory, platform::error::NotEnoughMemory, 0);
  capacity_ = kInitialBufferSize;
  return true;
}

bool RecordReader::feed(Bytes chunk) {
  // Refused before begin, after end or after a failure. NotStarted is recorded only when no
  // failure is kept, so the first error stays, while lastError_ becomes InvalidHandle in every
  // refused case.
  if (finished_ || (stage_ != Stage::Header && stage_ != Stage::Records)) {
    if (stage_ != Stage::Failed) {
      error_ = ReadError{ReadFailure::NotStarted, 0, streamOffset_, fileOffset_};
    }
    lastError_ = platform::error::InvalidHandle;
    return false;
  }
  const std::uint8_t* p = chunk.data();
  std::size_t n = chunk.size();
  // headerBytes advances p and n past the bytes it takes, so the rest of the same chunk starts the
  // body; n is 0 when the chunk ended inside the header or exactly at its end.
  if (stage_ == Stage::Header && !headerBytes(p, n)) return false;
  if (n == 0) return true;
  return body(p, n);
}

bool RecordReader::headerBytes(const std::uint8_t*& p, std::size_t& n) {
  while (n > 0 && stage_ == Stage::Header) {
    // The header is gathered in two steps: the short header first, then, only for a long header,
    // the rest up to the long size. A chunk that ends short of either step breaks out, and the
    // next feed resumes at headerGathered_.
    std::size_t need =
        (headerGathered_ < kShortHeaderSize ? kShortHeaderSize : kLongHeaderSize) - headerGathered_;
    std::size_t take = std::min(need, n);
    std::memcpy(headerBuf_.data() + headerGathered_, p, take);
    headerGathered_ += take;
    fileOffset_ += take;
    p += take;
    n -= take;
    if (take < need) break;

    Bytes got(headerBuf_.data(), headerGathered_);
    if (headerGathered_ == kShortHeaderSize) {
      auto start = parseHeaderStart(got);
      if (!start) return fail(ReadFailure::BadMagic, 0, 0);
      header_ = *start;
      if (!header_.isKnownVersion()) return fail(ReadFailure::BadVersion, 0, 0);
      // A long header loops back to gather its remaining bytes before start is called.
      if (header_.isLong()) continue;
    } else {
      header_ = *parseHeader(got);
    }

    // Set before start runs, so end calls finish even when start refuses.
    started_ = true;
    if (set_.start != nullptr && !set_.start(*this, header_.recordSetParameter)) {
      return fail(ReadFailure::StartFailed, 0, 0);
    }
    // The inflater exists only for a compressed body, and body() tests for it to choose its path.
    if (header_.isCompressed()) {
      inflater_ = std::make_unique<Inflater>();
      if (!inflater_->init())
        return fail(ReadFailure::OutOfMemory, platform::error::NotEnoughMemory, 0);
    }
    stage_ = Stage::Records;
  }
  return true;
}

bool RecordReader::body(const std::uint8_t* p, std::size_t n) {
  if (inflater_) return inflateChunk(p, n);
  // fileOffset_ counts the whole chunk before its records are read, so a failure inside it reports
  // the offset of the chunk's end.
  fileOffset_ += n;
  return records(p, n);
}

bool RecordReader::inflateChunk(const std::uint8_t* p, std::size_t n) {
  Inflater& inf = *inflater_;
  // After the zlib stream has ended, further input is only counted.
  if (inf.ended_) {
    fileOffset_ += n;
    return true;
  }
  z_stream& z = inf.z_;
  // zlib counts input in uInt; a chunk beyond that is taken in pieces.
  while (n > 0 && !inf.ended_) {
    std::size_t piece = std::min<std::size_t>(n, std::numeric_limits<uInt>::max());
    z.next_in = const_cast<Bytef*>(p);
    z.avail_in = static_cast<uInt>(piece);
    for (;;) {
      // The bulk of a long record (a font, an image) is inflated straight
      // into the record buffer: no copy out of the window, and zlib works on
      // larger stretches. The buffer still grows only with what arrived.
      std::size_t direct = 0;
      // Direct mode needs a record held whole in its variable part, an empty window (so no earlier
      // inflated bytes still wait ahead of these) and at least a window's worth left. Example:
      // expected 100000, gathered 20 and capacity 4096 leave 4076 spare, so the buffer grows to
      // 8192 and direct is min(99980, 8172) = 8172.
      if (open_ != nullptr && inVariablePart_ && !streaming_ && inf.used() == 0 &&
          expected_ - gathered_ >= kInflateWindowSize) {
        if (capacity_ - gathered_ < kInflateWindowSize &&
            !ensureCapacity(gathered_ + kInflateWindowSize)) {
          return fail(ReadFailure::OutOfMemory, platform::error::NotEnoughMemory, openOffset_,
                      open_->code);
        }
        direct = std::min({expected_ - gathered_, capacity_ - gathered_,
                           std::size_t{std::numeric_limits<uInt>::max()}});
        z.next_out = buffer_.get() + gathered_;
        z.avail_out = static_cast<uInt>(direct);
      }
      int rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        inf.ended_ = true;
      } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_in == 0)) {
        // Z_BUF_ERROR with input left cannot happen; without input it only
        // means "nothing more until the next chunk".
        if (direct != 0) inf.reset();
        // Only the input zlib consumed before the error is counted.
        fileOffset_ += piece - z.avail_in;
        return fail(ReadFailure::InflateCorrupt, 0, streamOffset_);
      }
      if (direct != 0) {
        const bool full = z.avail_out == 0;
        const std::size_t produced = direct - z.avail_out;
        inf.reset();
        gathered_ += produced;
        streamOffset_ += produced;
        // A record completed here is delivered from the buffer; open_ is cleared first, so the
        // next inflated byte starts a new record.
        if (gathered_ == expected_) {
          const RecordSetEntry* e = open_;
          open_ = nullptr;
          if (!deliver(e, Bytes(buffer_.get(), expected_), openOffset_)) return false;
        }
        // A filled output may mean zlib still holds more, so the loop goes on even with no input
        // left. It stops when the stream has ended, or when the input is used up and output space
        // was left over.
        if (inf.ended_ || (z.avail_in == 0 && !full)) break;
        continue;
      }
      if (z.avail_out == 0) {
        // The whole window goes to records at once; its bytes stay in place because reset only
        // moves zlib's output pointer.
        std::uint8_t* w = inf.window_.data();
        inf.reset();
        if (!records(w, kInflateWindowSize)) return false;
        if (!inf.ended_) continue;  // drain what zlib still holds
      }
      if (inf.ended_ || z.avail_in == 0) break;
    }
    p += piece;
    n -= piece;
    fileOffset_ += piece;
  }
  // n is nonzero here only when the stream ended inside the chunk.
  fileOffset_ += n;  // bytes after the end of the stream are ignored
  return true;
}

// Called from end to flush what zlib holds, using Z_FINISH with no input. Z_BUF_ERROR with window
// space left means zlib wants input that will never come, so the body counts as truncated.
bool RecordReader::finishInflate() {
  Inflater& inf = *inflater_;
  z_stream& z = inf.z_;
  z.next_in = nullptr;
  z.avail_in = 0;
  while (!inf.ended_) {
    int rc = inflate(&z, Z_FINISH);
    if (rc == Z_STREAM_END) {
      inf.ended_ = true;
    } else if (rc == Z_BUF_ERROR && z.avail_out != 0) {
      return fail(ReadFailure::InflateTruncated, 0, streamOffset_);
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return fail(ReadFailure::InflateCorrupt, 0, streamOffset_);
    }
    // Z_BUF_ERROR with a full window only means the window was too small.
    std::size_t used = inf.used();
    inf.reset();
    if (used > 0 && !records(inf.window_.data(), used)) return false;
  }
  // When inflateChunk already saw the stream end, the loop does not run, and the window may still
  // hold bytes never passed on; they go to records here.
  std::size_t used = inf.used();
  inf.reset();
  if (used > 0 && !records(inf.window_.data(), used)) return false;
  // A failing inflateEnd counts as a corrupt body.
  if (!inf.end()) return fail(ReadFailure::InflateCorrupt, 0, streamOffset_);
  return true;
}

bool RecordReader::ensureCapacity(std::size_t needed) {
  if (needed <= capacity_) return true;
  // Grow with the bytes that actually arrived, never to a length a record
  // merely claims: a lying length then costs at most twice the input.
  std::size_t grown = capacity_ > expected_ / 2 ? expected_ : capacity_ * 2;
  // Example: capacity 4096 with a record of 100000 grows to 8192; with a record of 6000, 4096
  // already exceeds half of it, so the buffer goes straight to 6000. needed wins whenever it is
  // larger.
  std::size_t size = std::max(needed, std::min(grown, expected_));
  std::unique_ptr<std::uint8_t[]> bigger(new (std::nothrow) std::uint8_t[size]);
  if (!bigger) return false;
  std::memcpy(bigger.get(), buffer_.get(), gathered_);
  buffer_ = std::move(bigger);
  capacity_ = size;
  return true;
}

bool RecordReader::stopped(std::uint8_t code, std::uint64_t offset) {
  return fail(ReadFailure::HandlerFailed, 0, offset, code);
}

// Hands the fixed part to the stream; a record whose variable part lies
// wholly in `fixedPart`'s run is finished by the caller through streamPiece.
bool RecordReader::startStream(const RecordSetEntry* entry, Bytes fixedPart, std::uint64_t size,
                               std::uint64_t offset) {
  // Example: fixed length 16 and a length field of 100 give size 116 and streamLeft_ 100.
  // fixedPart points into the caller's chunk or into buffer_. The closing streamPiece with no
  // bytes ends a record whose variable part is empty, so head is followed directly by end.
  open_ = entry;
  openOffset_ = offset;
  streaming_ = true;
  streamSize_ = size;
  streamLeft_ = size - entry->fixedLength;
  Record head{entry, fixedPart, offset};
  if (!entry->stream->head(*this, head, static_cast<std::uint32_t>(streamLeft_))) {
    open_ = nullptr;
    streaming_ = false;
    return stopped(entry->code, offset);
  }
  return streamPiece({});
}

// Passes on as much of `piece` as the open record still has, which the
// caller has made sure is all of it, and ends the record when it is complete.
bool RecordReader::streamPiece(Bytes piece) {
  // Callers pass at most streamLeft_ bytes. inputBytes_ grows before end runs, so end sees this
  // record already counted.
  const RecordSetEntry* e = open_;
  if (!piece.empty()) {
    streamLeft_ -= piece.size();
    if (!e->stream->piece(*this, piece)) return stopped(e->code, openOffset_);
  }
  if (streamLeft_ != 0) return true;
  open_ = nullptr;
  streaming_ = false;
  inputBytes_ += 1 + streamSize_;
  if (!e->stream->end(*this)) return stopped(e->code, openOffset_);
  return true;
}

bool RecordReader::deliver(const RecordSetEntry* entry, Bytes bytes, std::uint64_t offset) {
  // Counted even with no handler, and before the handler runs, so inputByteCount includes the
  // record being handled. The bytes point into the caller's chunk or into buffer_, which the next
  // record may overwrite.
  inputBytes_ += 1 + bytes.size();
  if (entry->handler == nullptr) return true;
  Record record{entry, bytes, offset};
  if (!entry->handler(*this, record)) {
    return fail(ReadFailure::HandlerFailed, 0, offset, entry->code);
  }
  return true;
}

bool RecordReader::records(const std::uint8_t* p, std::size_t n) {
  // A record's fixed length plus its declared variable length must fit in 32 bits; the sums below
  // are taken in 64 bits to test this.
  constexpr std::uint64_t kMaxRecord = std::numeric_limits<std::uint32_t>::max();
  while (n > 0) {
    if (open_ != nullptr && streaming_) {
      // Streamed variable bytes go out as they arrive, at most streamLeft_ at a time, so the next
      // record's code byte is never passed on as part of this one.
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(streamLeft_, n));
      const Bytes piece(p, take);
      p += take;
      n -= take;
      streamOffset_ += take;
      if (!streamPiece(piece)) return false;
      continue;
    }
    if (open_ == nullptr) {
      const std::uint8_t code = *p;
      const RecordSetEntry* e = index_[code];
      // The code byte is taken before anything else; an unknown code fails at its own offset.
      if (e == nullptr)
        return fail(ReadFailure::UnknownCode, platform::error::BadCommand, streamOffset_, code);
      const std::uint64_t at = streamOffset_;
      ++p;
      --n;
      ++streamOffset_;
      // Fillers are consumed but not counted in inputBytes_.
      if (e->code == 0) continue;  // filler
      // begin's check leaves a zero fixed length without a length field, so the code byte alone is
      // the record, and it is delivered with no bytes.
      if (e->fixedLength == 0) {
        if (!deliver(e, Bytes(), at)) return false;
        continue;
      }
      // A record wholly inside this run is handed over where it lies.
      if (n >= e->fixedLength) {
        std::uint64_t size = e->fixedLength;
        if (e->lengthAt != kNoLengthField) {
          // Example: fixed length 8 with the length at offset 4 holding 20 gives size 28; if 28
          // bytes remain after the code byte, the record is delivered in place with no copy.
          size += fieldU32(Bytes(p, e->fixedLength), static_cast<std::size_t>(e->lengthAt));
          if (size > kMaxRecord) {
            return fail(ReadFailure::LengthOverflow, platform::error::BadLength, at, code);
          }
        }
        if (e->stream != nullptr) {
          // The fixed part is here: the variable part follows in pieces.
          const Bytes fixed(p, e->fixedLength);
          p += e->fixedLength;
          n -= e->fixedLength;
          streamOffset_ += e->fixedLength;
          if (!startStream(e, fixed, size, at)) return false;
          continue;
        }
        // The limit is checked before any buffering, so an oversized record fails even when all of
        // it is in this run.
        if (size > set_.maxWholeRecord) {
          return fail(ReadFailure::TooLarge, platform::error::NotEnoughMemory, at, code);
        }
        if (n >= size) {
          p += size;
          n -= static_cast<std::size_t>(size);
          streamOffset_ += size;
          if (!deliver(e, Bytes(p - size, static_cast<std::size_t>(size)), at)) return false;
          continue;
        }
      }
      // Otherwise the record is gathered: its fixed part is still unread at p, and the next turn
      // of the loop copies it through the branch below.
      open_ = e;
      openOffset_ = at;
      inVariablePart_ = false;
      expected_ = e->fixedLength;
      gathered_ = 0;
      continue;
    }

    // Only the missing bytes are copied, and capacity grows only to what has arrived.
    std::size_t take = std::min(expected_ - gathered_, n);
    if (!ensureCapacity(gathered_ + take)) {
      return fail(ReadFailure::OutOfMemory, platform::error::NotEnoughMemory, openOffset_,
                  open_->code);
    }
    std::memcpy(buffer_.get() + gathered_, p, take);
    gathered_ += take;
    p += take;
    n -= take;
    streamOffset_ += take;
    if (gathered_ < expected_) continue;

    // Once the fixed part is complete, the length field sets expected_ to the whole record, and
    // inVariablePart_ makes the next completion deliver instead of reading the length again. A
    // variable length of 0 falls through and is delivered at once.
    if (!inVariablePart_ && open_->lengthAt != kNoLengthField) {
      std::uint64_t size =
          std::uint64_t{open_->fixedLength} +
          fieldU32(Bytes(buffer_.get(), gathered_), static_cast<std::size_t>(open_->lengthAt));
      if (size > kMaxRecord) {
        return fail(ReadFailure::LengthOverflow, platform::error::BadLength, openOffset_,
                    open_->code);
      }
      if (open_->stream != nullptr) {
        const RecordSetEntry* e = open_;
        // Streaming starts from the buffered fixed part; the variable bytes then bypass the
        // buffer.
        if (!startStream(e, Bytes(buffer_.get(), gathered_), size, openOffset_)) return false;
        continue;
      }
      if (size > set_.maxWholeRecord) {
        return fail(ReadFailure::TooLarge, platform::error::NotEnoughMemory, openOffset_,
                    open_->code);
      }
      inVariablePart_ = true;
      if (size > expected_) {
        expected_ = static_cast<std::size_t>(size);
        continue;
      }
    }
    const RecordSetEntry* e = open_;
    // open_ is cleared before the handler runs, so the reader is between records while it does.
    open_ = nullptr;
    if (!deliver(e, Bytes(buffer_.get(), expected_), openOffset_)) return false;
  }
  return true;
}

std::uint32_t RecordReader::end() {
  // Refused when no pass is open or end already ran; an error already kept is left alone.
  if (stage_ == Stage::Idle || finished_) {
    if (stage_ != Stage::Failed) {
      error_ = ReadError{ReadFailure::NotStarted, 0, streamOffset_, fileOffset_};
    }
    lastError_ = platform::error::InvalidHandle;
    return 0;
  }
  finished_ = true;
  // Only a pass still reading records flushes zlib, and the flush can itself fail the pass.
  if (stage_ == Stage::Records && inflater_) finishInflate();
  // Input that stopped inside the header, or inside an open record, streamed or not, is reported
  // as truncated.
  if (stage_ == Stage::Header) {
    fail(ReadFailure::Truncated, platform::error::BadLength, 0);
  } else if (stage_ == Stage::Records && open_ != nullptr) {
    fail(ReadFailure::Truncated, platform::error::BadLength, openOffset_, open_->code);
  }
  // finish runs whenever start was called, whether the pass failed or not, and before the buffers
  // are freed.
  if (started_ && set_.finish != nullptr) set_.finish(*this);
  release();
  if (stage_ == Stage::Failed) return 0;
  // A record set of 0 fails only after finish has run, so finish saw failed() false for such a
  // file.
  if (header_.recordSet == 0) return fail(ReadFailure::ZeroRecordSet, 0, 0), 0;
  stage_ = Stage::Ended;
  return header_.recordSet;
}

}  // namespace spool
