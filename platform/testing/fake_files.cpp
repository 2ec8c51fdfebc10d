/*
 * In-memory file system for tests. FakeFiles and every FakeFile share one State through
 * shared_ptr: the map from path to Content, the list of live handles, and the queued failures. A
 * handle shares the Content object with its map entry, so writes through it show at once in
 * content(). After remove or replace takes its name away, the handle keeps its bytes. open checks
 * sharing modes against live handles, and remove and replace rename or detach handles so later
 * path checks skip them.
 */
#include "platform/testing/fake_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform::testing {

namespace {

// Bytes are boxed on their own so that a handle and the map entry share them, and replace can move
// them to another name without copying.
struct Content {
  std::vector<std::uint8_t> bytes;
};

// Fails a read or write whose byte range ends past offset on a matching path.
struct OffsetFailure {
  std::string path;
  std::uint64_t offset;
  ErrorCode code;
};

struct PathFailure {
  std::string path;
  ErrorCode code;
};

// An empty pattern matches every path.
bool matches(const std::string& pattern, std::string_view path) {
  return pattern.empty() || pattern == path;
}

}  // namespace

class FakeFile;

struct FakeFiles::State {
  // std::less<> lets lookups take a string_view without building a string. Paths compare byte by
  // byte with case kept, so paths() comes out in that order.
  std::map<std::string, std::shared_ptr<Content>, std::less<>> files;
  // Each FakeFile adds itself in its constructor and removes itself in its destructor, so the list
  // holds only live handles.
  std::vector<FakeFile*> handles;
  std::vector<PathFailure> openFailures, flushFailures, removeFailures;
  std::vector<OffsetFailure> readFailures, writeFailures;
  ErrorCode replaceFailure = error::Success;
  ErrorCode temporaryFailure = error::Success;
  // The counter for temporary names runs from 1 to 0xFFFF.
  unsigned nextUnique = 1;

  // The first matching entry wins. Entries stay until clearFailures, so they fire on every
  // matching call.
  static std::optional<ErrorCode> failure(const std::vector<PathFailure>& list,
                                          std::string_view path) {
    for (const auto& f : list) {
      if (matches(f.path, path)) return f.code;
    }
    return std::nullopt;
  }
  static std::optional<ErrorCode> failure(const std::vector<OffsetFailure>& list,
                                          std::string_view path, std::uint64_t begin,
                                          std::uint64_t end) {
    for (const auto& f : list) {
      // Only the end of the range is compared with the offset. With a failure at offset 10, a
      // 4-byte read at 8 (ending at 12) fails, a 6-byte read at 4 (ending at 10) passes, and a
      // read starting at 20 fails. A zero-size call never fails.
      if (matches(f.path, path) && end > f.offset && end > begin) return f.code;
    }
    return std::nullopt;
  }
  // True when every live handle on path allows all bits of share. A path with no handles passes.
  bool allSharing(std::string_view path, std::uint32_t share) const;
};

class FakeFile final : public File {
 public:
  FakeFile(std::shared_ptr<FakeFiles::State> state, std::shared_ptr<Content> content,
           std::string path, std::uint32_t access, std::uint32_t share)
      : state_(std::move(state)),
        content_(std::move(content)),
        path_(std::move(path)),
        access_(access),
        share_(share) {
    // Registering here lets open, remove and replace see this handle. Holding the State keeps it
    // alive even if the FakeFiles object goes first.
    state_->handles.push_back(this);
  }
  ~FakeFile() override { std::erase(state_->handles, this); }

  ErrorCode read(void* buffer, std::uint32_t size, std::uint32_t* got) override {
    // got is zeroed first, so every failure reports zero bytes read.
    if (got != nullptr) *got = 0;
    if ((access_ & kAccessRead) == 0) return error::AccessDenied;
    if (auto code =
            FakeFiles::State::failure(state_->readFailures, path_, position_, position_ + size)) {
      return *code;
    }
    const auto& bytes = content_->bytes;
    std::uint32_t n = 0;
    // A position at or past the end, reached for example by a seek, reads zero bytes with Success.
    if (position_ < bytes.size()) {
      // The remaining length is computed in 64 bits before clamping to size, so a large file
      // cannot overflow the count.
      n = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, bytes.size() - position_));
      std::memcpy(buffer, bytes.data() + position_, n);
    }
    position_ += n;
    if (got != nullptr) *got = n;
    return error::Success;
  }

  ErrorCode write(const void* data, std::uint32_t size) override {
    if ((access_ & kAccessWrite) == 0) return error::AccessDenied;
    if (auto code =
            FakeFiles::State::failure(state_->writeFailures, path_, position_, position_ + size)) {
      return *code;
    }
    auto& bytes = content_->bytes;
    // Writing past the end grows the file and fills the gap with zeros. For example, with a 3-byte
    // file, a seek to 5 and a 2-byte write, the size becomes 7 and bytes 3 and 4 are zero.
    if (bytes.size() < position_ + size) bytes.resize(position_ + size);
    if (size != 0) std::memcpy(bytes.data() + position_, data, size);
    position_ += size;
    return error::Success;
  }

  ErrorCode seek(std::int64_t offset, SeekOrigin origin, std::uint64_t* position) override {
    std::int64_t base = 0;
    if (origin == SeekOrigin::Current) base = static_cast<std::int64_t>(position_);
    if (origin == SeekOrigin::End) base = static_cast<std::int64_t>(content_->bytes.size());
    // Only a negative result is refused, and then the position is left as it was. Seeking past the
    // end is allowed.
    if (offset < 0 && base + offset < 0) return error::NegativeSeek;
    position_ = static_cast<std::uint64_t>(base + offset);
    if (position != nullptr) *position = position_;
    return error::Success;
  }

  // Reports the current size of the shared bytes, even for a handle whose name was taken away.
  ErrorCode size(std::uint64_t* size) override {
    *size = content_->bytes.size();
    return error::Success;
  }

  // Writes already live in the shared bytes, so flush only checks for set failures.
  ErrorCode flush() override {
    if (auto code = FakeFiles::State::failure(state_->flushFailures, path_)) return *code;
    return error::Success;
  }

  const std::string& path() const { return path_; }
  // Called by FakeFiles::remove and replace to detach or rename handles.
  void rename(std::string path) { path_ = std::move(path); }
  std::uint32_t access() const { return access_; }
  std::uint32_t share() const { return share_; }

 private:
  std::shared_ptr<FakeFiles::State> state_;
  std::shared_ptr<Content> content_;
  std::string path_;  // empty once the name went to another file
  std::uint32_t access_;
  std::uint32_t share_;
  std::uint64_t position_ = 0;
};

bool FakeFiles::State::allSharing(std::string_view path, std::uint32_t share) const {
  return std::all_of(handles.begin(), handles.end(), [&](const FakeFile* h) {
    return h->path() != path || (h->share() & share) == share;
  });
}

// The State lives behind shared_ptr so that handles outliving this object still have it.
FakeFiles::FakeFiles() : state_(std::make_shared<State>()) {}
FakeFiles::~FakeFiles() = default;

void FakeFiles::setFile(std::string_view path, std::string_view content) {
  // A new Content object replaces the old one, so handles already open keep the old bytes and do
  // not see the new content.
  auto& slot = state_->files[std::string(path)];
  slot = std::make_shared<Content>();
  slot->bytes.assign(content.begin(), content.end());
}

// Returns a copy of the bytes, or nullopt when no file has that path.
std::optional<std::string> FakeFiles::content(std::string_view path) const {
  const auto it = state_->files.find(path);
  if (it == state_->files.end()) return std::nullopt;
  return std::string(it->second->bytes.begin(), it->second->bytes.end());
}

std::vector<std::string> FakeFiles::paths() const {
  std::vector<std::string> out;
  for (const auto& [path, content] : state_->files) out.push_back(path);
  return out;
}

// Counts live handles, including those whose name was taken away.
int FakeFiles::openCount() const { return static_cast<int>(state_->handles.size()); }

void FakeFiles::failOpen(std::string path, ErrorCode code) {
  state_->openFailures.push_back({std::move(path), code});
}
void FakeFiles::failReadAt(std::string path, std::uint64_t offset, ErrorCode code) {
  state_->readFailures.push_back({std::move(path), offset, code});
}
void FakeFiles::failWriteAt(std::string path, std::uint64_t offset, ErrorCode code) {
  state_->writeFailures.push_back({std::move(path), offset, code});
}
void FakeFiles::failFlush(std::string path, ErrorCode code) {
  state_->flushFailures.push_back({std::move(path), code});
}
void FakeFiles::failRemove(std::string path, ErrorCode code) {
  state_->removeFailures.push_back({std::move(path), code});
}
// These two hold a single code each: the last call wins and Success clears it.
void FakeFiles::failReplace(ErrorCode code) { state_->replaceFailure = code; }
void FakeFiles::failCreateTemporaryFile(ErrorCode code) { state_->temporaryFailure = code; }
void FakeFiles::clearFailures() {
  state_->openFailures.clear();
  state_->flushFailures.clear();
  state_->removeFailures.clear();
  state_->readFailures.clear();
  state_->writeFailures.clear();
  state_->replaceFailure = error::Success;
  state_->temporaryFailure = error::Success;
}

ErrorCode FakeFiles::open(std::string_view path, const FileOpenOptions& options,
                          std::unique_ptr<File>& out) {
  // Set failures are checked before every other check, including the empty-path and disposition
  // checks.
  if (auto code = State::failure(state_->openFailures, path)) return *code;
  if (path.empty()) return error::PathNotFound;
  const bool writing = (options.access & kAccessWrite) != 0;
  // CreateAlways and TruncateExisting empty an existing file; the other dispositions keep its
  // bytes.
  const bool truncating = options.disposition == FileDisposition::CreateAlways ||
                          options.disposition == FileDisposition::TruncateExisting;
  // TruncateExisting without write access is refused before the file's existence is checked.
  if (options.disposition == FileDisposition::TruncateExisting && !writing) {
    return error::InvalidParameter;
  }

  auto it = state_->files.find(path);
  const bool exists = it != state_->files.end();
  if (!exists && (options.disposition == FileDisposition::OpenExisting ||
                  options.disposition == FileDisposition::TruncateExisting)) {
    return error::FileNotFound;
  }
  if (exists && options.disposition == FileDisposition::CreateNew) return error::FileExists;

  // Both sides must allow what the other does, as Windows checks it.
  for (const FakeFile* h : state_->handles) {
    if (h->path() != path) continue;
    // Only read and write are checked here; delete sharing is checked by remove and replace. For
    // example, if a handle is open for reading and shares only reading, a request for writing
    // conflicts. A request that shares only reading also conflicts with a handle open for writing.
    const bool conflict = ((options.access & kAccessRead) && !(h->share() & kShareRead)) ||
                          ((options.access & kAccessWrite) && !(h->share() & kShareWrite)) ||
                          ((h->access() & kAccessRead) && !(options.share & kShareRead)) ||
                          ((h->access() & kAccessWrite) && !(options.share & kShareWrite));
    if (conflict) return error::SharingViolation;
  }

  // The file is created or truncated only after every check has passed, so a refused open changes
  // nothing.
  if (!exists) {
    it = state_->files.emplace(std::string(path), std::make_shared<Content>()).first;
  } else if (truncating) {
    it->second->bytes.clear();
  }
  // Each new handle starts at position 0.
  out = std::make_unique<FakeFile>(state_, it->second, std::string(path), options.access,
                                   options.share);
  return error::Success;
}

// Every handle on the path must allow delete. Those handles are then detached but keep their
// bytes. The removed log records only successful removals.
ErrorCode FakeFiles::remove(std::string_view path) {
  if (auto code = State::failure(state_->removeFailures, path)) return *code;
  const auto it = state_->files.find(path);
  if (it == state_->files.end()) return error::FileNotFound;
  if (!state_->allSharing(path, kShareDelete)) return error::SharingViolation;
  for (FakeFile* h : state_->handles) {
    if (h->path() == path) h->rename({});
  }
  state_->files.erase(it);
  removed.emplace_back(path);
  return error::Success;
}

// The folder is joined with '/' unless it already ends in a separator. The name is the prefix, the
// counter in uppercase hex, and ".tmp": for folder "t", prefix "p" and counter 26, it is
// "t/p1A.tmp".
ErrorCode FakeFiles::createTemporaryFile(std::string_view folder, std::string_view prefix,
                                         std::string* path) {
  if (state_->temporaryFailure != error::Success) return state_->temporaryFailure;
  std::string base(folder);
  if (!base.empty() && base.back() != '/' && base.back() != '\\') base.push_back('/');
  base.append(prefix);
  for (unsigned attempt = 0; attempt < 0xFFFF; ++attempt) {
    const unsigned unique = state_->nextUnique;
    // The counter wraps from 0xFFFF back to 1 and never uses 0.
    state_->nextUnique = unique == 0xFFFF ? 1 : unique + 1;
    // Eight bytes hold up to "FFFF" plus the terminator.
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", unique);
    std::string candidate = base + hex + ".tmp";
    if (state_->files.count(candidate) == 0) {
      // The name is taken at once by an empty file. Names that already exist are skipped, and once
      // every attempt finds its name taken the call ends with FileExists.
      state_->files.emplace(candidate, std::make_shared<Content>());
      *path = std::move(candidate);
      return error::Success;
    }
  }
  return error::FileExists;
}

// The source must exist. Replacing a file with itself succeeds without any sharing check and is
// not logged.
ErrorCode FakeFiles::replace(std::string_view from, std::string_view to) {
  if (state_->replaceFailure != error::Success) return state_->replaceFailure;
  const auto source = state_->files.find(from);
  if (source == state_->files.end()) return error::FileNotFound;
  if (from == to) return error::Success;
  // Handles on the source must allow delete, otherwise the answer is SharingViolation.
  if (!state_->allSharing(from, kShareDelete)) return error::SharingViolation;
  // Handles on the target must allow delete, otherwise the answer is AccessDenied. A missing
  // target has no handles, so it passes.
  if (!state_->allSharing(to, kShareDelete)) return error::AccessDenied;
  std::shared_ptr<Content> moved = source->second;
  state_->files.erase(source);
  // Overwrites any existing target entry, so old target bytes stay only with handles still holding
  // them.
  state_->files[std::string(to)] = std::move(moved);
  // Handles on the old target lose their name, and handles on the source take the target name.
  // Each handle is visited once.
  for (FakeFile* h : state_->handles) {
    if (h->path() == to) {
      h->rename({});
    } else if (h->path() == from) {
      h->rename(std::string(to));
    }
  }
  // Only replacements that moved a file are logged.
  replaces.emplace_back(std::string(from), std::string(to));
  return error::Success;
}

}  // namespace platform::testing
