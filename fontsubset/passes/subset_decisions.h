// What becomes of each stored font at the document end: it is subset to the
// characters drawn with it, and the subset replaces the embedded copy only
// when it is smaller and can travel under a name of its own that ties no
// other font's records to it.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "font_store.h"
#include "passes/scan_pass.h"
#include "platform/code_pages.h"

namespace passes {

class SubsetDecisions {
 public:
  // `namesSeen`: every name a font record of the document carried.
  SubsetDecisions(platform::CodePages& codePages, const std::unordered_set<std::string>& namesSeen)
      : codePages_(codePages), namesSeen_(namesSeen) {}

  // Reports every font in store order; with `subset`, adds the fonts whose
  // subset replaces them to the summary. The embedded copies are released
  // as they are done with.
  void decide(std::vector<StoredFont>& fonts, bool subset, ScanSummary& summary);

 private:
  void decide(StoredFont& font, FontReport& report, ScanSummary& summary);

  platform::CodePages& codePages_;
  const std::unordered_set<std::string>& namesSeen_;
  std::unordered_set<std::string> newNames_;
};

}  // namespace passes
