// The streaming record reader that every pass over a printer meta file shares.
// Input arrives in chunks split at any byte; the reader gathers the header,
// inflates a compressed body on the fly and hands each complete record to the
// handler its record set names for the record's code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/errors.h"
#include "spool/catalogue.h"
#include "spool/header.h"
#include "spool/le_bytes.h"

namespace spool {

class RecordReader;
struct Record;

// A handler returns false to stop the pass.
using RecordHandler = bool (*)(RecordReader& reader, const Record& record);
// Called once the header is complete; false stops the pass.
using StartOperation = bool (*)(RecordReader& reader, std::uint32_t recordSetParameter);
// Called by end() whenever start was called, whether the pass succeeded or not
// (reader.failed() tells), so a pass can release what start made.
using FinishOperation = void (*)(RecordReader& reader);

// A record of a code whose entry has a stream is handed over as it arrives
// instead of whole: its fixed part first (record.bytes holds only that), then
// its variable part in consecutive pieces of any size (none when it is
// empty), then its end. The reader then holds no more of it than the fixed
// part, whatever its length; a pass that only counts or copies a record
// needs no more. Any call returning false stops the pass.
struct RecordStream {
  bool (*head)(RecordReader& reader, const Record& fixedPart,
               std::uint32_t variableLength) = nullptr;
  bool (*piece)(RecordReader& reader, Bytes piece) = nullptr;
  bool (*end)(RecordReader& reader) = nullptr;
};

struct RecordSetEntry {
  std::uint8_t code = 0;
  std::uint8_t fixedLength = 0;
  std::int16_t lengthAt = kNoLengthField;
  RecordHandler handler = nullptr;
  const RecordStream* stream = nullptr;  // set: the handler is not used
};

struct RecordSet {
  // Read up to and including the entry with code 0, which stands for the
  // one-byte filler (fixed length 0, no handler). A code missing here is an
  // unknown code for this pass. The table must outlive the pass.
  std::span<const RecordSetEntry> entries;
  StartOperation start = nullptr;
  FinishOperation finish = nullptr;
  // A record handed over whole is held whole: one longer than this fails the
  // pass instead (streamed records are not held and not limited).
  std::uint64_t maxWholeRecord = ~std::uint64_t{0};
};

// The whole catalogue as record set entries with one fallback handler; a pass
// points the codes it cares about at handlers of its own.
class RecordSetTable {
 public:
  explicit RecordSetTable(RecordHandler fallback = nullptr);
  // Unknown codes are ignored: the table only ever holds catalogue codes.
  RecordSetTable& on(std::uint8_t code, RecordHandler handler);
  // Records of `code` are handed over through `stream` (which must outlive
  // the table's passes), whatever their length.
  RecordSetTable& streamed(std::uint8_t code, const RecordStream* stream);
  std::span<const RecordSetEntry> entries() const { return entries_; }

 private:
  std::array<RecordSetEntry, 41> entries_{};
};

struct Record {
  const RecordSetEntry* entry = nullptr;
  Bytes bytes;                     // the fixed part, then the variable part; no code byte
  std::uint64_t streamOffset = 0;  // of the code byte, in the record stream

  std::uint8_t code() const { return entry->code; }
  std::uint32_t size() const { return static_cast<std::uint32_t>(bytes.size()); }
  Bytes fixedPart() const { return bytes.first(entry->fixedLength); }
  Bytes variablePart() const { return bytes.subspan(entry->fixedLength); }
};

enum class ReadFailure {
  None,
  NotStarted,    // feed or end without begin, or after end
  BadRecordSet,  // begin was given an inconsistent table
  BadMagic,
  BadVersion,  // version 0: neither the short nor the long header
  UnknownCode,
  OutOfMemory,
  TooLarge,        // a record held whole beyond the record set's limit
  LengthOverflow,  // fixed + variable length does not fit in 32 bits
  Truncated,       // input ended inside the header or a record
  InflateCorrupt,
  InflateTruncated,  // the body ended before its zlib stream did
  StartFailed,
  HandlerFailed,
  ZeroRecordSet,
};

struct ReadError {
  ReadFailure kind = ReadFailure::None;
  std::uint8_t code = 0;           // the record's code where one is involved
  std::uint64_t streamOffset = 0;  // record stream offset of the record or the failing byte
  std::uint64_t fileOffset = 0;    // bytes of the file consumed when it was found
};

// One line in plain words, without the file name.
std::string describe(const ReadError& error);

class RecordReader {
 public:
  static constexpr std::size_t kInitialBufferSize = 4096;
  static constexpr std::size_t kInflateWindowSize = 4096;

  RecordReader();
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // Starts a pass; any pass in progress is dropped without its finish call.
  bool begin(const RecordSet& set, void* passData = nullptr);
  // Any length, any split. False once the pass has failed.
  bool feed(Bytes chunk);
  // Ends the pass: the header's recordSet, or 0 when the pass failed.
  std::uint32_t end();

  // What handlers see.
  const MetaFileHeader& header() const { return header_; }
  std::uint32_t version() const { return header_.version; }
  std::uint32_t recordSet() const { return header_.recordSet; }
  void* passDataPointer() const { return passData_; }
  template <typename T>
  T& passData() const {
    return *static_cast<T*>(passData_);
  }
  // Bytes of the record stream taken by complete records (code bytes
  // included, fillers not).
  std::uint64_t inputByteCount() const { return inputBytes_; }
  // Bytes of the file taken in so far, header included.
  std::uint64_t fileByteCount() const { return fileOffset_; }
  void setLastError(platform::ErrorCode code) { lastError_ = code; }

  platform::ErrorCode lastError() const { return lastError_; }
  bool failed() const { return stage_ == Stage::Failed; }
  const ReadError& error() const { return error_; }
  std::size_t bufferCapacity() const { return capacity_; }

 private:
  enum class Stage { Idle, Header, Records, Failed, Ended };
  class Inflater;

  bool headerBytes(const std::uint8_t*& p, std::size_t& n);
  bool body(const std::uint8_t* p, std::size_t n);
  bool records(const std::uint8_t* p, std::size_t n);
  bool inflateChunk(const std::uint8_t* p, std::size_t n);
  bool finishInflate();
  bool deliver(const RecordSetEntry* entry, Bytes bytes, std::uint64_t offset);
  bool startStream(const RecordSetEntry* entry, Bytes fixedPart, std::uint64_t size,
                   std::uint64_t offset);
  bool streamPiece(Bytes piece);
  bool stopped(std::uint8_t code, std::uint64_t offset);
  bool ensureCapacity(std::size_t needed);
  bool fail(ReadFailure kind, platform::ErrorCode code, std::uint64_t streamOffset,
            std::uint8_t recordCode = 0);
  void release();

  Stage stage_ = Stage::Idle;
  RecordSet set_{};
  void* passData_ = nullptr;
  std::array<const RecordSetEntry*, 256> index_{};
  bool started_ = false;
  bool finished_ = false;

  std::array<std::uint8_t, kLongHeaderSize> headerBuf_{};
  std::size_t headerGathered_ = 0;
  MetaFileHeader header_{};

  std::unique_ptr<Inflater> inflater_;

  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  const RecordSetEntry* open_ = nullptr;
  bool inVariablePart_ = false;
  bool streaming_ = false;  // open_'s variable part goes straight to its stream
  std::uint64_t streamLeft_ = 0;
  std::uint64_t streamSize_ = 0;
  std::size_t expected_ = 0;
  std::size_t gathered_ = 0;
  std::uint64_t openOffset_ = 0;

  std::uint64_t streamOffset_ = 0;
  std::uint64_t inputBytes_ = 0;
  std::uint64_t fileOffset_ = 0;
  platform::ErrorCode lastError_ = 0;
  ReadError error_{};
};

}  // namespace spool
