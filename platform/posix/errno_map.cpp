#include <cerrno>

#include "posix_ports.h"

namespace platform::posix {

ErrorCode win32FromErrno(int error) {
  struct Entry {
    int error;
    ErrorCode code;
  };
  static constexpr Entry kTable[] = {
      {0, error::Success},
      {ENOENT, error::FileNotFound},
      {ENOTDIR, error::PathNotFound},
      {ELOOP, error::PathNotFound},
      {EACCES, error::AccessDenied},
      {EPERM, error::AccessDenied},
      {EISDIR, error::AccessDenied},
      {EROFS, error::WriteProtect},
      {EEXIST, error::FileExists},
      {EMFILE, error::TooManyOpenFiles},
      {ENFILE, error::TooManyOpenFiles},
      {ENOMEM, error::NotEnoughMemory},
      {ENOSPC, error::DiskFull},
      {EDQUOT, error::DiskFull},
      {EFBIG, error::FileTooLarge},
      {ENAMETOOLONG, error::FilenameExcedRange},
      {EINVAL, error::InvalidParameter},
      {EBADF, error::InvalidHandle},
      {EXDEV, error::NotSameDevice},
      {EBUSY, error::Busy},
      {ETXTBSY, error::SharingViolation},
      {ENOTEMPTY, error::DirNotEmpty},
      {ESPIPE, error::Seek},
      {EPIPE, error::BrokenPipe},
      {EIO, error::GenFailure},
      {ENOSYS, error::CallNotImplemented},
      {ENOTSUP, error::NotSupported},
      {ENOEXEC, error::BadExeFormat},
      {E2BIG, error::BadLength},
      {ETIMEDOUT, error::Timeout},
      {ECANCELED, error::Cancelled},
      {EILSEQ, error::NoUnicodeTranslation},
  };
  for (const Entry& e : kTable) {
    if (e.error == error) return e.code;
  }
  return error::GenFailure;
}

}  // namespace platform::posix
