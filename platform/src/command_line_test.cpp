/*
 * Tests the two command-line dialects: splitCommandLine with the Windows quoting rules, and the
 * space-separated token dialect read by ReadToken, FindOption and listOptions and written by
 * quoteToken and joinTokens. The shared list of awkward arguments drives both round trips, each
 * checking that writing a line and reading it back returns every argument unchanged. Table-driven
 * cases then pin down the values found, the lengths counted, where the cursor stops and where long
 * values are cut.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace platform {
namespace {

using Args = std::vector<std::string>;

// Each case gives a raw line and the argument vector that splitting must produce, including the
// program-name rule that knows no escapes.
TEST(SplitCommandLine, FollowsTheWindowsRules) {
  const struct {
    const char* line;
    Args expected;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"prog", {"prog"}},
      {"\"C:\\Program Files\\b.exe\" \"%1\"", {"C:\\Program Files\\b.exe", "%1"}},
      // The program name knows no escapes: a trailing backslash stays.
      {"\"C:\\dir\\\" next", {"C:\\dir\\", "next"}},
      {"p a\tb   c", {"p", "a", "b", "c"}},
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"p \\\\server\\share", {"p", "\\\\server\\share"}},
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},
      {"p a\\\"b", {"p", "a\"b"}},
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},
      {"p \"\" x", {"p", "", "x"}},
      {"p \"a\"\"b\"", {"p", "a\"b"}},
      {"p \"unclosed rest", {"p", "unclosed rest"}},
  };
  // Streaming the line into the check puts the input that failed into the message.
  for (const auto& c : cases) {
    EXPECT_EQ(splitCommandLine(c.line), c.expected) << c.line;
  }
}

// Awkward arguments shared by both round trips.
const Args kAwkward = {
    "plain",
    "with space",
    "",
    "\"",
    "'",
    "\"'\"",
    "a\"b",
    "'start",
    "\"start",
    "end\\",
    "back\\\\slash\\",
    "tab\there",
    "two  spaces",
    "\\\"",
    "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC",
    "--=%1",
    " lead",
    "trail ",
};

// The program path is written unquoted and each awkward argument is quoted with
// quoteCommandLineArgument; splitting must return the path and then every argument in order, empty
// and blank ones included.
TEST(QuoteCommandLineArgument, SplitGivesEveryArgumentBack) {
  Args all = {"/usr/bin/program"};
  all.insert(all.end(), kAwkward.begin(), kAwkward.end());
  std::string line = "/usr/bin/program";
  for (const std::string& argument : kAwkward) line += " " + quoteCommandLineArgument(argument);
  EXPECT_EQ(splitCommandLine(line), all) << line;
}

// With the largest capacity, the count < capacity test in ReadToken always holds, so no token is
// ever cut.
constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();

// The program path holds a space, so joinTokens has to quote it; exactly one ReadToken per
// argument must rebuild the list and leave the cursor at the end of the line.
TEST(JoinTokens, TheTokenReaderGivesEveryArgumentBack) {
  Args all = {"/opt/with space/Dravik"};
  all.insert(all.end(), kAwkward.begin(), kAwkward.end());
  const std::string line = joinTokens(all);
  std::size_t cursor = 0;
  Args read;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Preset to junk to show that ReadToken clears the buffer before it stores a token.
    std::string token = "junk";
    const std::size_t length = ReadToken(line, cursor, &token, kWhole);
    // Uncut, the returned count equals the length of the stored token.
    EXPECT_EQ(length, token.size());
    read.push_back(token);
  }
  EXPECT_EQ(read, all) << line;
  EXPECT_EQ(cursor, line.size()) << line;
}

// What a program started with these arguments finds: each awkward value, also
// one that looks like an option, comes back as the value of its option.
TEST(JoinTokens, FindOptionGivesEveryValueBack) {
  // "-lang" has no value of its own and takes the first "-file" as its value, so the walk finds
  // the second "-file", whose value is the awkward string; values starting with '-' are still
  // taken as values.
  for (const std::string& value : kAwkward) {
    SCOPED_TRACE(value);
    const std::string line =
        joinTokens({"/opt/with space/Dravik", "-lang", "-file", "-file", value, "-skin", "s"});
    // Junk again, so each lookup must replace the buffer rather than add to it.
    std::string found = "junk";
    EXPECT_EQ(FindOption(line, "-file", &found, kWhole), value.size());
    EXPECT_EQ(found, value);
    EXPECT_EQ(FindOption(line, "-skin", &found, kWhole), 1u);
    EXPECT_EQ(found, "s");
  }
}

// capacity is passed to FindOption unchanged; value is the text expected in the buffer and length
// the count expected in return.
struct FindCase {
  const char* description;
  std::string line;
  std::string_view name;
  std::size_t capacity;
  std::string value;
  std::size_t length;
};

// In the long-value case, capacity 260 stores only 259 characters, since one place is held back,
// while the returned length stays 300.
TEST(FindOption, ReadsTheValueOfTheFirstExactMatch) {
  const std::string longPath(300, 'p');
  const FindCase cases[] = {
      {"plain value", "Dravik -file a.pmf -server http://h", "-server", 1024, "http://h", 8},
      {"absent", "Dravik -server s", "-file", 260, "", 0},
      {"program name only", "Dravik", "-file", 260, "", 0},
      {"empty line", "", "-file", 260, "", 0},
      {"first of two wins", "Dravik -lang de -lang fr", "-lang", 128, "de", 2},
      {"longer name is another option", "Dravik -filex a -file b", "-file", 260, "b", 1},
      {"names are case-sensitive", "Dravik -FILE a", "-file", 260, "", 0},
      {"last token has no value", "Dravik -server s -lang", "-lang", 128, "", 0},
      {"valueless option swallows the next name", "Dravik -delete -server http://h", "-server",
       1024, "", 0},
      {"...and that name is its value", "Dravik -delete -server http://h", "-delete", 128,
       "-server", 7},
      {"value may start with a dash", "Dravik -lang -x", "-lang", 128, "-x", 2},
      {"quoted program path is passed over", "\"C:\\Dravik dir\\Dravik.exe\" -file a", "-file", 260,
       "a", 1},
      {"an option inside the quoted program path is not one",
       "\"C:\\x -file y\\Dravik.exe\" -file a", "-file", 260, "a", 1},
      {"stray words are skipped one at a time", "Dravik stray -file a", "-file", 260, "a", 1},
      {"tab does not separate", "Dravik -file\tpath", "-file", 260, "", 0},
      {"double quotes keep spaces", "Dravik -file \"C:\\My Docs\\a b.pmf\"", "-file", 260,
       "C:\\My Docs\\a b.pmf", 18},
      {"unclosed quote takes the rest", "Dravik -file \"a b -server s", "-file", 260,
       "a b -server s", 13},
      {"long value is cut, length is not", "Dravik -file " + longPath, "-file", 260,
       longPath.substr(0, 259), 300},
      {"many spaces between tokens", "Dravik    -lang     de   ", "-lang", 128, "de", 2},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.description);
    // Absent cases expect an empty string here: the last ReadToken at the end of the line still
    // clears the buffer.
    std::string value = "junk that must go";
    EXPECT_EQ(FindOption(c.line, c.name, &value, c.capacity), c.length);
    EXPECT_EQ(value, c.value);

    // Reading the whole line once finds the same value: the first entry of
    // that name, cut the same way.
    const std::vector<OptionToken> options = listOptions(c.line);
    // The first entry with the name is taken, matching FindOption, which stops at the first match.
    const auto first = std::find_if(options.begin(), options.end(),
                                    [&](const OptionToken& o) { return o.name == c.name; });
    const std::string whole = first != options.end() ? first->value : std::string();
    EXPECT_EQ(whole.size(), c.length);
    // Cutting to capacity - 1 characters copies the limit ReadToken applies, so the full value and
    // the value FindOption stored agree.
    EXPECT_EQ(whole.substr(0, c.capacity - 1), c.value);
  }
}

// The quoted program path and the stray word are passed over, and the trailing "-server" becomes
// the value of "-delete", so four options are found, not five.
TEST(ListOptions, TakesEveryOptionWithItsValueAndPassesOverTheRest) {
  const std::vector<OptionToken> options =
      listOptions("\"C:\\a b\\Dravik.exe\" stray -file \"x y\" -lang de -lang fr -delete -server");
  ASSERT_EQ(options.size(), 4u);
  EXPECT_EQ(options[0].name, "-file");
  EXPECT_EQ(options[0].value, "x y");
  EXPECT_EQ(options[1].name, "-lang");
  EXPECT_EQ(options[1].value, "de");
  EXPECT_EQ(options[2].value, "fr");
  EXPECT_EQ(options[3].name, "-delete");
  EXPECT_EQ(options[3].value, "-server");
  EXPECT_TRUE(listOptions("").empty());
  EXPECT_TRUE(listOptions("Dravik   ").empty());
}

// cursorAfter is where the cursor should stop, just past the last character the token used.
struct TokenCase {
  std::string_view line;
  std::size_t capacity;
  std::string token;
  std::size_t length;
  std::size_t cursorAfter;
};

// Adjacent quoted parts join into one token, e.g. "a b" followed by 'c d' reads as a bc d, six
// characters, with the cursor at 10 before the space; a quote inside an unquoted token is plain
// text.
TEST(ReadToken, QuotesJoinAndCountEveryCharacter) {
  const TokenCase cases[] = {
      {"  abc def", 16, "abc", 3, 5},
      {"\"a b\"'c d' rest", 16, "a bc d", 6, 10},
      {"'it\"s' x", 16, "it\"s", 4, 6},
      {"ab\"c d", 16, "ab\"c", 4, 4},
      {"\"a b\"c d", 16, "a bc", 4, 6},
      {"\"\" x", 16, "", 0, 2},
      {"C:\\a\\b\\ x", 16, "C:\\a\\b\\", 7, 7},
      {"abcdef", 4, "abc", 6, 6},
      {"abcdef", 1, "", 6, 6},
      {"   ", 16, "", 0, 3},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    std::size_t cursor = 0;
    std::string token = "junk";
    EXPECT_EQ(ReadToken(c.line, cursor, &token, c.capacity), c.length);
    EXPECT_EQ(token, c.token);
    EXPECT_EQ(cursor, c.cursorAfter);
  }
}

// Without a buffer the characters are still counted: "a b" gives 3, and the cursor stops at 5,
// past the closing quote.
TEST(ReadToken, SkipsWithoutABuffer) {
  std::size_t cursor = 0;
  EXPECT_EQ(ReadToken("\"a b\" c", cursor, nullptr, 0), 3u);
  EXPECT_EQ(cursor, 5u);
}

// A quote that matches the open one closes it and the other kind opens; a token starting with '"'
// opens with '\'' instead.
TEST(QuoteToken, WritesTheShortestReadableForm) {
  const struct {
    const char* argument;
    const char* quoted;
  } cases[] = {
      {"-file", "-file"}, {"a\"b", "a\"b"},  // a quote inside a plain token is ordinary
      {"a b", "\"a b\""}, {"", "\"\""},     {"say \"hi\"", "\"say \"'\"hi\"'"},
      {"'x'", "\"'x'\""}, {"\"x", "'\"x'"},
  };
  // E.g. say "hi" becomes "say " then '"hi"' then a closing single quote, which ReadToken joins
  // back into one token.
  for (const auto& c : cases) EXPECT_EQ(quoteToken(c.argument), c.quoted) << c.argument;
}

}  // namespace
}  // namespace platform
