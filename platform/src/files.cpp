#include "platform/files.h"

#include <limits>
#include <new>

namespace platform {
namespace {

// Keeps the file open, so that others meet the sharing of a reader for as
// long as the view lives, as they would with a mapped view.
class HeapView final : public FileView {
 public:
  HeapView(std::unique_ptr<File> file, std::unique_ptr<std::uint8_t[]> data, std::size_t size)
      : file_(std::move(file)), data_(std::move(data)), size_(size) {}
  std::span<const std::uint8_t> bytes() const override { return {data_.get(), size_}; }

 private:
  std::unique_ptr<File> file_;
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_;
};

}  // namespace

bool Files::pathExists(std::string_view path) {
  std::unique_ptr<File> file;
  FileOpenOptions options;
  options.share = kShareRead | kShareWrite | kShareDelete;
  const ErrorCode e = open(path, options, file);
  return e != error::FileNotFound && e != error::PathNotFound;
}

ErrorCode Files::view(std::string_view path, std::unique_ptr<FileView>& out) {
  std::unique_ptr<File> file;
  if (const ErrorCode e = open(path, FileOpenOptions{}, file)) return e;
  std::uint64_t size = 0;
  if (const ErrorCode e = file->size(&size)) return e;
  if (size > std::numeric_limits<std::size_t>::max()) return error::NotEnoughMemory;
  // Left uninitialised: the reads below fill every byte.
  std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[size]);
  if (data == nullptr) return error::NotEnoughMemory;
  std::uint64_t done = 0;
  while (done < size) {
    const std::uint64_t left = size - done;
    const auto want = static_cast<std::uint32_t>(left < std::numeric_limits<std::uint32_t>::max()
                                                     ? left
                                                     : std::numeric_limits<std::uint32_t>::max());
    std::uint32_t got = 0;
    if (const ErrorCode e = file->read(data.get() + done, want, &got)) return e;
    // The file shrank after its size was taken.
    if (got == 0) return error::HandleEof;
    done += got;
  }
  out =
      std::make_unique<HeapView>(std::move(file), std::move(data), static_cast<std::size_t>(size));
  return error::Success;
}

}  // namespace platform
