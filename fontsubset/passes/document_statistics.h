// The size counters behind the header's ratios: how many bytes the document's
// records take as stored, and how many they would take if every replay of a
// cached object carried the object in full. Every size comes from the record
// catalogue, so the counters follow the record layouts and nothing else.
#pragma once

#include <array>
#include <cstdint>

#include "passes/scan_pass.h"
#include "spool/record_reader.h"

namespace passes {

class DocumentStatistics {
 public:
  explicit DocumentStatistics(ScanSummary& summary) : summary_(summary) {}

  // The object counters, so that what a replay added can be added again.
  struct Counters {
    std::array<std::uint64_t, kCountedKinds> stored{};
    std::array<std::uint64_t, kCountedKinds> expanded{};
    Counters operator-(const Counters& earlier) const;
  };
  Counters counters() const { return {summary_.stored, summary_.expanded}; }
  void add(const Counters& more);

  // A record that is neither an object nor a replay: its code byte and,
  // when it has a fixed part, the whole record.
  void otherRecord(std::uint8_t code, std::uint64_t recordSize);

  // Definitions, counted whether they define a new object or not.
  // `objectSize` is the size of the object the id names once the record is read.
  void blobDefinition(std::uint8_t code, std::uint32_t variableLength, std::uint32_t objectSize);
  void textObjectDefinition(std::uint32_t variableLength, std::uint32_t objectSize);
  void fontObjectDefinition(std::uint32_t variableLength);

  // One replay of an object of `kind` and `size`, by an object replay record
  // or as an entry of a group (which replays at an offset).
  void replay(ObjectKind kind, std::uint32_t size, bool withOffset);
  void deletion(ObjectKind kind);

 private:
  ScanSummary& summary_;
};

}  // namespace passes
