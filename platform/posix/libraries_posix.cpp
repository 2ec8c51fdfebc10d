/*
 * Opens shared libraries with dlopen and wraps each handle in a PosixLibrary, which resolves
 * symbols through dlsym and closes the handle when destroyed. load binds all symbols at once and
 * keeps them local, and turns dlopen's failure text into a Win32-style code via loadFailure.
 * libraries() returns one shared PosixLibraries.
 */
#include <dlfcn.h>
#include <sys/stat.h>

#include <string>

#include "platform/native.h"
#include "posix_ports.h"

namespace platform::posix {
namespace {

class PosixLibrary final : public Library {
 public:
  explicit PosixLibrary(void* handle) : handle_(handle) {}
  ~PosixLibrary() override { ::dlclose(handle_); }
  PosixLibrary(const PosixLibrary&) = delete;
  PosixLibrary& operator=(const PosixLibrary&) = delete;

  void* symbol(const char* name, ErrorCode* error) override {
    ::dlerror();
    void* address = ::dlsym(handle_, name);
    // A symbol can resolve to a null address, so a name is missing only when dlerror reports an
    // error; the dlerror call just before clears stale text so this test sees only this lookup.
    const bool found = address != nullptr || ::dlerror() == nullptr;
    if (error != nullptr) *error = found ? error::Success : error::ProcNotFound;
    return found ? address : nullptr;
  }

 private:
  void* handle_;
};

// dlopen tells its reasons only as text; these are the ones glibc writes.
ErrorCode loadFailure(const std::string& path, const char* message) {
  const std::string text = message != nullptr ? message : "";
  if (text.find("undefined symbol") != std::string::npos) return error::ProcNotFound;
  if (text.find("Permission denied") != std::string::npos) return error::AccessDenied;
  if (text.find("No such file") != std::string::npos) {
    // The library is there but something it needs is not: Windows names
    // the missing dependency with the same code.
    return error::ModNotFound;
  }
  struct stat info;
  // Only for a path containing a slash can stat show that the file itself is absent; a bare name,
  // or an existing file that failed for another reason, is reported as a bad format.
  if (path.find('/') != std::string::npos && ::stat(path.c_str(), &info) != 0) {
    return error::ModNotFound;
  }
  return error::BadExeFormat;
}

}  // namespace

ErrorCode PosixLibraries::load(std::string_view pathView, std::unique_ptr<Library>& out) {
  const std::string path(pathView);
  if (path.empty()) return error::ModNotFound;
  ::dlerror();
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return loadFailure(path, ::dlerror());
  out = std::make_unique<PosixLibrary>(handle);
  return error::Success;
}

std::string PosixLibraries::fileName(std::string_view baseName) const {
  return std::string(baseName) + ".so";
}

}  // namespace platform::posix

namespace platform::native {

Libraries& libraries() {
  static posix::PosixLibraries port;
  return port;
}

}  // namespace platform::native
