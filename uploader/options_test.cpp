/*
 * Tests the option parsers on their own first. ReadOptions is then tested through one table in
 * which each case renders a single field of the parsed Options as a string, and finally through a
 * full line with repeated options. Expected values mirror the defaults and cuts that ReadOptions
 * applies.
 */
#include "uploader/options.h"

#include <gtest/gtest.h>

#include <string>

namespace uploader {
namespace {

TEST(OptionValues, NumbersAndSwitches) {
  // Digits are gathered from anywhere, so spaces and letters between them vanish; the largest
  // 32-bit value still fits.
  const std::pair<std::string_view, std::uint32_t> digits[] = {{"1m30", 130},
                                                               {"8", 8},
                                                               {"0", 0},
                                                               {"", 0},
                                                               {"none", 0},
                                                               {" 6 4 ", 64},
                                                               {"4294967295", 4294967295u}};
  for (const auto& [text, value] : digits) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(ParseDigits(text), value);
  }
  // Only leading digits count, so a space or letter first yields 0.
  const std::pair<std::string_view, std::int32_t> levels[] = {{"3x", 3}, {"x3", 0},  {"6", 6},
                                                              {"", 0},   {"12", 12}, {" 1", 0}};
  for (const auto& [text, value] : levels) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(ParseLeadingDigits(text), value);
  }
  for (const std::string_view off : {"no", "NO", "No", "nO"}) EXPECT_TRUE(IsSwitchedOff(off));
  for (const std::string_view on : {"", "n", "nope", "no ", "yes", "0"}) {
    EXPECT_FALSE(IsSwitchedOff(on)) << on;
  }
}

// Each reader renders one Options field as text, so cases reading different fields can share one
// table. A missing timeout shows as "client's own".
std::string timeoutOf(const Options& o) {
  return o.timeoutMilliseconds ? std::to_string(*o.timeoutMilliseconds) : "client's own";
}
std::string chunkSizeOf(const Options& o) { return std::to_string(o.chunkSizeKilobytes); }
std::string deletionOf(const Options& o) { return o.deleteDocument ? "delete" : "keep"; }
std::string watchOf(const Options& o) { return o.checkWizard ? "watch" : "no watch"; }
std::string debugOf(const Options& o) { return std::to_string(o.debugLevel); }
std::string captionOf(const Options& o) { return o.messageCaption; }
std::string webServiceOf(const Options& o) { return o.webServicePath; }
// Renders the length plus whether the value was cut, since comparing the 300-character path itself
// would say nothing more.
std::string documentOf(const Options& o) {
  return std::to_string(o.documentPath.size()) + (o.documentPathCut ? " cut" : " whole");
}
std::string libraryOf(const Options& o) {
  return std::to_string(o.submitDocPath.size()) + (o.submitDocPathCut ? " cut" : " whole");
}

// line is the whole command line, reading picks the field, and expected is that field's rendering.
struct ReadingCase {
  const char* description;
  std::string line;
  std::string (*reading)(const Options&);
  std::string expected;
};

TEST(ReadOptions, EachOptionWithItsDefaultAndReading) {
  // 300 characters exceed the path buffer, which keeps 259; a 259-character path is the longest
  // that stays whole.
  const std::string longPath(300, 'p');
  const ReadingCase cases[] = {
      {"-timeout in seconds, digits only", "D -timeout 1m30", timeoutOf, "130000"},
      {"-timeout without digits sets 0", "D -timeout none", timeoutOf, "0"},
      {"no -timeout leaves the client alone", "D", timeoutOf, "client's own"},
      {"an empty -timeout leaves the client alone", "D -timeout \"\"", timeoutOf, "client's own"},
      {"-chunksize in kilobytes", "D -chunksize 8", chunkSizeOf, "8"},
      {"no -chunksize is 64", "D", chunkSizeOf, "64"},
      {"-chunksize 0 takes the default", "D -chunksize 0", chunkSizeOf, "64"},
      {"-chunksize without digits takes the default", "D -chunksize x", chunkSizeOf, "64"},
      {"-delete no in any case keeps the document", "D -delete NO", deletionOf, "keep"},
      {"-delete nope deletes", "D -delete nope", deletionOf, "delete"},
      {"an empty -delete deletes", "D -delete", deletionOf, "delete"},
      {"-checkwizard No switches the watch off", "D -checkwizard No", watchOf, "no watch"},
      {"no -checkwizard watches", "D", watchOf, "watch"},
      {"-debug reads its leading digits", "D -debug 3x", debugOf, "3"},
      {"-debug without leading digits is 0", "D -debug x3", debugOf, "0"},
      {"-printer names the boxes", "D -printer \"Office Printer\"", captionOf, "Office Printer"},
      {"without -printer the boxes say Dravik", "D", captionOf, "Dravik"},
      {"an empty -printer says Dravik", "D -printer ''", captionOf, "Dravik"},
      {"an empty -webservice takes the default", "D -webservice \"\"", webServiceOf,
       "/FileUploadWS/FileUploadWS.dll"},
      {"a long -file is cut and says so", "D -file " + longPath, documentOf, "259 cut"},
      {"a -file that fits is whole", "D -file " + longPath.substr(0, 259), documentOf, "259 whole"},
      {"a long -submitdoc is cut and says so", "D -submitdoc " + longPath, libraryOf, "259 cut"},
      {"a valueless option hides the next", "D -delete -server http://h -timeout 5", timeoutOf,
       "5000"},
  };
  for (const ReadingCase& c : cases) {
    SCOPED_TRACE(c.description);
    // Each case parses its own line, so no state passes between cases.
    EXPECT_EQ(c.reading(ReadOptions(c.line)), c.expected);
  }
}

TEST(ReadOptions, TakesTheFirstOfEachOptionAndKeepsTheLine) {
  // The quoted path with spaces, the repeated -lang and -server, and the trailing valueless
  // -delete test first-occurrence lookup and quote handling.
  const std::string line =
      "\"C:\\Program Files\\Dravik.exe\" -file \"C:\\My Docs\\a.pmf\" -server http://h -lang de "
      "-lang fr -skin blue -wizard /w -error /e -submitdoc p.dll -association .pdf -delete -server";
  const Options options = ReadOptions(line);
  // The raw line is kept unchanged for the warning box that Run shows when -file is missing.
  EXPECT_EQ(options.commandLine, line);
  EXPECT_EQ(options.documentPath, "C:\\My Docs\\a.pmf");
  EXPECT_EQ(options.server, "http://h");
  // The first -lang wins over the later fr.
  EXPECT_EQ(options.languageCode, "de");
  EXPECT_EQ(options.skinName, "blue");
  EXPECT_EQ(options.wizardPath, "/w");
  EXPECT_EQ(options.errorPath, "/e");
  EXPECT_EQ(options.submitDocPath, "p.dll");
  EXPECT_EQ(options.association, ".pdf");
  // -delete without a value still deletes, because only "no" turns deletion off.
  EXPECT_TRUE(options.deleteDocument);
}

}  // namespace
}  // namespace uploader
