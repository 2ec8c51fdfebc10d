/*
 * Reads registry export text in the REGEDIT4 form or the version 5 form and applies its keys and
 * values to a RegistryTree. applyRegText first decodes a UTF-16LE byte-order mark or drops a UTF-8
 * one, joins lines that end in a backslash and keeps each joined line's first physical line
 * number, then checks the header. Each later line goes to one Reader, which keeps the key most
 * recently opened and writes values into it. Lines that cannot be read do not stop the load; only
 * the number of the first one is reported.
 */
#include "reg_text.h"

#include <optional>
#include <string>
#include <vector>

#include "utf.h"

namespace platform::detail {
namespace {

constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";

// Two names are equal when neither orders before the other under NameLess.
bool equalsNoCase(std::string_view a, std::string_view b) {
  return !NameLess{}(a, b) && !NameLess{}(b, a);
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

// Trailing '\r' is also dropped, so files with CRLF endings read the same as LF ones.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// A root matches by its long or short name, compared by equalsNoCase; any other name gives
// nullopt.
std::optional<RegistryRoot> rootNamed(std::string_view name) {
  struct Entry {
    std::string_view longName, shortName;
    RegistryRoot root;
  };
  static constexpr Entry kRoots[] = {
      {"HKEY_CLASSES_ROOT", "HKCR", RegistryRoot::ClassesRoot},
      {"HKEY_CURRENT_USER", "HKCU", RegistryRoot::CurrentUser},
      {"HKEY_LOCAL_MACHINE", "HKLM", RegistryRoot::LocalMachine},
      {"HKEY_USERS", "HKU", RegistryRoot::Users},
  };
  for (const Entry& e : kRoots) {
    if (equalsNoCase(name, e.longName) || equalsNoCase(name, e.shortName)) return e.root;
  }
  return std::nullopt;
}

// Returns -1 for a character that is not a hex digit.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted string at the start of `s` ("\\" and "\"" escaped) and moves
// past it.
std::optional<std::string> readQuoted(std::string_view& s) {
  // A backslash takes the next character literally, e.g. "a\"b" rest yields a"b and leaves "
  // rest"; an unclosed quote gives nullopt and leaves s as it was.
  if (s.empty() || s.front() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      out.push_back(s[++i]);
    } else if (s[i] == '"') {
      s.remove_prefix(i + 1);
      return out;
    } else {
      out.push_back(s[i]);
    }
  }
  return std::nullopt;
}

// Reads comma-separated pairs of hex digits with blanks allowed, e.g. "0a, ff" gives {10, 255};
// empty text gives no bytes, a trailing comma is accepted, and a single digit fails.
std::optional<std::vector<std::uint8_t>> readHexBytes(std::string_view s) {
  std::vector<std::uint8_t> bytes;
  std::size_t i = 0;
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i == s.size()) return bytes;
    if (i + 1 >= s.size() || hexDigit(s[i]) < 0 || hexDigit(s[i + 1]) < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(hexDigit(s[i]) * 16 + hexDigit(s[i + 1])));
    i += 2;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i == s.size()) return bytes;
    if (s[i] != ',') return std::nullopt;
    ++i;
  }
}

// String data is stored with its terminating NUL.
std::vector<std::uint8_t> terminated(std::string_view text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

bool isStringType(std::uint32_t type) {
  return type == reg::Sz || type == reg::ExpandSz || type == reg::MultiSz;
}

// Keeps the key that the most recent key line opened; it is null after a deleted, skipped or
// unreadable key line, so values that follow are ignored.
class Reader {
 public:
  Reader(RegistryTree& tree, bool unicode) : tree_(tree), unicode_(unicode) {}

  // False when the line cannot be read.
  bool line(std::string_view text) {
    text = trim(text);
    if (text.empty() || text.front() == ';') return true;
    if (text.front() == '[') return keyLine(text);
    return valueLine(text);
  }

 private:
  bool keyLine(std::string_view text) {
    // Reset first, so a key line that fails or deletes leaves no key for the values after it.
    key_ = nullptr;
    const std::size_t close = text.find_last_of(']');
    if (close == std::string_view::npos) return false;
    std::string_view path = text.substr(1, close - 1);
    // A leading '-' asks for the key to be deleted rather than created.
    const bool remove = !path.empty() && path.front() == '-';
    if (remove) path.remove_prefix(1);
    const std::size_t cut = path.find('\\');
    const auto root = rootNamed(path.substr(0, cut));
    // Keys under roots this system has no use for are passed over quietly,
    // so an export of a whole machine still loads.
    if (!root) return true;
    // A bare root name gives an empty path, meaning the root itself.
    const std::string_view rest = cut == std::string_view::npos ? "" : path.substr(cut + 1);
    if (remove) {
      tree_.remove(*root, rest);
    } else {
      key_ = &tree_.create(*root, rest);
    }
    return true;
  }

  bool valueLine(std::string_view text) {
    std::string name;
    // '@' names the default value, stored under the empty name.
    if (text.front() == '@') {
      text.remove_prefix(1);
    } else {
      auto quoted = readQuoted(text);
      if (!quoted) return false;
      name = std::move(*quoted);
    }
    text = trim(text);
    if (text.empty() || text.front() != '=') return false;
    text = trim(text.substr(1));
    // The line's form is checked before this test, so a malformed value under a skipped key is
    // still reported.
    if (key_ == nullptr) return true;  // a value of a skipped key

    // A value of "-" deletes the named value.
    if (text == "-") {
      key_->values.erase(name);
      return true;
    }
    RegistryValue value;
    if (!data(text, value)) return false;
    key_->values[name] = std::move(value);
    return true;
  }

  bool data(std::string_view text, RegistryValue& value) {
    if (!text.empty() && text.front() == '"') {
      auto quoted = readQuoted(text);
      if (!quoted || !trim(text).empty()) return false;
      value.type = reg::Sz;
      value.data = terminated(*quoted);
      return true;
    }
    if (startsWithNoCase(text, "dword:")) {
      const std::string_view digits = trim(text.substr(6));
      // Accepts one to eight hex digits and stores them as four little-endian bytes, e.g.
      // dword:00000102 gives {02, 01, 00, 00}.
      if (digits.empty() || digits.size() > 8) return false;
      std::uint32_t number = 0;
      for (char c : digits) {
        if (hexDigit(c) < 0) return false;
        number = number * 16 + static_cast<std::uint32_t>(hexDigit(c));
      }
      value.type = reg::Dword;
      value.data = {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                    static_cast<std::uint8_t>(number >> 16),
                    static_cast<std::uint8_t>(number >> 24)};
      return true;
    }
    // Plain hex data is Binary; hex(n) gives type n, read in hex from one to eight digits, which
    // is why the closing parenthesis must sit between positions 2 and 9.
    if (!startsWithNoCase(text, "hex")) return false;
    text.remove_prefix(3);
    value.type = reg::Binary;
    if (!text.empty() && text.front() == '(') {
      const std::size_t close = text.find(')');
      if (close == std::string_view::npos || close == 1 || close > 9) return false;
      std::uint32_t type = 0;
      for (char c : text.substr(1, close - 1)) {
        if (hexDigit(c) < 0) return false;
        type = type * 16 + static_cast<std::uint32_t>(hexDigit(c));
      }
      value.type = type;
      text.remove_prefix(close + 1);
    }
    if (text.empty() || text.front() != ':') return false;
    auto bytes = readHexBytes(text.substr(1));
    if (!bytes) return false;
    value.data = std::move(*bytes);
    // The newer editor stores string data as UTF-16LE; this system reads
    // strings as UTF-8, so they are converted once here.
    if (unicode_ && isStringType(value.type)) {
      std::string utf8;
      utf16leBytesToUtf8(
          std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size()),
          utf8);
      value.data.assign(utf8.begin(), utf8.end());
    }
    return true;
  }

  RegistryTree& tree_;
  bool unicode_;
  RegistryNode* key_ = nullptr;
};

}  // namespace

RegTextResult applyRegText(std::string_view text, RegistryTree& tree) {
  std::string converted;
  // Text starting with the UTF-16LE mark is converted to UTF-8 as a whole before lines are split.
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
      static_cast<unsigned char>(text[1]) == 0xFE) {
    utf16leBytesToUtf8(text.substr(2), converted);
    text = converted;
  } else if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
  }

  // Logical lines: a line ending in a backslash goes on in the next one, as
  // the editor wraps long hex data.
  std::vector<std::pair<std::size_t, std::string>> lines;
  bool continuing = false;
  std::size_t number = 0;
  while (!text.empty()) {
    // npos becomes the end of the text, so a last line without a newline is still read.
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view physical = trim(text.substr(0, end));
    // The newline itself is removed too, unless this was the last line.
    text.remove_prefix(end == text.size() ? end : end + 1);
    ++number;
    // A continued line is added to the previous logical line, which keeps the number of its first
    // physical line.
    if (continuing) {
      lines.back().second.append(physical);
    } else {
      lines.emplace_back(number, std::string(physical));
    }
    std::string& current = lines.back().second;
    // Comment lines are never continued; the backslash that continues a line is removed.
    continuing = !current.empty() && current.back() == '\\' && current.front() != ';';
    if (continuing) current.pop_back();
  }

  RegTextResult result;
  std::size_t first = 0;
  while (first < lines.size() && trim(lines[first].second).empty()) ++first;
  if (first == lines.size()) {
    result.code = error::InvalidData;
    result.firstBadLine = 1;
    return result;
  }
  const std::string_view header = trim(lines[first].second);
  // The header must match one of the two forms exactly, letter case included; only the version 5
  // form turns on UTF-16LE string conversion.
  const bool unicode = header == kHeader5;
  if (!unicode && header != kHeader4) {
    result.code = error::InvalidData;
    result.firstBadLine = lines[first].first;
    return result;
  }
  Reader reader(tree, unicode);
  for (std::size_t i = first + 1; i < lines.size(); ++i) {
    // Later lines are still applied after a bad one, and only the first bad line number is kept.
    if (!reader.line(lines[i].second) && result.firstBadLine == 0) {
      result.code = error::InvalidData;
      result.firstBadLine = lines[i].first;
    }
  }
  return result;
}

}  // namespace platform::detail
