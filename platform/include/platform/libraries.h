// Loading shared libraries by path and finding their symbols.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/errors.h"

namespace platform {

class Library {
 public:
  // Unloads the library.
  virtual ~Library() = default;

  // The address of an exported symbol, or null (with `error` set to
  // error::ProcNotFound when given).
  virtual void* symbol(const char* name, ErrorCode* error = nullptr) = 0;

  template <typename Fn>
  Fn function(const char* name, ErrorCode* error = nullptr) {
    return reinterpret_cast<Fn>(symbol(name, error));
  }
};

class Libraries {
 public:
  virtual ~Libraries() = default;

  // Loads a library. A path without a folder is searched the system's way.
  // Returns 0, error::ModNotFound (no such file), error::BadExeFormat (not a
  // loadable library) or another Win32 code.
  virtual ErrorCode load(std::string_view path, std::unique_ptr<Library>& out) = 0;

  // The file name of the library called `baseName` on this system
  // ("VardoLog.so" here, "VardoLog.dll" on Windows).
  virtual std::string fileName(std::string_view baseName) const = 0;

  // The folder shared components are installed under when no setting names
  // one; empty for a path relative to the current folder.
  virtual std::string defaultComponentsFolder() const = 0;
};

}  // namespace platform
