#include "platform/paths.h"

namespace platform {

std::string folderOf(std::string_view path, PathStyle style) {
  std::size_t cut = std::string_view::npos;
  if (style == PathStyle::Posix) {
    cut = path.rfind('/');
  } else {
    cut = path.rfind('\\');
    if (cut == std::string_view::npos) cut = path.rfind(':');
  }
  if (cut == std::string_view::npos) return ".";
  return std::string(path.substr(0, cut + 1));
}

std::string joinPath(std::string_view folder, std::string_view name, PathStyle style) {
  std::string path(folder);
  // Either separator ends a folder already: registry values on Windows end
  // in '\', and some settings carry '/' on both systems.
  if (!path.empty() && path.back() != '/' && path.back() != '\\') {
    path.push_back(style == PathStyle::Posix ? '/' : '\\');
  }
  path.append(name);
  return path;
}

}  // namespace platform
