// The in-place rewrite at every one of its file operations: a run is made
// once to learn them, then once per operation with a failure there, or with
// the process dying there. Whatever happens, the document is the old one or
// the whole new one, and no temporary file stays behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/fake_system.h"
#include "platform/testing/stepped_files.h"
#include "plugin/shrink_document.h"
#include "test_support.h"

namespace glypter {
namespace {

using passes::testing::build;
using passes::testing::kDejaVu;
using platform::ErrorCode;
using platform::testing::FakeFiles;
using platform::testing::FakeSystem;
using platform::testing::SteppedFiles;
using Kind = SteppedFiles::Kind;
using Fault = SteppedFiles::Fault;

const std::string kFolder = "/docs/";
const std::string kDocument = kFolder + "a.pmf";

std::string asText(const passes::testing::ByteVector& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

bool isTemporary(const std::string& path) {
  return path.rfind(kFolder + "FSF", 0) == 0 && path.ends_with(".tmp");
}

// Documents are compared without printing them: they are large.
::testing::AssertionResult holds(const std::optional<std::string>& actual, const std::string& expected,
                                 const char* which) {
  if (actual == expected) return ::testing::AssertionSuccess();
  if (!actual) return ::testing::AssertionFailure() << "no document, expected the " << which << " one";
  const auto diff = std::mismatch(actual->begin(), actual->end(), expected.begin(), expected.end());
  return ::testing::AssertionFailure()
         << "not the " << which << " document: " << actual->size() << " bytes for "
         << expected.size() << ", first difference at " << (diff.first - actual->begin());
}

std::vector<std::string> temporaries(const FakeFiles& files) {
  std::vector<std::string> out;
  for (const std::string& path : files.paths()) {
    if (isTemporary(path)) out.push_back(path);
  }
  return out;
}

// One document, what shrinking it makes, and the file operations that took.
struct Document {
  const char* what;
  std::string old;
  std::string shrunk;       // after one clean run
  std::string shrunkAgain;  // after a second one (the header refreshed)
  std::vector<SteppedFiles::Operation> operations;
  // The operation after which the document is the new one.
  std::size_t commit = 0;
};

struct SteppedRun {
  ShrinkOutcome outcome;
  std::vector<SteppedFiles::Operation> operations;
};

// One run on `system`'s files through the stepped port, with `fault` at
// operation `index` if there is one.
SteppedRun runStepped(FakeSystem& system, std::optional<std::size_t> index = std::nullopt,
               Fault fault = Fault::Refuse, ErrorCode code = platform::error::GenFailure) {
  SteppedFiles stepped(system.files);
  if (index) stepped.faultAt(*index, fault, code);
  platform::Ports ports = system.system().ports();
  ports.files = &stepped;
  platform::System withSteps(ports);
  SteppedRun run;
  run.outcome = shrinkDocument(withSteps, kDocument);
  run.operations = stepped.operations();
  return run;
}

Document prepare(const char* what, const std::string& description) {
  Document d;
  d.what = what;
  d.old = asText(build(description));
  FakeSystem system;
  system.files.setFile(kDocument, d.old);
  const SteppedRun clean = runStepped(system);
  EXPECT_EQ(clean.outcome.result, 1) << what << ": " << stepText(clean.outcome.failedAt);
  d.shrunk = system.files.content(kDocument).value_or("");
  EXPECT_TRUE(d.shrunk != d.old) << what;
  EXPECT_EQ(shrinkDocument(system, kDocument).result, 1) << what;
  d.shrunkAgain = system.files.content(kDocument).value_or("");
  d.operations = clean.operations;
  const auto commit = std::find_if(d.operations.rbegin(), d.operations.rend(), [](const auto& op) {
    return op.kind == Kind::Replace || (op.kind == Kind::Write && op.path == kDocument);
  });
  EXPECT_NE(commit, d.operations.rend()) << what;
  d.commit = static_cast<std::size_t>(d.operations.rend() - commit) - 1;
  return d;
}

// A document rewritten through a temporary file (a font to subset and a blob
// big enough for several writes), one with nothing to shrink whose header is
// refreshed where it lies, and an old one with a short header that has to be
// rewritten.
const std::vector<Document>& documents() {
  static const std::vector<Document> all = {
      prepare("fonts to subset",
              "header compressed=1\nstart\npage\nfont " + kDejaVu +
                  "\ntext \"Hello\"\nblob id=1 size=150000 random\npage\ntext \"again\"\nend\n"),
      prepare("header refreshed in place",
              "header pageCountPlusOne=0 sizeRatio=1\nstart\npage\ntext \"abc\"\nblob id=1 size=40000\nend\n"),
      prepare("short header rewritten", "header version=1\nstart\npage\ntext \"abc\"\nend\n"),
  };
  return all;
}

std::string describe(const Document& d, std::size_t index) {
  const auto& op = d.operations[index];
  return std::string(d.what) + ": operation " + std::to_string(index) + " of " +
         std::to_string(d.operations.size()) + ", " + SteppedFiles::kindName(op.kind) + " " +
         op.path;
}

TEST(ShrinkCrashSafety, TheRewriteUsesTheOperationsThatMakeItSafe) {
  const Document& d = documents()[0];
  auto count = [&](Kind kind) {
    return std::count_if(d.operations.begin(), d.operations.end(),
                         [&](const auto& op) { return op.kind == kind; });
  };
  // Several writes, so that a failure can come between them; the temporary
  // file flushed through its own handle before it takes the document's place.
  EXPECT_GE(count(Kind::Write), 3);
  ASSERT_EQ(count(Kind::Replace), 1);
  const auto flush = std::find_if(d.operations.begin(), d.operations.end(),
                                  [](const auto& op) { return op.kind == Kind::Flush; });
  ASSERT_NE(flush, d.operations.end());
  EXPECT_TRUE(isTemporary(flush->path));
  EXPECT_LT(flush - d.operations.begin(), static_cast<std::ptrdiff_t>(d.commit));
  EXPECT_EQ(d.operations[d.commit].kind, Kind::Replace);
}

// Every operation refused in turn, and those that can go through and still
// report a failure (a write cut short, a flush, a rename whose folder could
// not be made durable) done and then failed.
TEST(ShrinkCrashSafety, AFailureAtAnyOperationReportsFailureAndLeavesTheOldOrTheWholeNewDocument) {
  for (const Document& d : documents()) {
    for (std::size_t k = 0; k < d.operations.size(); ++k) {
      const Kind kind = d.operations[k].kind;
      if (kind == Kind::Close) continue;  // a close reports nothing
      std::vector<Fault> faults = {Fault::Refuse};
      if (kind == Kind::Write || kind == Kind::Flush || kind == Kind::Replace) {
        faults.push_back(Fault::DoThenFail);
      }
      for (Fault fault : faults) {
        SCOPED_TRACE(describe(d, k) + (fault == Fault::Refuse ? ", refused" : ", done then failed"));
        const ErrorCode code =
            kind == Kind::Write ? platform::error::DiskFull : platform::error::GenFailure;
        FakeSystem system;
        system.files.setFile(kDocument, d.old);
        const SteppedRun run = runStepped(system, k, fault, code);
        EXPECT_EQ(run.outcome.result, 0);
        EXPECT_NE(run.outcome.failedAt, ShrinkStep::None);
        EXPECT_EQ(run.outcome.error, code) << stepText(run.outcome.failedAt);
        const bool committed = fault == Fault::DoThenFail && k == d.commit;
        EXPECT_TRUE(committed ? holds(system.files.content(kDocument), d.shrunk, "new")
                              : holds(system.files.content(kDocument), d.old, "old"));
        EXPECT_EQ(system.files.paths(), std::vector<std::string>{kDocument});
        EXPECT_EQ(system.files.openCount(), 0);
      }
    }
  }
}

// The process dies at each operation in turn: nothing after it happens, not
// even the clean-up on the way out. The document is then the old or the
// whole new one, with at most the temporary file beside it, and the next run
// finishes the job without leaving a temporary file of its own.
//
// The temporary file of a run that died stays where it is: the next run
// cannot tell it from that of another run busy beside it in the same folder
// (two documents shrunk at once), and taking that one away would make the
// other run fail.
TEST(ShrinkCrashSafety, AProcessKilledAtAnyOperationLeavesTheOldOrTheWholeNewDocument) {
  for (const Document& d : documents()) {
    for (std::size_t k = 0; k < d.operations.size(); ++k) {
      SCOPED_TRACE(describe(d, k));
      FakeSystem system;
      system.files.setFile(kDocument, d.old);
      runStepped(system, k, Fault::Die);

      const std::optional<std::string> left = system.files.content(kDocument);
      ASSERT_TRUE(left == d.old || left == d.shrunk)
          << (left ? "a broken document" : "no document");
      const std::vector<std::string> stale = temporaries(system.files);
      EXPECT_LE(stale.size(), 1u);
      EXPECT_EQ(system.files.paths().size(), 1 + stale.size());

      const ShrinkOutcome next = shrinkDocument(system, kDocument);
      EXPECT_EQ(next.result, 1) << stepText(next.failedAt);
      EXPECT_TRUE(left == d.old ? holds(system.files.content(kDocument), d.shrunk, "new")
                                : holds(system.files.content(kDocument), d.shrunkAgain, "refreshed"));
      EXPECT_EQ(temporaries(system.files), stale);
      EXPECT_EQ(system.files.paths().size(), 1 + stale.size());
      EXPECT_EQ(system.files.openCount(), 0);
    }
  }
}

// The disk fills up at any byte of the temporary file: the write that finds
// it full fails, the document stays as it was, the temporary file goes, and
// the caller hears that the disk is full.
TEST(ShrinkCrashSafety, AFullDiskLeavesTheDocumentUnchangedAndNoTemporaryFile) {
  const Document& d = documents()[0];
  const std::uint64_t size = d.shrunk.size();
  for (std::uint64_t room : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{56},
                             std::uint64_t{4096}, std::uint64_t{64 * 1024},
                             std::uint64_t{64 * 1024 + 1}, size / 2, size - 1}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " of " + std::to_string(size) + " bytes");
    FakeSystem system;
    system.files.setFile(kDocument, d.old);
    system.files.failWriteAt("", room, platform::error::DiskFull);
    const ShrinkOutcome outcome = shrinkDocument(system, kDocument);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.failedAt, ShrinkStep::Rewrite);
    EXPECT_EQ(outcome.error, platform::error::DiskFull);
    EXPECT_TRUE(holds(system.files.content(kDocument), d.old, "old"));
    EXPECT_EQ(system.files.paths(), std::vector<std::string>{kDocument});
    EXPECT_EQ(system.files.openCount(), 0);
  }
}

}  // namespace
}  // namespace glypter
