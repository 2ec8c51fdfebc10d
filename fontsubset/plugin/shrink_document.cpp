#include "plugin/shrink_document.h"

#include <array>
#include <memory>
#include <new>
#include <vector>

#include "passes/rewrite_pass.h"
#include "spool/header.h"
#include "spool/output_writer.h"

namespace glypter {

namespace {

using platform::ErrorCode;
using platform::File;

constexpr std::string_view kTemporaryPrefix = "FSF";

// The writer hands over 4 KiB at a time; gathering a few of them saves the
// system calls without holding more than a chunk.
class FileSink final : public spool::ByteSink {
 public:
  explicit FileSink(File& file) : file_(file) { buffer_.reserve(kSize); }

  bool write(spool::Bytes bytes) override {
    if (error_ != 0) return false;
    if (buffer_.size() + bytes.size() > kSize && !flush()) return false;
    if (bytes.size() >= kSize) return put(bytes);
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return true;
  }

  bool flush() {
    if (error_ != 0) return false;
    bool ok = put(buffer_);
    buffer_.clear();
    return ok;
  }

  ErrorCode error() const { return error_; }

 private:
  static constexpr std::size_t kSize = 64 * 1024;

  bool put(spool::Bytes bytes) {
    if (bytes.empty()) return true;
    error_ = file_.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return error_ == 0;
  }

  File& file_;
  std::vector<std::uint8_t> buffer_;
  ErrorCode error_ = 0;
};

// Deletes the temporary file on every way out but the one where it has
// become the document.
class TemporaryPath {
 public:
  TemporaryPath(platform::Files& files, std::string path) : files_(files), path_(std::move(path)) {}
  ~TemporaryPath() {
    if (!path_.empty()) files_.remove(path_);
  }
  TemporaryPath(const TemporaryPath&) = delete;
  TemporaryPath& operator=(const TemporaryPath&) = delete;
  const std::string& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  platform::Files& files_;
  std::string path_;
};

// Feeds a whole file from its current position to a pass, chunk by chunk.
template <typename Pass>
ErrorCode feedFile(File& file, Pass& pass, bool& passFailed, const ShrinkOptions& options,
                   ShrinkPhase phase, std::uint64_t total) {
  std::vector<std::uint8_t> chunk(passes::kChunkSize);
  std::uint64_t done = 0;
  passFailed = false;
  for (;;) {
    std::uint32_t got = 0;
    if (ErrorCode e = file.read(chunk.data(), static_cast<std::uint32_t>(chunk.size()), &got)) {
      return e;
    }
    if (got == 0) return 0;
    if (!pass.feed(spool::Bytes(chunk.data(), got))) {
      passFailed = true;
      return 0;
    }
    done += got;
    if (options.progress) options.progress(phase, done, total);
  }
}

ShrinkOutcome& failAt(ShrinkOutcome& outcome, ShrinkStep step, ErrorCode error = 0,
                      std::string detail = {}) {
  outcome.result = 0;
  outcome.failedAt = step;
  outcome.error = error;
  outcome.detail = std::move(detail);
  return outcome;
}

// Puts the scan's page count and ratios into the header where it lies. Only
// a long header can take them: a short one would lose its first records.
void refreshHeader(File& input, const passes::HeaderStatistics& statistics, bool dryRun,
                   ShrinkOutcome& outcome) {
  std::array<std::uint8_t, spool::kLongHeaderSize> header{};
  std::uint32_t got = 0;
  if (ErrorCode e = input.seek(0, platform::SeekOrigin::Begin)) {
    failAt(outcome, ShrinkStep::Header, e);
    return;
  }
  if (ErrorCode e = input.read(header.data(), static_cast<std::uint32_t>(header.size()), &got)) {
    failAt(outcome, ShrinkStep::Header, e);
    return;
  }
  if (got != header.size() || !spool::refreshStatistics(header, statistics)) {
    failAt(outcome, ShrinkStep::Header, platform::error::HandleEof, "the header is short");
    return;
  }
  outcome.result = 1;
  if (dryRun) return;
  if (ErrorCode e = input.seek(0, platform::SeekOrigin::Begin)) {
    failAt(outcome, ShrinkStep::Header, e);
    return;
  }
  if (ErrorCode e = input.write(header.data(), static_cast<std::uint32_t>(header.size()))) {
    failAt(outcome, ShrinkStep::Header, e);
  }
}

// The header's form, read again from the file: only a long header can be
// refreshed in place.
bool hasLongHeader(File& input, ErrorCode& error) {
  std::array<std::uint8_t, spool::kShortHeaderSize> start{};
  std::uint32_t got = 0;
  error = input.seek(0, platform::SeekOrigin::Begin);
  if (error == 0) error = input.read(start.data(), static_cast<std::uint32_t>(start.size()), &got);
  if (error != 0 || got != start.size()) return false;
  auto header = spool::parseHeaderStart(start);
  return header && header->isLong();
}

ShrinkOutcome shrink(platform::System& system, std::string_view path,
                     const ShrinkOptions& options) {
  ShrinkOutcome outcome;
  platform::Files& files = system.files();

  std::unique_ptr<File> input;
  platform::FileOpenOptions openInput;
  openInput.access = platform::kAccessReadWrite;
  openInput.share = platform::kShareRead;
  openInput.disposition = platform::FileDisposition::OpenExisting;
  openInput.sequentialScan = true;
  if (ErrorCode e = files.open(path, openInput, input)) return failAt(outcome, ShrinkStep::Open, e);
  if (ErrorCode e = input->size(&outcome.sizeBefore)) return failAt(outcome, ShrinkStep::Scan, e);

  passes::ScanPass scan(system.codePages(), true);
  bool scanFailed = !scan.begin();
  if (!scanFailed) {
    if (ErrorCode e =
            feedFile(*input, scan, scanFailed, options, ShrinkPhase::Scan, outcome.sizeBefore)) {
      return failAt(outcome, ShrinkStep::Scan, e);
    }
  }
  // The scan's end makes the subsets.
  if (!scanFailed && options.progress) options.progress(ShrinkPhase::Subset, 0, 0);
  if (!scan.end() || scanFailed)
    return failAt(outcome, ShrinkStep::Scan, 0, scan.describeFailure());

  passes::ScanSummary& summary = scan.summary();
  outcome.statistics = summary.statistics();
  outcome.fonts = summary.report;
  if (summary.pageCount() == 0) return failAt(outcome, ShrinkStep::NoPages);

  // Raising an old document's version in place would make its font records'
  // code pages count, and its text read differently: such a document is
  // rewritten, which puts the code page its text was read in into them.
  if (summary.fonts.empty() && !summary.codePagesIgnored) {
    ErrorCode error = 0;
    const bool refreshable = hasLongHeader(*input, error);
    if (error != 0) return failAt(outcome, ShrinkStep::Header, error);
    if (refreshable) {
      refreshHeader(*input, outcome.statistics, options.dryRun, outcome);
      return outcome;
    }
  }

  outcome.rewritten = true;
  if (options.dryRun) {
    outcome.result = 1;
    return outcome;
  }

  std::string temporary;
  if (ErrorCode e = files.createTemporaryFileBeside(path, kTemporaryPrefix, &temporary)) {
    return failAt(outcome, ShrinkStep::TemporaryName, e);
  }
  TemporaryPath guard(files, temporary);
  {
    std::unique_ptr<File> output;
    platform::FileOpenOptions openOutput;
    openOutput.access = platform::kAccessWrite;
    openOutput.share = platform::kShareRead;
    openOutput.disposition = platform::FileDisposition::CreateAlways;
    openOutput.sequentialScan = true;
    if (ErrorCode e = files.open(temporary, openOutput, output)) {
      return failAt(outcome, ShrinkStep::TemporaryFile, e);
    }
    if (ErrorCode e = input->seek(0, platform::SeekOrigin::Begin)) {
      return failAt(outcome, ShrinkStep::Rewrite, e);
    }
    FileSink sink(*output);
    passes::RewritePass rewrite(summary, sink);
    bool rewriteFailed = !rewrite.begin();
    if (!rewriteFailed) {
      if (ErrorCode e = feedFile(*input, rewrite, rewriteFailed, options, ShrinkPhase::Rewrite,
                                 outcome.sizeBefore)) {
        return failAt(outcome, ShrinkStep::Rewrite, e);
      }
    }
    if (!rewrite.end() || rewriteFailed) {
      return failAt(outcome, ShrinkStep::Rewrite, sink.error(), rewrite.describeFailure());
    }
    if (!sink.flush()) return failAt(outcome, ShrinkStep::Rewrite, sink.error());
    // Some systems hold back a write's failure (a full disk behind a network
    // share, a quota) until the data reaches the disk: it is asked for here,
    // on the handle that wrote, before the file can take the document's place.
    if (ErrorCode e = output->flush()) return failAt(outcome, ShrinkStep::Rewrite, e);
  }
  // The document must be closed before anything can take its place.
  input.reset();
  if (ErrorCode e = files.replace(temporary, path)) {
    return failAt(outcome, ShrinkStep::Replace, e);
  }
  guard.release();
  outcome.result = 1;
  return outcome;
}

}  // namespace

const char* stepText(ShrinkStep step) {
  switch (step) {
    case ShrinkStep::None:
      return "done";
    case ShrinkStep::Open:
      return "cannot open the document";
    case ShrinkStep::Scan:
      return "cannot read the document";
    case ShrinkStep::NoPages:
      return "the document has no pages";
    case ShrinkStep::Header:
      return "cannot refresh the header";
    case ShrinkStep::TemporaryName:
      return "cannot make a temporary file beside the document";
    case ShrinkStep::TemporaryFile:
      return "cannot open the temporary file";
    case ShrinkStep::Rewrite:
      return "cannot rewrite the document";
    case ShrinkStep::Replace:
      return "cannot replace the document";
  }
  return "failed";
}

ShrinkOutcome shrinkDocument(platform::System& system, std::string_view path,
                             const ShrinkOptions& options) {
  try {
    return shrink(system, path, options);
  } catch (const std::bad_alloc&) {
    ShrinkOutcome outcome;
    return failAt(outcome, ShrinkStep::Scan, platform::error::NotEnoughMemory, "out of memory");
  }
}

std::int32_t submitDocW(platform::System& system, const char16_t* path) {
  if (path == nullptr) return 0;
  try {
    std::string utf8;
    bool lossy = false;
    if (system.codePages().fromUtf16(platform::cp::Utf8, std::u16string_view(path), &utf8, &lossy) !=
            0 ||
        lossy || utf8.empty()) {
      return 0;
    }
    return shrinkDocument(system, utf8).result;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

std::int32_t submitDocA(platform::System& system, const char* path) {
  if (path == nullptr) return 0;
  try {
    std::u16string wide;
    if (system.codePages().toUtf16(platform::cp::ThreadAcp, path, &wide) != 0) return 0;
    return submitDocW(system, wide.c_str());
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace glypter
