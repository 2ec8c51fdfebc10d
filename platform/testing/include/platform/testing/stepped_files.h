// A Files port that numbers every operation made through it and its files,
// and can make one chosen operation fail or be the moment the program dies.
// It wraps another port (the fake files, or the native ones in a folder of
// the test's own), so a test can run a job once to learn its operations and
// then once per operation with the fault at that one.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace platform::testing {

class SteppedFiles : public Files {
 public:
  enum class Kind { Open, Read, Write, Seek, Size, Flush, Close, Remove, CreateTemporary, Replace };

  struct Operation {
    Kind kind;
    std::string path;
  };

  enum class Fault {
    Refuse,      // the operation fails and does nothing
    DoThenFail,  // the operation happens, then reports `code` all the same
    Die,         // the program dies here: this operation and all after it never
                 // reach the wrapped files, as if the process were killed
  };

  explicit SteppedFiles(Files& inner);
  ~SteppedFiles() override;

  // The fault for operation `index` (counted from 0). A close cannot report
  // a failure; only Die applies to it.
  void faultAt(std::size_t index, Fault fault, ErrorCode code = error::WriteFault);

  const std::vector<Operation>& operations() const;
  // Whether the program "died": nothing since reached the wrapped files.
  bool dead() const;

  ErrorCode open(std::string_view path, const FileOpenOptions& options,
                 std::unique_ptr<File>& out) override;
  ErrorCode remove(std::string_view path) override;
  ErrorCode createTemporaryFile(std::string_view folder, std::string_view prefix,
                                std::string* path) override;
  ErrorCode replace(std::string_view from, std::string_view to) override;
  PathStyle pathStyle() const override;

  static const char* kindName(Kind kind);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::testing
