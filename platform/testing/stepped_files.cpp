/*
 * Wraps a Files so that every operation, open, read, write, seek, size, flush, close, remove,
 * temporary file creation and replace, is counted in order, and one chosen operation can be
 * faulted. The counting and fault state lives in a State shared through shared_ptr by the wrapper
 * and by each file it opens. Refuse returns the code without running the operation. DoThenFail
 * runs it and then returns the code anyway. Die blocks that operation and every later one from
 * reaching the wrapped files.
 */
#include "platform/testing/stepped_files.h"

namespace platform::testing {

struct SteppedFiles::State {
  explicit State(Files& files) : inner(files) {}

  Files& inner;
  std::vector<Operation> operations;
  std::optional<std::size_t> faultIndex;
  Fault fault = Fault::Refuse;
  ErrorCode code = error::WriteFault;
  bool dead = false;

  // Counts the operation and says what to do with it: nullopt to let it
  // through untouched, else the fault that applies.
  std::optional<Fault> step(Kind kind, std::string_view path) {
    // The index is taken before the push, so the first operation is 0, and faultAt(0, ...) hits
    // the very first call.
    const std::size_t index = operations.size();
    operations.push_back({kind, std::string(path)});
    // Once dead, operations are still recorded but never run.
    if (dead) return Fault::Die;
    // An unset faultIndex never compares equal, so with no fault chosen everything passes through.
    if (faultIndex != index) return std::nullopt;
    // The matching operation sets dead itself, so it is blocked along with everything after it.
    if (fault == Fault::Die) dead = true;
    return fault;
  }

  // Runs `operation` on the wrapped files unless a fault says otherwise.
  template <typename Operation>
  ErrorCode run(Kind kind, std::string_view path, Operation&& operation) {
    const std::optional<Fault> f = step(kind, path);
    if (!f) return operation();
    switch (*f) {
      case Fault::Refuse:
        return code;
      case Fault::DoThenFail:
        // The inner result is discarded: for example, with faultAt(2, DoThenFail, WriteFault) on a
        // write, the bytes reach the file but the caller sees WriteFault.
        operation();
        return code;
      case Fault::Die:
        break;
    }
    // What a dead program sees does not matter; it only must not reach the files.
    return error::InvalidHandle;
  }
};

namespace {

class SteppedFile final : public File {
 public:
  SteppedFile(std::shared_ptr<SteppedFiles::State> state, std::unique_ptr<File> inner,
              std::string path)
      : state_(std::move(state)), inner_(std::move(inner)), path_(std::move(path)) {}

  // A dying program's handles are closed by the system all the same, so the
  // wrapped file is closed whatever the fault.
  ~SteppedFile() override { state_->step(SteppedFiles::Kind::Close, path_); }

  ErrorCode read(void* buffer, std::uint32_t size, std::uint32_t* got) override {
    // Zeroed before run, so a refused or blocked read reports no bytes.
    if (got != nullptr) *got = 0;
    return state_->run(SteppedFiles::Kind::Read, path_,
                       [&] { return inner_->read(buffer, size, got); });
  }
  ErrorCode write(const void* data, std::uint32_t size) override {
    return state_->run(SteppedFiles::Kind::Write, path_,
                       [&] { return inner_->write(data, size); });
  }
  ErrorCode seek(std::int64_t offset, SeekOrigin origin, std::uint64_t* position) override {
    return state_->run(SteppedFiles::Kind::Seek, path_,
                       [&] { return inner_->seek(offset, origin, position); });
  }
  ErrorCode size(std::uint64_t* size) override {
    return state_->run(SteppedFiles::Kind::Size, path_, [&] { return inner_->size(size); });
  }
  ErrorCode flush() override {
    return state_->run(SteppedFiles::Kind::Flush, path_, [&] { return inner_->flush(); });
  }

 private:
  std::shared_ptr<SteppedFiles::State> state_;
  std::unique_ptr<File> inner_;
  std::string path_;
};

}  // namespace

SteppedFiles::SteppedFiles(Files& inner) : state_(std::make_shared<State>(inner)) {}
SteppedFiles::~SteppedFiles() = default;

// Only one fault exists at a time; a later call replaces it, and dead, once set, stays set.
void SteppedFiles::faultAt(std::size_t index, Fault fault, ErrorCode code) {
  state_->faultIndex = index;
  state_->fault = fault;
  state_->code = code;
}

const std::vector<SteppedFiles::Operation>& SteppedFiles::operations() const {
  return state_->operations;
}

bool SteppedFiles::dead() const { return state_->dead; }

ErrorCode SteppedFiles::open(std::string_view path, const FileOpenOptions& options,
                             std::unique_ptr<File>& out) {
  std::unique_ptr<File> inner;
  const ErrorCode code =
      state_->run(Kind::Open, path, [&] { return state_->inner.open(path, options, inner); });
  // A file opened before a DoThenFail is closed again: the caller never got it.
  if (code == error::Success) {
    // The wrapped file's own close is not counted; only the SteppedFile's destructor records a
    // Close.
    out = std::make_unique<SteppedFile>(state_, std::move(inner), std::string(path));
  }
  return code;
}

ErrorCode SteppedFiles::remove(std::string_view path) {
  return state_->run(Kind::Remove, path, [&] { return state_->inner.remove(path); });
}

ErrorCode SteppedFiles::createTemporaryFile(std::string_view folder, std::string_view prefix,
                                            std::string* path) {
  // Recorded under the folder, since the file's name is not known until the call succeeds.
  return state_->run(Kind::CreateTemporary, folder,
                     [&] { return state_->inner.createTemporaryFile(folder, prefix, path); });
}

ErrorCode SteppedFiles::replace(std::string_view from, std::string_view to) {
  // Recorded under the source path only.
  return state_->run(Kind::Replace, from, [&] { return state_->inner.replace(from, to); });
}

// Not counted, so it can never be faulted.
PathStyle SteppedFiles::pathStyle() const { return state_->inner.pathStyle(); }

const char* SteppedFiles::kindName(Kind kind) {
  switch (kind) {
    case Kind::Open:
      return "open";
    case Kind::Read:
      return "read";
    case Kind::Write:
      return "write";
    case Kind::Seek:
      return "seek";
    case Kind::Size:
      return "size";
    case Kind::Flush:
      return "flush";
    case Kind::Close:
      return "close";
    case Kind::Remove:
      return "remove";
    case Kind::CreateTemporary:
      return "create temporary file";
    case Kind::Replace:
      return "replace";
  }
  // Reached only for a value outside the enumeration.
  return "?";
}

}  // namespace platform::testing
