// Files: the fake and the native backend answer the same way.
#include <gtest/gtest.h>

#include <cctype>

#include "contract_support.h"
#include "native_subjects.h"
#include "platform/testing/fake_files.h"

namespace platform::contract {
namespace {

// Adapts the in-memory FakeFiles to the fixture, with paths under "/virtual" joined by '/'. put
// and content go straight to the fake's store, not through a File handle, so a test can set up and
// inspect a file without opening handles of its own.
struct FakeFilesSubject {
  static constexpr char kSeparator = '/';
  testing::FakeFiles files;
  std::string folder() const { return "/virtual"; }
  std::string path(const std::string& name) const { return "/virtual/" + name; }
  void put(const std::string& p, const std::string& content) { files.setFile(p, content); }
  std::optional<std::string> content(const std::string& p) const { return files.content(p); }
};

// Gives the native subject the same kSeparator constant the fake has, so the temporary-name checks
// can build the expected prefix from either subject.
struct NativeFilesWithSeparator : NativeFilesSubject {
  static constexpr char kSeparator = kNativeSeparator;
};

// Typed fixture: every TYPED_TEST below runs once per subject, so each expectation holds for both
// backends. A subject must supply files, folder, path, put, content and kSeparator.
template <typename Subject>
class FilesContract : public ::testing::Test {
 protected:
  Subject subject;
  Files& files() { return subject.files; }

  ErrorCode open(const std::string& name, std::uint32_t access, std::uint32_t share,
                 FileDisposition disposition, std::unique_ptr<File>& out) {
    // Names are relative to the subject; access, share and disposition go in one brace-built
    // options value.
    return files().open(subject.path(name), {access, share, disposition}, out);
  }
  // Reads in 7-byte pieces so that longer contents take several calls, and stops on the first
  // error or on a read that returns zero bytes, which is the end. "data" takes one read of 4, then
  // one of 0.
  std::string readAll(File& file) {
    std::string out;
    char buffer[7];
    std::uint32_t got = 0;
    while (file.read(buffer, sizeof buffer, &got) == error::Success && got != 0)
      out.append(buffer, got);
    return out;
  }
};

using Subjects = ::testing::Types<FakeFilesSubject, NativeFilesWithSeparator>;
TYPED_TEST_SUITE(FilesContract, Subjects);

TYPED_TEST(FilesContract, DispositionsDecideBetweenCreatingOpeningAndTruncating) {
  using D = FileDisposition;
  // Each row: the disposition, whether a file holding "old" exists beforehand, the code expected,
  // and the content afterwards, where nullopt means no file was left. For example, OpenExisting on
  // a missing file fails and creates nothing, while CreateAlways on "old" leaves it empty.
  const struct {
    D disposition;
    bool exists;
    ErrorCode code;
    std::optional<std::string> after;
  } cases[] = {
      {D::CreateNew, false, error::Success, ""},
      {D::CreateNew, true, error::FileExists, "old"},
      {D::CreateAlways, false, error::Success, ""},
      {D::CreateAlways, true, error::Success, ""},
      {D::OpenExisting, false, error::FileNotFound, std::nullopt},
      {D::OpenExisting, true, error::Success, "old"},
      {D::OpenAlways, false, error::Success, ""},
      {D::OpenAlways, true, error::Success, "old"},
      {D::TruncateExisting, false, error::FileNotFound, std::nullopt},
      {D::TruncateExisting, true, error::Success, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A fresh name per row keeps rows apart; n is incremented here, so the failure messages show a
    // row number counted from 1.
    const std::string name = "d" + std::to_string(n++);
    if (c.exists) this->subject.put(this->subject.path(name), "old");
    std::unique_ptr<File> file;
    EXPECT_EQ(this->open(name, kAccessReadWrite, kShareRead, c.disposition, file), c.code) << n;
    // A handle comes back exactly when the open succeeds.
    EXPECT_EQ(file != nullptr, c.code == error::Success) << n;
    // Closed before the content is read back through the subject.
    file.reset();
    EXPECT_EQ(this->subject.content(this->subject.path(name)), c.after) << n;
  }
  std::unique_ptr<File> file;
  this->subject.put(this->subject.path("ro"), "x");
  // Truncating needs write access, so a read-only handle with TruncateExisting is refused as
  // InvalidParameter.
  EXPECT_EQ(this->open("ro", kAccessRead, kShareRead, D::TruncateExisting, file),
            error::InvalidParameter);
}

TYPED_TEST(FilesContract, ReadWriteSeekAndSize) {
  std::unique_ptr<File> file;
  ASSERT_EQ(this->open("f", kAccessReadWrite, kShareNone, FileDisposition::CreateNew, file),
            error::Success);
  ASSERT_EQ(file->write("hello world", 11), error::Success);
  std::uint64_t position = 0, size = 0;
  ASSERT_EQ(file->size(&size), error::Success);
  EXPECT_EQ(size, 11u);
  // A zero-length read with null buffer and null count succeeds.
  EXPECT_EQ(file->read(nullptr, 0, nullptr), error::Success);
  char buffer[16];
  std::uint32_t got = 99;
  // Writing 11 bytes left the position at the end, so this read succeeds with got overwritten from
  // 99 to 0.
  EXPECT_EQ(file->read(buffer, 4, &got), error::Success);
  EXPECT_EQ(got, 0u);  // at the end

  // Applied in order, each from where the last success left off: 0, then +6 gives 6, end-5 gives
  // 6, current-7 would be -1 and end-12 would be -1, both NegativeSeek with 6 kept, then +2 gives
  // 8.
  const struct {
    std::int64_t offset;
    SeekOrigin origin;
    ErrorCode code;
    std::uint64_t position;
  } seeks[] = {
      {0, SeekOrigin::Begin, error::Success, 0},
      {6, SeekOrigin::Current, error::Success, 6},
      {-5, SeekOrigin::End, error::Success, 6},
      {-7, SeekOrigin::Current, error::NegativeSeek, 6},
      {-12, SeekOrigin::End, error::NegativeSeek, 6},
      {2, SeekOrigin::Current, error::Success, 8},
  };
  for (const auto& s : seeks) {
    // Preset so that a success which leaves the position unwritten is caught; it is checked only
    // on success.
    position = 12345;
    EXPECT_EQ(file->seek(s.offset, s.origin, &position), s.code) << s.offset;
    if (s.code == error::Success) {
      EXPECT_EQ(position, s.position) << s.offset;
    }
  }
  // From position 8, asking for 16 bytes yields only the last 3 of the 11.
  EXPECT_EQ(file->read(buffer, 16, &got), error::Success);
  EXPECT_EQ(std::string(buffer, got), "rld");

  // Writing past the end fills the gap with zeros.
  ASSERT_EQ(file->seek(2, SeekOrigin::End), error::Success);
  ASSERT_EQ(file->write("!", 1), error::Success);
  ASSERT_EQ(file->flush(), error::Success);
  file.reset();
  EXPECT_EQ(this->subject.content(this->subject.path("f")), std::string("hello world\0\0!", 14));
}

TYPED_TEST(FilesContract, AHandleDoesOnlyWhatItsAccessAllows) {
  this->subject.put(this->subject.path("a"), "data");
  std::unique_ptr<File> reader, writer;
  ASSERT_EQ(
      this->open("a", kAccessRead, kShareRead | kShareWrite, FileDisposition::OpenExisting, reader),
      error::Success);
  // The read-only handle opens, but writing through it is denied.
  EXPECT_EQ(reader->write("x", 1), error::AccessDenied);
  // Opens because each handle's sharing covers the other's access.
  ASSERT_EQ(this->open("a", kAccessWrite, kShareRead | kShareWrite, FileDisposition::OpenExisting,
                       writer),
            error::Success);
  char c;
  std::uint32_t got = 0;
  EXPECT_EQ(writer->read(&c, 1, &got), error::AccessDenied);
  // The reader is unaffected by the refused write and the writer.
  EXPECT_EQ(this->readAll(*reader), "data");
}

TYPED_TEST(FilesContract, SharingFollowsTheWindowsRules) {
  const std::uint32_t R = kAccessRead, W = kAccessWrite, RW = kAccessReadWrite;
  const std::uint32_t sR = kShareRead, sW = kShareWrite, sRW = kShareRead | kShareWrite;
  // Traced rows bear out the rule that the second open succeeds only when the first's share covers
  // the second's access and the second's share covers the first's. Row 5: the first writes and the
  // second shares only reading, so it is refused; row 10: both conditions hold.
  const struct {
    std::uint32_t firstAccess, firstShare, secondAccess, secondShare;
    ErrorCode code;
  } cases[] = {
      {R, sR, R, sR, error::Success},
      {R, sR, W, sRW, error::SharingViolation},
      {R, sRW, W, sRW, error::Success},
      {W, sR, R, sRW, error::Success},
      {W, sR, R, sR, error::SharingViolation},
      {W, sR, W, sRW, error::SharingViolation},
      {RW, kShareNone, R, sRW, error::SharingViolation},
      {R, sR, R, kShareNone, error::SharingViolation},
      {W, sW, W, sW, error::Success},
      {W, sRW, R, sW, error::Success},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "s" + std::to_string(n++);
    this->subject.put(this->subject.path(name), "keep");
    std::unique_ptr<File> first, second;
    ASSERT_EQ(this->open(name, c.firstAccess, c.firstShare, FileDisposition::OpenExisting, first),
              error::Success)
        << n;
    EXPECT_EQ(
        this->open(name, c.secondAccess, c.secondShare, FileDisposition::OpenExisting, second),
        c.code)
        << n;
    // Closed so a successful second handle cannot affect the truncation check.
    second.reset();
    // A refused open must not truncate what the first handle holds (looked at
    // once that handle has gone: it may deny reading to everyone else).
    if (c.code != error::Success) {
      // Adding write access can only add to the conflict, so a refused row stays refused even with
      // a disposition that would otherwise empty the file.
      EXPECT_EQ(this->open(name, c.secondAccess | W, c.secondShare, FileDisposition::CreateAlways,
                           second),
                error::SharingViolation)
          << n;
    }
    first.reset();
    EXPECT_EQ(this->subject.content(this->subject.path(name)), "keep") << n;
    // With the first handle gone the same open succeeds, so the refusal came only from that
    // handle.
    EXPECT_EQ(
        this->open(name, c.secondAccess, c.secondShare, FileDisposition::OpenExisting, second),
        error::Success)
        << n;
  }
}

// pathExists is false for a missing file and for a file in a missing folder, true even while a
// handle denies all sharing, and false again after removal.
TYPED_TEST(FilesContract, APathExistsWhileAFileIsThereEvenWhenHeldWithoutSharing) {
  const std::string path = this->subject.path("e");
  EXPECT_FALSE(this->files().pathExists(path));
  EXPECT_FALSE(this->files().pathExists(this->subject.path("no-folder/e")));
  this->subject.put(path, "x");
  std::unique_ptr<File> held;
  ASSERT_EQ(this->open("e", kAccessRead, kShareNone, FileDisposition::OpenExisting, held),
            error::Success);
  EXPECT_TRUE(this->files().pathExists(path));
  held.reset();
  ASSERT_EQ(this->files().remove(path), error::Success);
  EXPECT_FALSE(this->files().pathExists(path));
}

TYPED_TEST(FilesContract, RemoveWaitsForHandlesThatDoNotShareDeletion) {
  const std::string path = this->subject.path("r");
  EXPECT_EQ(this->files().remove(path), error::FileNotFound);
  this->subject.put(path, "x");
  std::unique_ptr<File> held;
  ASSERT_EQ(this->open("r", kAccessRead, kShareRead, FileDisposition::OpenExisting, held),
            error::Success);
  // The held handle shares reading but not deletion, so removal is refused and the file stays.
  EXPECT_EQ(this->files().remove(path), error::SharingViolation);
  EXPECT_TRUE(this->subject.content(path));
  held.reset();
  // Reopened sharing deletion; removal then succeeds while this handle is still open.
  ASSERT_EQ(
      this->open("r", kAccessRead, kShareRead | kShareDelete, FileDisposition::OpenExisting, held),
      error::Success);
  EXPECT_EQ(this->files().remove(path), error::Success);
  EXPECT_EQ(this->readAll(*held), "x");  // the open handle still reads
  held.reset();
  // content returns an empty optional once the last handle has closed.
  EXPECT_FALSE(this->subject.content(path));
}

TYPED_TEST(FilesContract, TemporaryFilesAreNewEmptyAndNamedByPrefix) {
  std::string first, second;
  ASSERT_EQ(this->files().createTemporaryFile(this->subject.folder(), "FSF", &first),
            error::Success);
  // The folder is given once without and once with a trailing '/'; both names must still start
  // with folder, one separator and "FSF".
  ASSERT_EQ(this->files().createTemporaryFile(this->subject.folder() + "/", "FSF", &second),
            error::Success);
  EXPECT_NE(first, second);
  for (const std::string& path : {first, second}) {
    const std::string prefix = this->subject.folder() + TypeParam::kSeparator + "FSF";
    ASSERT_EQ(path.rfind(prefix, 0), 0u) << path;
    // The part between the prefix and the four-character extension; for "/virtual/FSF1A.tmp" it is
    // "1A".
    const std::string unique = path.substr(prefix.size(), path.size() - prefix.size() - 4);
    // Windows writes the extension in capitals; its names ignore case.
    std::string extension = path.substr(path.size() - 4);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(extension, ".tmp") << path;
    EXPECT_FALSE(unique.empty());
    EXPECT_LE(unique.size(), 4u) << path;
    // Hexadecimal; the case of its letters is the system's (names ignore it).
    EXPECT_EQ(unique.find_first_not_of("0123456789ABCDEFabcdef"), std::string::npos) << path;
    // Each temporary file is created empty.
    EXPECT_EQ(this->subject.content(path), "");
  }
}

// The path syntax the backend tells is the one its own names use: a file
// joined into the folder opens, and a temporary file made beside it lies in
// that folder, so replace() can move it over the file.
TYPED_TEST(FilesContract, PathsJoinAndTemporaryFilesBesideFollowTheSystemsSyntax) {
  // The backend reports the Windows style exactly when its separator is a backslash.
  EXPECT_EQ(this->files().pathStyle() == PathStyle::Windows, TypeParam::kSeparator == '\\');
  const std::string document = this->files().joinPath(this->subject.folder(), "doc.pmf");
  // joinPath must produce the same path the subject builds by hand.
  EXPECT_EQ(document, this->subject.path("doc.pmf"));
  this->subject.put(document, "old");
  std::string temporary;
  ASSERT_EQ(this->files().createTemporaryFileBeside(document, "FSF", &temporary), error::Success);
  EXPECT_EQ(temporary.rfind(this->subject.folder() + TypeParam::kSeparator + "FSF", 0), 0u)
      << temporary;
  this->subject.put(temporary, "new");
  ASSERT_EQ(this->files().replace(temporary, document), error::Success);
  EXPECT_EQ(this->subject.content(document), "new");
}

TYPED_TEST(FilesContract, ReplaceMovesTheWholeFileOverTheTarget) {
  const std::string from = this->subject.path("new"), to = this->subject.path("doc");
  EXPECT_EQ(this->files().replace(from, to), error::FileNotFound);
  this->subject.put(from, "rewritten");
  this->subject.put(to, "original");

  std::unique_ptr<File> held;
  ASSERT_EQ(this->open("doc", kAccessRead, kShareRead, FileDisposition::OpenExisting, held),
            error::Success);
  // While the target is held open, even sharing reads, replacing is denied; while the source is
  // held, it is a sharing violation. Neither attempt touches the target.
  EXPECT_EQ(this->files().replace(from, to), error::AccessDenied);
  held.reset();
  ASSERT_EQ(this->open("new", kAccessRead, kShareRead, FileDisposition::OpenExisting, held),
            error::Success);
  EXPECT_EQ(this->files().replace(from, to), error::SharingViolation);
  held.reset();
  EXPECT_EQ(this->subject.content(to), "original");

  EXPECT_EQ(this->files().replace(from, to), error::Success);
  EXPECT_EQ(this->subject.content(to), "rewritten");
  // A successful replace removes the source.
  EXPECT_FALSE(this->subject.content(from));

  this->subject.put(from, "fresh");
  // Replacing onto a missing target creates it.
  EXPECT_EQ(this->files().replace(from, this->subject.path("absent")), error::Success);
  EXPECT_EQ(this->subject.content(this->subject.path("absent")), "fresh");
}

TYPED_TEST(FilesContract, AViewHoldsTheWholeFileAndSharesLikeAReader) {
  // The trailing "end" shows the view holds the last bytes, not just a leading part.
  const std::string text(70000, 'v');
  this->subject.put(this->subject.path("font"), text + "end");
  this->subject.put(this->subject.path("empty"), "");
  std::unique_ptr<FileView> view;
  ASSERT_EQ(this->files().view(this->subject.path("font"), view), error::Success);
  const auto bytes = view->bytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text + "end");

  // A reader that lets others read meets the view; one that denies it does not.
  std::unique_ptr<File> other;
  EXPECT_EQ(this->open("font", kAccessRead, kShareRead, FileDisposition::OpenExisting, other),
            error::Success);
  other.reset();
  // The first reader opened alongside the view, while this one that denies sharing is refused, so
  // the view shares reading and conflicts with a reader that denies it.
  EXPECT_EQ(this->open("font", kAccessRead, kShareNone, FileDisposition::OpenExisting, other),
            error::SharingViolation);
  view.reset();

  std::unique_ptr<FileView> empty;
  ASSERT_EQ(this->files().view(this->subject.path("empty"), empty), error::Success);
  // An empty file gives a view with no bytes rather than an error.
  EXPECT_TRUE(empty->bytes().empty());
  std::unique_ptr<FileView> missing;
  EXPECT_EQ(this->files().view(this->subject.path("absent"), missing), error::FileNotFound);
  // A failed view leaves the output pointer null.
  EXPECT_EQ(missing, nullptr);
}

}  // namespace
}  // namespace platform::contract
