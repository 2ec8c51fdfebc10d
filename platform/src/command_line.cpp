#include "platform/command_line.h"

#include <limits>

namespace platform {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The token dialect knows only the space as a separator: a tab is text.
constexpr char kSpace = ' ';

bool isQuote(char c) { return c == '"' || c == '\''; }

void skipSpaces(std::string_view line, std::size_t& cursor) {
  while (cursor < line.size() && line[cursor] == kSpace) ++cursor;
}

// The walk over options that FindOption and listOptions share. `onOption` is
// called with the cursor on a token that begins with "-"; it moves the cursor
// past that name and past the value it belongs to, and returns true to end the
// walk. Any other token (the program path among them) is passed over alone.
// Returns true when `onOption` ended the walk, false at the end of the line.
template <typename OnOption>
bool walkOptions(std::string_view line, std::size_t& cursor, OnOption onOption) {
  for (;;) {
    skipSpaces(line, cursor);
    if (cursor >= line.size()) return false;
    if (line[cursor] == '-') {
      if (onOption(cursor)) return true;
    } else {
      ReadToken(line, cursor, nullptr, 0);
    }
  }
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view line) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  if (i == line.size()) return arguments;

  // The program name: no escapes, since a path may end in a backslash.
  std::string program;
  if (line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"') program.push_back(line[i++]);
    if (i < line.size()) ++i;
  }
  while (i < line.size() && !isBlank(line[i])) program.push_back(line[i++]);
  arguments.push_back(std::move(program));

  while (true) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size()) break;
    std::string argument;
    bool quoted = false;
    while (i < line.size() && (quoted || !isBlank(line[i]))) {
      if (line[i] == '\\') {
        std::size_t count = 0;
        while (i < line.size() && line[i] == '\\') ++count, ++i;
        if (i < line.size() && line[i] == '"') {
          argument.append(count / 2, '\\');
          if (count % 2 == 1) {
            argument.push_back('"');
            ++i;
          }
        } else {
          argument.append(count, '\\');
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          argument.push_back('"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument.push_back(line[i++]);
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::string quoteCommandLineArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(2 * backslashes + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // Backslashes before the closing quote are doubled so that they stay text.
  out.append(2 * backslashes, '\\');
  out.push_back('"');
  return out;
}

std::size_t ReadToken(std::string_view line, std::size_t& cursor, std::string* buffer,
                      std::size_t capacity) {
  if (buffer == nullptr) capacity = 0;
  if (capacity > 0) buffer->clear();
  skipSpaces(line, cursor);

  char quote = 0;
  if (cursor < line.size() && isQuote(line[cursor])) quote = line[cursor++];

  std::size_t count = 0;
  while (cursor < line.size()) {
    const char c = line[cursor];
    if (quote == 0) {
      if (c == kSpace) break;
    } else if (c == quote) {
      ++cursor;
      quote = 0;
      if (cursor < line.size() && isQuote(line[cursor])) quote = line[cursor++];
      continue;
    }
    ++cursor;
    ++count;
    if (count < capacity) buffer->push_back(c);
  }
  return count;
}

std::size_t FindOption(std::string_view line, std::string_view name, std::string* buffer,
                       std::size_t capacity) {
  std::size_t cursor = 0;
  std::size_t length = 0;
  const bool found = walkOptions(line, cursor, [&](std::size_t& at) {
    // Compared on the line itself: the name ends where a space or the line
    // does, so "-filex" is not "-file".
    const std::string_view rest = line.substr(at);
    const bool matches =
        rest.starts_with(name) && (rest.size() == name.size() || rest[name.size()] == kSpace);
    ReadToken(line, at, nullptr, 0);
    if (matches) {
      length = ReadToken(line, at, buffer, capacity);
      return true;
    }
    // An unrelated option's value, whatever it looks like.
    ReadToken(line, at, nullptr, 0);
    return false;
  });
  // Absent: the read at the end of the line leaves an empty value.
  return found ? length : ReadToken(line, cursor, buffer, capacity);
}

std::vector<OptionToken> listOptions(std::string_view line) {
  constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();
  std::vector<OptionToken> options;
  std::size_t cursor = 0;
  walkOptions(line, cursor, [&](std::size_t& at) {
    OptionToken& option = options.emplace_back();
    ReadToken(line, at, &option.name, kWhole);
    ReadToken(line, at, &option.value, kWhole);
    return false;
  });
  return options;
}

std::string quoteToken(std::string_view argument) {
  if (!argument.empty() && argument.find(' ') == std::string_view::npos &&
      argument.front() != '"' && argument.front() != '\'') {
    return std::string(argument);
  }
  if (argument.empty()) return "\"\"";
  char quote = argument.front() == '"' ? '\'' : '"';
  std::string out(1, quote);
  for (char c : argument) {
    if (c == quote) {
      out.push_back(quote);
      quote = quote == '"' ? '\'' : '"';
      out.push_back(quote);
    }
    out.push_back(c);
  }
  out.push_back(quote);
  return out;
}

std::string joinTokens(const std::vector<std::string>& arguments) {
  std::string out;
  for (const std::string& argument : arguments) {
    if (!out.empty() || &argument != &arguments.front()) out.push_back(' ');
    out += quoteToken(argument);
  }
  return out;
}

}  // namespace platform
