// Files through CreateFileW: Windows itself decides sharing, dispositions and
// the codes of every failure, so this file only translates the options.
#include "platform/native.h"
#include "win32_api.h"
#include "win32_ports.h"

namespace platform::win32 {
namespace {

// An open file over an owned handle; access_ keeps the port's access bits so read and write can
// refuse before calling the system.
class Win32File final : public File {
 public:
  Win32File(FileHandle handle, std::uint32_t access) : handle_(std::move(handle)), access_(access) {}

  ErrorCode read(void* buffer, std::uint32_t size, std::uint32_t* got) override {
    if (got != nullptr) *got = 0;
    // Refused up front against the access asked for at open, without a system call.
    if ((access_ & kAccessRead) == 0) return error::AccessDenied;
    std::uint32_t total = 0;
    // A file answers short only at its end; a pipe may anywhere.
    while (total < size) {
      DWORD n = 0;
      if (!::ReadFile(handle_.get(), static_cast<char*>(buffer) + total, size - total, &n,
                      nullptr)) {
        const ErrorCode code = lastError();
        // End of file or a closed pipe ends the loop and answers Success with the bytes read so
        // far; any other error returns its code with got left at 0.
        if (code == error::HandleEof || code == error::BrokenPipe) break;
        return code;
      }
      // A zero-byte read is the end of the file. For example, reading 100 bytes with 30 left gives
      // 30 and then 0, so got is 30.
      if (n == 0) break;
      total += n;
    }
    if (got != nullptr) *got = total;
    return error::Success;
  }

  ErrorCode write(const void* data, std::uint32_t size) override {
    if ((access_ & kAccessWrite) == 0) return error::AccessDenied;
    std::uint32_t done = 0;
    while (done < size) {
      DWORD n = 0;
      if (!::WriteFile(handle_.get(), static_cast<const char*>(data) + done, size - done, &n,
                       nullptr)) {
        return lastError();
      }
      // A write that reports no progress would otherwise loop forever, so it ends as WriteFault.
      if (n == 0) return error::WriteFault;
      done += n;
    }
    return error::Success;
  }

  ErrorCode seek(std::int64_t offset, SeekOrigin origin, std::uint64_t* position) override {
    // Any origin other than Begin and Current seeks from the end.
    const DWORD method = origin == SeekOrigin::Begin     ? FILE_BEGIN
                         : origin == SeekOrigin::Current ? FILE_CURRENT
                                                         : FILE_END;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER result;
    if (!::SetFilePointerEx(handle_.get(), distance, &result, method)) return lastError();
    // position receives the new absolute offset; a null position is skipped.
    if (position != nullptr) *position = static_cast<std::uint64_t>(result.QuadPart);
    return error::Success;
  }

  ErrorCode size(std::uint64_t* size) override {
    LARGE_INTEGER result;
    if (!::GetFileSizeEx(handle_.get(), &result)) return lastError();
    *size = static_cast<std::uint64_t>(result.QuadPart);
    return error::Success;
  }

  ErrorCode flush() override {
    return ::FlushFileBuffers(handle_.get()) ? error::Success : lastError();
  }

 private:
  FileHandle handle_;
  std::uint32_t access_;
};

// Bits outside the three share flags are dropped.
DWORD shareMode(std::uint32_t share) {
  return ((share & kShareRead) != 0 ? FILE_SHARE_READ : 0) |
         ((share & kShareWrite) != 0 ? FILE_SHARE_WRITE : 0) |
         ((share & kShareDelete) != 0 ? FILE_SHARE_DELETE : 0);
}

DWORD creation(FileDisposition disposition) {
  switch (disposition) {
    case FileDisposition::CreateNew:
      return CREATE_NEW;
    case FileDisposition::CreateAlways:
      return CREATE_ALWAYS;
    case FileDisposition::OpenExisting:
      return OPEN_EXISTING;
    case FileDisposition::OpenAlways:
      return OPEN_ALWAYS;
    case FileDisposition::TruncateExisting:
      return TRUNCATE_EXISTING;
  }
  // Reached only for a value outside the enumeration, which then opens an existing file.
  return OPEN_EXISTING;
}

}  // namespace

ErrorCode Win32Files::open(std::string_view path, const FileOpenOptions& options,
                           std::unique_ptr<File>& out) {
  // An empty path is answered here and never reaches CreateFileW.
  if (path.empty()) return error::PathNotFound;
  // Truncating needs write access, so asking for it without write access is rejected before the
  // system is called.
  if (options.disposition == FileDisposition::TruncateExisting &&
      (options.access & kAccessWrite) == 0) {
    return error::InvalidParameter;
  }
  // Port access bits become GENERIC_READ and GENERIC_WRITE; with neither set, the handle is opened
  // with no data access at all.
  const DWORD access = ((options.access & kAccessRead) != 0 ? GENERIC_READ : 0) |
                       ((options.access & kAccessWrite) != 0 ? GENERIC_WRITE : 0);
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | (options.sequentialScan ? FILE_FLAG_SEQUENTIAL_SCAN : 0);
  FileHandle handle(::CreateFileW(widePath(path).c_str(), access, shareMode(options.share), nullptr,
                                  creation(options.disposition), flags, nullptr));
  // On failure the system's own error code is returned unchanged.
  if (!handle) return lastError();
  // The port's access bits, not the GENERIC ones, are kept for the checks in read and write.
  out = std::make_unique<Win32File>(std::move(handle), options.access);
  return error::Success;
}

ErrorCode Win32Files::remove(std::string_view path) {
  return ::DeleteFileW(widePath(path).c_str()) ? error::Success : lastError();
}

ErrorCode Win32Files::createTemporaryFile(std::string_view folder, std::string_view prefix,
                                          std::string* path) {
  // MAX_PATH characters is the size GetTempFileNameW writes into.
  wchar_t name[MAX_PATH];
  // An empty folder means the current directory.
  std::wstring where = widePath(folder.empty() ? std::string_view(".") : folder);
  // The system adds its own separator; a trailing one of ours would double
  // it. A drive's root ("C:\") keeps its own.
  while (where.size() > 1 && (where.back() == L'\\' || where.back() == L'/') &&
         !(where.size() == 3 && where[1] == L':')) {
    where.pop_back();
  }
  // A unique value of 0 makes the system choose the number and create the empty file, so the name
  // is reserved on return.
  if (::GetTempFileNameW(where.c_str(), widePath(prefix).c_str(), 0, name) == 0) {
    return lastError();
  }
  *path = utf8FromWide(name);
  return error::Success;
}

// Moves from over to, replacing any file already there; the source must already exist.
ErrorCode Win32Files::replace(std::string_view from, std::string_view to) {
  const std::wstring source = widePath(from), target = widePath(to);
  {
    // The new content reaches the disk before any name points at it; a
    // handle that does not share writing or deletion refuses this open, as
    // it would refuse the move.
    FileHandle file(::CreateFileW(source.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return lastError();
    // FlushFileBuffers needs a handle with write access, which is why the source is opened for
    // writing even though nothing is written.
    if (!::FlushFileBuffers(file.get())) return lastError();
  }
  // Write-through: the call returns once the move itself is on the disk.
  if (!::MoveFileExW(source.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return lastError();
  }
  // The flush handle was closed at the end of the block above, before the move ran.
  return error::Success;
}

}  // namespace platform::win32

namespace platform::native {

Files& files() {
  // One port shared by every caller, built on first use.
  static win32::Win32Files port;
  return port;
}

}  // namespace platform::native
