// The producer's object cache as the scan pass rebuilds it, keyed by id.
// Lookups, inserts and removals cost the same whatever order the producer
// uses its ids in, and an object stays where it is while others come and go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "passes/scan_pass.h"

namespace passes {

struct CachedObject {
  std::uint32_t id = 0;
  ObjectKind kind = kBlob;
  std::uint32_t size = 0;
  // Text objects: the n single-byte characters, or the g codes as 16-bit
  // little-endian values. Groups: the 12-byte entries.
  std::vector<std::uint8_t> data;
  bool singleByteText = false;
  // Font objects: the stored font the definition named (-1: none), and the
  // code page its text is in.
  int font = -1;
  std::uint16_t codePage = 0;
  // Groups: set while the group's entries are being replayed.
  bool replaying = false;
  // Unique for the life of the table, so that an id defined again is
  // another object.
  std::uint64_t serial = 0;
};

class ObjectTable {
 public:
  // What an object costs besides the data it keeps.
  static constexpr std::size_t kObjectOverhead = 96;

  // Null when there is no object with `id`. The pointer lasts until the
  // object is removed.
  CachedObject* find(std::uint32_t id);
  // `object.id` must be new; the table gives it its serial.
  CachedObject& insert(CachedObject object);
  // False when there is no object with `id`.
  bool remove(std::uint32_t id);
  void clear();
  std::size_t size() const { return objects_.size(); }
  // The memory the objects take, roughly: their data and their overhead.
  std::size_t bytes() const { return bytes_; }

 private:
  std::unordered_map<std::uint32_t, CachedObject> objects_;
  std::uint64_t nextSerial_ = 1;
  std::size_t bytes_ = 0;
};

}  // namespace passes
