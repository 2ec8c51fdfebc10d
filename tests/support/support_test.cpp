// The test support itself: folders that leave nothing behind, children that
// get the environment, output and end they were given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test_support/child_process.h"
#include "test_support/temporary_folder.h"

namespace test_support {
namespace {

namespace fs = std::filesystem;

TEST(TemporaryFolder, IsItsOwnAndLeavesNothingBehindEvenWhatWasLocked) {
  fs::path kept;
  {
    TemporaryFolder one("support");
    TemporaryFolder two("support");
    EXPECT_NE(one.path(), two.path());
    EXPECT_TRUE(fs::is_directory(one.path()));
    // rfind from position 0 returning 0 means the folder name starts with vardo-support-.
    EXPECT_EQ(one.path().filename().string().rfind("vardo-support-", 0), 0u);
    EXPECT_EQ(one.path("a b"), (one.path() / "a b").string());

    fs::create_directories(one.path() / "locked" / "inner");
    std::ofstream(one.path() / "locked" / "inner" / "file") << "x";
    // Both levels lose their write right, so the folder can only be removed once each level is
    // unlocked again.
    fs::permissions(one.path() / "locked" / "inner", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(one.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // The path outlives the scope so that it can be checked after the destructor has run.
    kept = one.path();
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(Child, GetsItsVariablesWithoutADisplayAndKeepsWhatItWrites) {
  TemporaryFolder folder("support");
  // DISPLAY falls back to no display when unset, so the expected text shows that the child got
  // CHOSEN but no DISPLAY.
  const std::string script = "echo \"out $CHOSEN ${DISPLAY:-no display}\"; echo err >&2; exit 3";
  const struct {
    ChildOutput output;
    std::string standardError;
    std::string standardOutput;  // in stdout.txt
  } cases[] = {
      {ChildOutput::File, "err\n", "out chosen no display\n"},
      {ChildOutput::WithStandardError, "out chosen no display\nerr\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.output));
    // Removed first so that the second case cannot pass on the file the first one wrote; readFile
    // gives an empty string for a missing file.
    fs::remove(folder.path() / "stdout.txt");
    const ChildResult result =
        runChild("/bin/sh", {"-c", script}, {{"CHOSEN", "chosen"}}, folder.path(), c.output);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_GT(result.peakKiB, 0);
    EXPECT_EQ(result.standardError, c.standardError);
    EXPECT_EQ(readFile(folder.path() / "stdout.txt"), c.standardOutput);
  }

  Child piped("/bin/sh", {"-c", "echo first; echo second"}, {}, folder.path(), ChildOutput::Pipe);
  EXPECT_EQ(piped.readLine(), "first");
  EXPECT_EQ(piped.readLine(), "second");
  // Once the output is used up, readLine gives an empty string.
  EXPECT_EQ(piped.readLine(), "");
  EXPECT_EQ(piped.wait().exitCode, 0);
}

TEST(Child, IsEndedWhenKilledOrLeftAndCannotStartWithoutAProgram) {
  TemporaryFolder folder("support");
  Child sleeper("/bin/sleep", {"60"}, {}, folder.path());
  ASSERT_TRUE(sleeper.started());
  // A killed child reports exit code -1 and no longer counts as started.
  EXPECT_EQ(sleeper.kill().exitCode, -1);
  EXPECT_FALSE(sleeper.started());

  int pid = 0;
  {
    // Only the pid is kept; the Child itself is destroyed at the end of this block.
    Child left("/bin/sleep", {"60"}, {}, folder.path());
    pid = left.pid();
  }
  // Collected, so no such process is left, not even a zombie.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));

  // A program path that does not exist leaves the child unstarted, and waiting on it gives -1.
  Child missing((folder.path() / "missing").string(), {}, {}, folder.path());
  EXPECT_FALSE(missing.started());
  EXPECT_EQ(missing.wait().exitCode, -1);
}

}  // namespace
}  // namespace test_support
