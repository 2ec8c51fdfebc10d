// The in-place rewrite at every one of its file operations: a run is made
// once to learn them, then once per operation with a failure there, or with
// the process dying there, over the fake files and over the system's own in a
// folder of the test's. Whatever happens, the document is the old one or the
// whole new one; a run that fails leaves no temporary file, a run that dies
// at most its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/native.h"
#include "platform/testing/fake_system.h"
#include "platform/testing/stepped_files.h"
#include "plugin/shrink_document.h"
#include "test_support.h"
#include "test_support/temporary_folder.h"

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

std::string asText(const passes::testing::ByteVector& bytes) {
  return std::string(bytes.begin(), bytes.end());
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

// Where the document lies: in the fake files, or in a folder of the test's
// own through the system's files. Everything is seen through the Files port
// but the listing of the folder.
class Place {
 public:
  virtual ~Place() = default;
  virtual platform::Files& files() = 0;
  virtual const std::string& document() const = 0;
  // The names of the files beside the document, the document's among them.
  virtual std::vector<std::string> names() const = 0;
  // Handles left open, where that can be seen.
  virtual std::optional<int> openCount() const { return std::nullopt; }

  void put(const std::string& content) {
    std::unique_ptr<platform::File> file;
    platform::FileOpenOptions options;
    options.access = platform::kAccessWrite;
    options.disposition = platform::FileDisposition::CreateAlways;
    ASSERT_EQ(files().open(document(), options, file), 0);
    ASSERT_EQ(file->write(content.data(), static_cast<std::uint32_t>(content.size())), 0);
  }
  std::optional<std::string> content() {
    std::unique_ptr<platform::FileView> view;
    if (files().view(document(), view) != 0) return std::nullopt;
    const auto bytes = view->bytes();
    return std::string(bytes.begin(), bytes.end());
  }
  std::vector<std::string> temporaries() const {
    std::vector<std::string> out;
    for (const std::string& name : names()) {
      if (name.starts_with("FSF") && name.ends_with(".tmp")) out.push_back(name);
    }
    return out;
  }
};

class FakePlace final : public Place {
 public:
  platform::Files& files() override { return files_; }
  const std::string& document() const override { return document_; }
  std::vector<std::string> names() const override {
    std::vector<std::string> out;
    for (const std::string& path : files_.paths()) {
      if (path.starts_with(kFolder)) out.push_back(path.substr(kFolder.size()));
    }
    return out;
  }
  std::optional<int> openCount() const override { return files_.openCount(); }

 private:
  static inline const std::string kFolder = "/docs/";
  FakeFiles files_;
  std::string document_ = kFolder + "a.pmf";
};

class NativePlace final : public Place {
 public:
  platform::Files& files() override { return platform::native::files(); }
  const std::string& document() const override { return document_; }
  std::vector<std::string> names() const override {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  test_support::TemporaryFolder folder_{"crash-safety"};
  std::string document_ = folder_.path("a.pmf");
};

enum class Backend { Fake, Native };

void PrintTo(Backend backend, std::ostream* out) {
  *out << (backend == Backend::Fake ? "fake files" : "the system's files");
}

std::unique_ptr<Place> makePlace(Backend backend) {
  if (backend == Backend::Native) return std::make_unique<NativePlace>();
  return std::make_unique<FakePlace>();
}

// The fake system's other ports with the place's files.
platform::System systemWith(FakeSystem& system, platform::Files& files) {
  platform::Ports ports = system.system().ports();
  ports.files = &files;
  return platform::System(ports);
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

// One run on the place's files through the stepped port, with `fault` at
// operation `index` if there is one.
SteppedRun runStepped(Place& place, std::optional<std::size_t> index = std::nullopt,
                      Fault fault = Fault::Refuse, ErrorCode code = platform::error::GenFailure) {
  SteppedFiles stepped(place.files());
  if (index) stepped.faultAt(*index, fault, code);
  FakeSystem system;
  SteppedRun run;
  platform::System withSteps = systemWith(system, stepped);
  run.outcome = shrinkDocument(withSteps, place.document());
  run.operations = stepped.operations();
  return run;
}

ShrinkOutcome runPlain(Place& place) {
  FakeSystem system;
  platform::System withPlace = systemWith(system, place.files());
  return shrinkDocument(withPlace, place.document());
}

Document prepare(Backend backend, const char* what, const std::string& description) {
  Document d;
  d.what = what;
  d.old = asText(build(description));
  const auto place = makePlace(backend);
  place->put(d.old);
  const SteppedRun clean = runStepped(*place);
  EXPECT_EQ(clean.outcome.result, 1) << what << ": " << stepText(clean.outcome.failedAt);
  d.shrunk = place->content().value_or("");
  EXPECT_TRUE(d.shrunk != d.old) << what;
  EXPECT_EQ(runPlain(*place).result, 1) << what;
  d.shrunkAgain = place->content().value_or("");
  d.operations = clean.operations;
  const std::string& document = place->document();
  const auto commit = std::find_if(d.operations.rbegin(), d.operations.rend(), [&](const auto& op) {
    return op.kind == Kind::Replace || (op.kind == Kind::Write && op.path == document);
  });
  EXPECT_NE(commit, d.operations.rend()) << what;
  d.commit = static_cast<std::size_t>(d.operations.rend() - commit) - 1;
  return d;
}

// A document rewritten through a temporary file (a font to subset and a blob
// big enough for several writes), one with nothing to shrink whose header is
// refreshed where it lies, and an old one with a short header that has to be
// rewritten.
const std::vector<Document>& documents(Backend backend) {
  auto all = [](Backend b) {
    return std::vector<Document>{
        prepare(b, "fonts to subset",
                "header compressed=1\nstart\npage\nfont " + kDejaVu +
                    "\ntext \"Hello\"\nblob id=1 size=150000 random\npage\ntext \"again\"\nend\n"),
        prepare(b, "header refreshed in place",
                "header pageCountPlusOne=0 sizeRatio=1\nstart\npage\ntext \"abc\"\nblob id=1 "
                "size=40000\nend\n"),
        prepare(b, "short header rewritten", "header version=1\nstart\npage\ntext \"abc\"\nend\n"),
    };
  };
  static const std::vector<Document> fake = all(Backend::Fake);
  if (backend == Backend::Fake) return fake;
  static const std::vector<Document> native = all(Backend::Native);
  return native;
}

std::string describe(const Document& d, std::size_t index) {
  const auto& op = d.operations[index];
  return std::string(d.what) + ": operation " + std::to_string(index) + " of " +
         std::to_string(d.operations.size()) + ", " + SteppedFiles::kindName(op.kind) + " " +
         op.path;
}

class ShrinkCrashSafety : public ::testing::TestWithParam<Backend> {};

TEST_P(ShrinkCrashSafety, TheRewriteUsesTheOperationsThatMakeItSafe) {
  const Document& d = documents(GetParam())[0];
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
  EXPECT_NE(flush->path.find("FSF"), std::string::npos);
  EXPECT_LT(flush - d.operations.begin(), static_cast<std::ptrdiff_t>(d.commit));
  EXPECT_EQ(d.operations[d.commit].kind, Kind::Replace);
}

// Every operation refused in turn, and those that can go through and still
// report a failure (a write cut short, a flush, a rename whose folder could
// not be made durable) done and then failed.
TEST_P(ShrinkCrashSafety, AFailureAtAnyOperationReportsFailureAndLeavesTheOldOrTheWholeNewDocument) {
  for (const Document& d : documents(GetParam())) {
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
        const auto place = makePlace(GetParam());
        place->put(d.old);
        const SteppedRun run = runStepped(*place, k, fault, code);
        EXPECT_EQ(run.outcome.result, 0);
        EXPECT_NE(run.outcome.failedAt, ShrinkStep::None);
        EXPECT_EQ(run.outcome.error, code) << stepText(run.outcome.failedAt);
        const bool committed = fault == Fault::DoThenFail && k == d.commit;
        EXPECT_TRUE(committed ? holds(place->content(), d.shrunk, "new")
                              : holds(place->content(), d.old, "old"));
        EXPECT_EQ(place->names(), std::vector<std::string>{"a.pmf"});
        EXPECT_EQ(place->openCount().value_or(0), 0);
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
TEST_P(ShrinkCrashSafety, AProcessKilledAtAnyOperationLeavesTheOldOrTheWholeNewDocument) {
  for (const Document& d : documents(GetParam())) {
    for (std::size_t k = 0; k < d.operations.size(); ++k) {
      SCOPED_TRACE(describe(d, k));
      const auto place = makePlace(GetParam());
      place->put(d.old);
      runStepped(*place, k, Fault::Die);

      const std::optional<std::string> left = place->content();
      ASSERT_TRUE(left == d.old || left == d.shrunk)
          << (left ? "a broken document" : "no document");
      const std::vector<std::string> stale = place->temporaries();
      EXPECT_LE(stale.size(), 1u);
      EXPECT_EQ(place->names().size(), 1 + stale.size());

      const ShrinkOutcome next = runPlain(*place);
      EXPECT_EQ(next.result, 1) << stepText(next.failedAt);
      EXPECT_TRUE(left == d.old ? holds(place->content(), d.shrunk, "new")
                                : holds(place->content(), d.shrunkAgain, "refreshed"));
      EXPECT_EQ(place->temporaries(), stale);
      EXPECT_EQ(place->names().size(), 1 + stale.size());
      EXPECT_EQ(place->openCount().value_or(0), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ShrinkCrashSafety,
                         ::testing::Values(Backend::Fake, Backend::Native),
                         [](const ::testing::TestParamInfo<Backend>& param) {
                           return param.param == Backend::Fake ? "FakeFiles" : "SystemFiles";
                         });

// The disk fills up at any byte of the temporary file: the write that finds
// it full fails, the document stays as it was, the temporary file goes, and
// the caller hears that the disk is full.
TEST(ShrinkOnAFullDisk, LeavesTheDocumentUnchangedAndNoTemporaryFile) {
  const Document& d = documents(Backend::Fake)[0];
  const std::string document = "/docs/a.pmf";
  const std::uint64_t size = d.shrunk.size();
  for (std::uint64_t room : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{56},
                             std::uint64_t{4096}, std::uint64_t{64 * 1024},
                             std::uint64_t{64 * 1024 + 1}, size / 2, size - 1}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " of " + std::to_string(size) + " bytes");
    FakeSystem system;
    system.files.setFile(document, d.old);
    system.files.failWriteAt("", room, platform::error::DiskFull);
    const ShrinkOutcome outcome = shrinkDocument(system, document);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.failedAt, ShrinkStep::Rewrite);
    EXPECT_EQ(outcome.error, platform::error::DiskFull);
    EXPECT_TRUE(holds(system.files.content(document), d.old, "old"));
    EXPECT_EQ(system.files.paths(), std::vector<std::string>{document});
    EXPECT_EQ(system.files.openCount(), 0);
  }
}

}  // namespace
}  // namespace glypter
