// Path syntax of the two systems, as pure text rules: the Files port tells
// which one its system uses, and both are tested on every system.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class PathStyle {
  Posix,    // folders end at '/'
  Windows,  // folders end at '\' (or '/'), a drive at its ':'
};

// The folder part of `path` with its final separator, or "." when the path
// names no folder.
std::string folderOf(std::string_view path, PathStyle style);

// `name` inside `folder`: the style's separator goes between them unless the
// folder already ends in one; an empty folder leaves `name` relative.
std::string joinPath(std::string_view folder, std::string_view name, PathStyle style);

}  // namespace platform
