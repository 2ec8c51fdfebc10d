/*
 * Holds cached objects in a hash map by id. Each inserted object gets a fresh serial. bytes_ keeps
 * a running estimate of data plus kObjectOverhead per object: insert adds to it, remove subtracts
 * from it, and clear resets it.
 */
#include "object_table.h"

namespace passes {

CachedObject* ObjectTable::find(std::uint32_t id) {
  auto it = objects_.find(id);
  return it == objects_.end() ? nullptr : &it->second;
}

CachedObject& ObjectTable::insert(CachedObject object) {
  object.serial = nextSerial_++;
  const std::size_t cost = kObjectOverhead + object.data.size();
  CachedObject& placed = objects_.insert_or_assign(object.id, std::move(object)).first->second;
  bytes_ += cost;
  return placed;
}

bool ObjectTable::remove(std::uint32_t id) {
  auto it = objects_.find(id);
  if (it == objects_.end()) return false;
  bytes_ -= kObjectOverhead + it->second.data.size();
  objects_.erase(it);
  return true;
}

void ObjectTable::clear() {
  objects_ = {};
  bytes_ = 0;
}

}  // namespace passes
