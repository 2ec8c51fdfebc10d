// pmftool shrink FILE [--dry-run]: what the plug-in does to a document, done
// by hand and told: each embedded font with its size before and after and
// whether its subset replaced it, the statistics the header now carries, and
// the size of the file before and after.
#include <cstdio>
#include <iostream>

#include "commands.h"
#include "inspect.h"
#include "plugin/shrink_document.h"
#include "progress.h"

namespace pmftool {

namespace {

int shrink(const Args& args, std::ostream& out, std::ostream& err) {
  std::string path;
  bool dryRun = false;
  for (const std::string& arg : args) {
    if (arg == "--dry-run") {
      dryRun = true;
    } else if (path.empty() && !arg.starts_with("--")) {
      path = arg;
    } else {
      path.clear();
      break;
    }
  }
  if (path.empty()) {
    err << "usage: pmftool shrink FILE [--dry-run]\n";
    return 2;
  }

  platform::System& system = platform::system();
  glypter::ShrinkOptions options;
  options.dryRun = dryRun;
  Progress progress = terminalProgress();
  options.progress = [&progress](glypter::ShrinkPhase phase, std::uint64_t done,
                                 std::uint64_t total) {
    switch (phase) {
      case glypter::ShrinkPhase::Scan:
        progress.update("reading", done, total);
        break;
      case glypter::ShrinkPhase::Subset:
        progress.update("subsetting the fonts", 0, 0);
        break;
      case glypter::ShrinkPhase::Rewrite:
        progress.update("rewriting", done, total);
        break;
    }
  };
  const glypter::ShrinkOutcome outcome = glypter::shrinkDocument(system, path, options);
  progress.clear();

  for (const passes::FontReport& font : outcome.fonts) {
    out << "font " << quoted(font.name) << ": embedded " << font.embeddedLength << " bytes, ";
    if (font.subsetLength != 0) {
      out << "subset " << font.subsetLength << " bytes, ";
    } else if (font.outcome == passes::FontOutcome::Refused) {
      out << "no subset (" << subset::refusalText(font.refusal) << "), ";
    }
    out << font.characters.size() << " characters, " << passes::outcomeText(font.outcome) << "\n";
  }
  if (outcome.result == 0) {
    err << "pmftool: " << path << ": " << glypter::stepText(outcome.failedAt);
    if (!outcome.detail.empty()) err << ": " << outcome.detail;
    if (outcome.error != 0) err << " (system error " << outcome.error << ")";
    err << "; the file is unchanged\n";
    return 1;
  }

  // The ratios say how much the producer's object cache saved (a cached
  // object is written once and replayed), which has nothing to do with the
  // fonts; people took them for the shrinking, so each is said in words.
  const passes::HeaderStatistics& s = outcome.statistics;
  const int sizeRatio = s.sizeRatio;
  out << "header statistics (the producer's object cache, not the font subsetting):\n"
      << "  pages " << s.pageCountPlusOne - 1 << "\n"
      << "  sizeRatio " << sizeRatio
      << "%: the records take this share of what they would if every cached object were\n"
      << "    written out in full at each use; Dravik sends 100 - sizeRatio as compressionrate";
  if (sizeRatio < 100) out << " (" << 100 - sizeRatio << ")";
  out << "\n  blobRatio " << int{s.blobRatio} << "%, textObjectRatio " << int{s.textObjectRatio}
      << "%, pointListRatio " << int{s.pointListRatio}
      << "%: the same for blobs, text objects and point lists alone\n";
  if (dryRun) {
    out << path << ": " << outcome.sizeBefore << " bytes, would be "
        << (outcome.rewritten ? "rewritten" : "left with its header refreshed")
        << " (dry run, nothing written)\n";
    return 0;
  }
  std::uint64_t after = 0;
  std::unique_ptr<platform::File> file;
  if (system.files().open(path, {}, file) == 0) file->size(&after);
  out << path << ": " << outcome.sizeBefore << " -> " << after << " bytes";
  if (outcome.sizeBefore != 0 && after < outcome.sizeBefore) {
    char saved[32];
    std::snprintf(saved, sizeof saved, " (%.1f%% smaller)",
                  100.0 * static_cast<double>(outcome.sizeBefore - after) /
                      static_cast<double>(outcome.sizeBefore));
    out << saved;
  }
  out << ", " << (outcome.rewritten ? "rewritten" : "header refreshed") << "\n";
  return 0;
}

}  // namespace

int runShrink(const Args& args) { return shrink(args, std::cout, std::cerr); }

}  // namespace pmftool
