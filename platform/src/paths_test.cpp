#include "platform/paths.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Paths, FolderOfCutsAfterTheLastSeparatorOfItsStyle) {
  struct Case {
    PathStyle style;
    const char* path;
    const char* folder;
  };
  const Case cases[] = {
      {PathStyle::Posix, "/var/spool/doc.pmf", "/var/spool/"},
      {PathStyle::Posix, "spool/doc.pmf", "spool/"},
      {PathStyle::Posix, "/doc.pmf", "/"},
      {PathStyle::Posix, "doc.pmf", "."},
      {PathStyle::Posix, "odd\\name:x.pmf", "."},
      {PathStyle::Windows, "C:\\Spool\\doc.pmf", "C:\\Spool\\"},
      {PathStyle::Windows, "\\\\server\\share\\doc.pmf", "\\\\server\\share\\"},
      {PathStyle::Windows, "C:doc.pmf", "C:"},
      {PathStyle::Windows, "doc.pmf", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(folderOf(c.path, c.style), c.folder) << c.path;
}

TEST(Paths, JoinAddsOneSeparatorOfItsStyle) {
  struct Case {
    PathStyle style;
    const char* folder;
    const char* joined;
  };
  const Case cases[] = {
      {PathStyle::Posix, "/usr/lib/vardo", "/usr/lib/vardo/x"},
      {PathStyle::Posix, "/usr/lib/vardo/", "/usr/lib/vardo/x"},
      {PathStyle::Posix, "", "x"},
      {PathStyle::Windows, "C:\\Program Files\\Common Files", "C:\\Program Files\\Common Files\\x"},
      {PathStyle::Windows, "C:\\Common\\", "C:\\Common\\x"},
      {PathStyle::Windows, "C:/Common/", "C:/Common/x"},
      {PathStyle::Windows, "", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(joinPath(c.folder, "x", c.style), c.joined) << c.folder;
}

}  // namespace
}  // namespace platform
