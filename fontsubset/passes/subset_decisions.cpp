/*
 * Turns each font collected by a scan into a report and, when asked, into a smaller replacement.
 * The font's data and its characters go to subsetFont, and the result is kept only if it is
 * strictly smaller, has a full name that recordNameOf can read, and that name clashes with no
 * other font's record name and no new name already given. Accepted subsets go to summary.fonts,
 * every font gets a report in input order, and each stored font is cleared afterwards. newNames_
 * lives as long as the SubsetDecisions, so when two subsets share a full name, the earlier font
 * keeps it.
 */
#include "subset_decisions.h"

#include <algorithm>
#include <optional>
#include <span>

#include "font_name.h"
#include "subset/subset.h"

namespace passes {

const char* outcomeText(FontOutcome outcome) {
  switch (outcome) {
    case FontOutcome::Replaced:
      return "replaced";
    case FontOutcome::NotSmaller:
      return "kept: the subset is not smaller";
    case FontOutcome::Refused:
      return "kept: no subset";
    case FontOutcome::NoUsableName:
      return "kept: the subset has no usable full name";
    case FontOutcome::NameTaken:
      return "kept: the subset's full name names another font of the document";
    case FontOutcome::NotAsked:
      return "kept: not subset";
  }
  // Reached only for a value outside the listed enumerators.
  return "kept";
}

void SubsetDecisions::decide(std::vector<StoredFont>& fonts, bool subset, ScanSummary& summary) {
  for (StoredFont& font : fonts) {
    FontReport report;
    report.name = font.name;
    report.embeddedLength = static_cast<std::uint32_t>(font.data.size());
    report.characters = font.characters;
    std::sort(report.characters.begin(), report.characters.end());
    // With subset false, a report gets only the name, length and sorted characters.
    if (subset) decide(font, report, summary);
    summary.report.push_back(std::move(report));
    // The embedded copy is done with; only subsets stay.
    font = StoredFont{};
  }
}

void SubsetDecisions::decide(StoredFont& font, FontReport& report, ScanSummary& summary) {
  subset::Options options;
  options.namePrefix = "";
  options.rebuildTables = true;
  subset::Result result =
      subset::subsetFont(font.data, std::span<const std::uint16_t>(font.characters), options);
  if (!result) {
    report.outcome = FontOutcome::Refused;
    report.refusal = result.refusal;
    return;
  }
  std::vector<std::uint8_t>& data = result.subset->font;
  report.subsetLength = static_cast<std::uint32_t>(data.size());
  // A subset of equal size counts as not smaller.
  if (data.size() >= font.data.size()) {
    report.outcome = FontOutcome::NotSmaller;
    return;
  }
  std::optional<std::string> newName = recordNameOf(data, codePages_);
  if (!newName) {
    report.outcome = FontOutcome::NoUsableName;
    return;
  }
  // Records tie text to fonts by name: two fonts under one name would
  // draw one font's text with the other's glyphs.
  if (newNames_.count(*newName) != 0 ||
      (*newName != font.name && namesSeen_.count(*newName) != 0)) {
    report.outcome = FontOutcome::NameTaken;
    return;
  }
  SubsetFont kept;
  kept.name = font.name;
  kept.sourceOffset = font.sourceOffset;
  kept.newName = *newName;
  kept.flags = font.flags;
  kept.embeddedLength = report.embeddedLength;
  kept.data = std::move(data);
  // Recording the name makes any later font whose subset has this full name come out as NameTaken.
  newNames_.insert(*newName);
  summary.fonts.push_back(std::move(kept));
  report.outcome = FontOutcome::Replaced;
}

}  // namespace passes
