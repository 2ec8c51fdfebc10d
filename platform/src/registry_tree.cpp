/*
 * Implements the in-memory tree, where each node owns its subkeys and values in maps ordered
 * without regard to ASCII case. find and create walk a backslash path one name at a time through
 * forEachName; find stops at the first missing name, and create fills in missing nodes. TreeKey is
 * the RegistryKey that open and createKey return. It holds only a reference to its node plus a
 * writable flag, which it passes on to every subkey it opens or creates. Reading a value always
 * goes through queryRegistryValue, which applies the buffer and size rules.
 */
#include "registry_tree.h"

#include <algorithm>
#include <cstring>

namespace platform::detail {
namespace {

// Folds only the letters A to Z, so bytes of UTF-8 multi-byte characters compare as they are.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Calls `visit` for each non-empty backslash-separated name of `path` and
// stops early when it returns false.
template <typename Visit>
void forEachName(std::string_view path, Visit visit) {
  while (!path.empty()) {
    // find yields npos when no backslash is left, and min clamps that to the end. For "A\\\\B" the
    // names visited are "A" and then "B"; the empty name between the two backslashes is skipped.
    const std::size_t end = std::min(path.find('\\'), path.size());
    if (end != 0 && !visit(path.substr(0, end))) return;
    // When the name ran to the end there is no separator to step over, so only end characters are
    // removed.
    path.remove_prefix(end == path.size() ? end : end + 1);
  }
}

class TreeKey final : public RegistryKey {
 public:
  // The node is held by reference, so it must outlive this key object.
  TreeKey(RegistryNode& node, bool writable) : node_(node), writable_(writable) {}

  // The path is relative to this key. An empty path finds this same node and yields a second key
  // over it. The new key inherits this key's writable flag.
  ErrorCode openSubKey(std::string_view path, std::unique_ptr<RegistryKey>& out) override {
    RegistryNode* found = RegistryTree::find(node_, path);
    if (found == nullptr) return error::FileNotFound;
    out = std::make_unique<TreeKey>(*found, writable_);
    return error::Success;
  }

  // The name lookup ignores ASCII case through NameLess. The empty name is the key's default
  // value.
  ErrorCode queryValue(std::string_view name, std::uint32_t* type, void* data,
                       std::uint32_t* size) override {
    const auto it = node_.values.find(name);
    if (it == node_.values.end()) return error::FileNotFound;
    return queryRegistryValue(it->second, type, data, size);
  }

  ErrorCode createSubKey(std::string_view path, std::unique_ptr<RegistryKey>& out) override {
    if (!writable_) return error::AccessDenied;
    // Keys already on the path are reused, and only the missing ones are added.
    out = std::make_unique<TreeKey>(RegistryTree::create(node_, path), writable_);
    return error::Success;
  }

  ErrorCode setValue(std::string_view name, std::uint32_t type, const void* data,
                     std::uint32_t size) override {
    if (!writable_) return error::AccessDenied;
    // Null data with size 0 is allowed and stores an empty value.
    if (data == nullptr && size != 0) return error::InvalidParameter;
    // Inserts or overwrites the value. When a value with another letter case already exists, it
    // keeps its first spelling as the map key.
    RegistryValue& value = node_.values[std::string(name)];
    value.type = type;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    value.data.assign(bytes, bytes + size);
    return error::Success;
  }

 private:
  RegistryNode& node_;
  bool writable_;
};

}  // namespace

// Compares byte by byte after folding ASCII case, so "Abc" and "aBC" are the same entry. Because
// NameLess is transparent, string_view lookups need no copy.
bool NameLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return lowerAscii(x) < lowerAscii(y); });
}

RegistryNode& RegistryTree::root(RegistryRoot root) {
  // The enum value is used directly as the index, so it must be below 4.
  return roots_[static_cast<std::size_t>(root)];
}

RegistryNode* RegistryTree::find(RegistryNode& from, std::string_view path) {
  RegistryNode* node = &from;
  forEachName(path, [&](std::string_view name) {
    const auto it = node->subkeys.find(name);
    // Once a name is missing, node becomes null and forEachName stops the walk.
    node = it == node->subkeys.end() ? nullptr : it->second.get();
    return node != nullptr;
  });
  return node;
}

RegistryNode& RegistryTree::create(RegistryNode& from, std::string_view path) {
  RegistryNode* node = &from;
  forEachName(path, [&](std::string_view name) {
    // operator[] first inserts an empty slot for a new name, and the next line fills it.
    auto& slot = node->subkeys[std::string(name)];
    if (!slot) slot = std::make_unique<RegistryNode>();
    node = slot.get();
    return true;
  });
  return *node;
}

void RegistryTree::remove(RegistryRoot root, std::string_view path) {
  // Splits at the last backslash: for "A\\B" the parent is "A" and the name is "B". A missing
  // parent or name does nothing. Erasing the map entry destroys the whole subtree below it.
  const std::size_t cut = path.find_last_of('\\');
  RegistryNode* parent =
      cut == std::string_view::npos ? &this->root(root) : find(root, path.substr(0, cut));
  if (parent == nullptr) return;
  const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  const auto it = parent->subkeys.find(name);
  if (it != parent->subkeys.end()) parent->subkeys.erase(it);
}

ErrorCode RegistryTree::open(RegistryRoot root, std::string_view path, bool writable,
                             std::unique_ptr<RegistryKey>& out) {
  RegistryNode* node = find(root, path);
  if (node == nullptr) return error::FileNotFound;
  out = std::make_unique<TreeKey>(*node, writable);
  return error::Success;
}

ErrorCode RegistryTree::createKey(RegistryRoot root, std::string_view path, bool writable,
                                  std::unique_ptr<RegistryKey>& out) {
  // A read-only request is refused before anything is created, so it never changes the tree.
  if (!writable) return error::AccessDenied;
  out = std::make_unique<TreeKey>(create(root, path), writable);
  return error::Success;
}

ErrorCode queryRegistryValue(const RegistryValue& value, std::uint32_t* type, void* data,
                             std::uint32_t* size) {
  // Data without a size pointer is refused before anything is written. Otherwise the type is
  // reported even when the size is missing or too small.
  if (data != nullptr && size == nullptr) return error::InvalidParameter;
  if (type != nullptr) *type = value.type;
  const auto needed = static_cast<std::uint32_t>(value.data.size());
  // With no size pointer, only the type is reported.
  if (size == nullptr) return error::Success;
  if (data == nullptr) {
    *size = needed;
    return error::Success;
  }
  // When the buffer is too small, nothing is copied and size reports what is needed. For example,
  // "hello" plus NUL needs 6, so a 3-byte buffer gets MoreData with size 6.
  if (*size < needed) {
    *size = needed;
    return error::MoreData;
  }
  // The copy is skipped for empty data, so the data pointer of an empty vector is never read.
  if (needed != 0) std::memcpy(data, value.data.data(), needed);
  *size = needed;
  return error::Success;
}

}  // namespace platform::detail
