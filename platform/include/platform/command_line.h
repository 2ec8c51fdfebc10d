// Command lines as one text, in the two dialects this system meets.
//
// Programs are started from a single command line split by the Windows rules
// (double quotes group, backslashes escape only before a quote). The uploader
// reads its own options with a simpler token reader (space-separated tokens,
// double- or single-quoted sections, no escape character), so a command line
// built from separate arguments for that reader is quoted differently.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits by the Windows rules: the first token (the program) ends at the
// closing quote or at white space and knows no escapes; in the others 2n
// backslashes before a quote give n backslashes and the quote opens or closes
// a quoted part, 2n+1 give n backslashes and a literal quote, "" inside a
// quoted part is a literal quote, and other backslashes are ordinary.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// Writes one argument (not the program) so that splitCommandLine gives it
// back exactly.
std::string quoteCommandLineArgument(std::string_view argument);

// ---- The uploader's token dialect
//
// The reader and the writer live side by side so that neither can drift from
// the other: the POSIX Environment port and the test fakes write command lines
// with joinTokens, and the uploader reads its options from them with
// FindOption.

// Reads one token of `line` at `cursor` and moves the cursor past it. Spaces
// (0x20 only) separate tokens; a section between double or single quotes keeps
// its spaces and loses its quotes, and sections written back to back join.
// When `buffer` is given it receives at most capacity - 1 characters of the
// token (it is emptied first whenever capacity is above 0). Returns the full
// length of the token.
std::size_t ReadToken(std::string_view line, std::size_t& cursor, std::string* buffer,
                      std::size_t capacity);

// Looks `name` up on the whole command line `line` (program path first) and
// stores its value, cut to capacity - 1 characters, or an empty text when the
// option is absent or has no value. The first occurrence wins; a non-matching
// option always takes the next token as its value. Returns the full length of
// the value token.
std::size_t FindOption(std::string_view line, std::string_view name, std::string* buffer,
                       std::size_t capacity);

// One option as the walk of FindOption meets it: the name token (with its
// leading "-") and the whole value token after it.
struct OptionToken {
  std::string name;
  std::string value;
};

// Every option of `line` in order, by the same walk as FindOption, so that a
// program reads its command line once: the first entry with a name is what
// FindOption gives for that name (before the cut to a capacity).
std::vector<OptionToken> listOptions(std::string_view line);

// Writes one argument for the token reader: as it stands when it has no space
// and does not begin with a quote; else as quoted sections, in double quotes
// while it holds no double quote and switching to single quotes for the
// stretches that do; an empty argument as "".
std::string quoteToken(std::string_view argument);

// The arguments quoted with quoteToken and joined with single spaces.
std::string joinTokens(const std::vector<std::string>& arguments);

}  // namespace platform
