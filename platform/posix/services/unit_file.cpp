/*
 * Builds systemd unit file text from a ServiceConfig and reads parts of such text back, with no
 * I/O of its own. renderUnit checks each field with isSafeValue, turns the command line into
 * ExecStart through execStartFor and the account into User through userFor, then stores the raw
 * settings in X- keys after encode. parseUnit goes the other way: unitValue finds the last line
 * for a key, number checks the two integers, and decode restores the strings. namesAsRequirement
 * walks the lines the same way unitValue does.
 */
#include "unit_file.h"

#include <cctype>

#include "platform/command_line.h"

namespace platform::systemd {
namespace {

// unitNameFor adds the 8 characters of ".service" before comparing, so 247 is the longest service
// name accepted.
constexpr std::size_t kMaxUnitName = 255;

// The unsigned char casts keep std::isspace defined for bytes above 0x7F.
std::string trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(begin, end - begin));
}

// Values of our own keys: % and \ written as %25 and %5C, so no value ends a
// line with a continuation or holds a specifier.
std::string encode(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '%') {
      out += "%25";
    } else if (c == '\\') {
      out += "%5C";
    } else {
      out += c;
    }
  }
  return out;
}

// Reverses encode: only the exact sequences %25 and %5C are restored, and anything else, such as a
// lone % or lowercase %5c, is copied unchanged. The extra i += 2 skips the rest of the replaced
// sequence.
std::string decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 3) == "%25") {
      out += '%';
      i += 2;
    } else if (text.substr(i, 3) == "%5C") {
      out += '\\';
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Accepts 1 to 10 ASCII digits with no sign or spaces. Ten digits fit in 64 bits, so the sum
// cannot overflow before the range check: "4294967295" passes and "4294967296" is refused. A
// missing key comes in as nullopt and goes out as nullopt.
std::optional<std::uint32_t> number(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<std::string> unitNameFor(std::string_view serviceName) {
  // The empty check also makes front() below safe. A 248-character name gives 256 and is refused.
  if (serviceName.empty() || serviceName.size() + 8 > kMaxUnitName) return std::nullopt;
  for (const char c : serviceName) {
    // Any other character, such as a space, slash or @, refuses the whole name rather than
    // rewriting it.
    const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '-' ||
                    c == '_' || c == '.' || c == '\\';
    if (!ok) return std::nullopt;
  }
  // A leading dot or dash reads as an option or a hidden file to the tools.
  if (serviceName.front() == '.' || serviceName.front() == '-') return std::nullopt;
  return std::string(serviceName) + ".service";
}

bool isSafeValue(std::string_view text) {
  for (const char c : text) {
    // Tab, newline and carriage return fall below 0x20 and are refused. Bytes of 0x80 and up pass.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::optional<std::string> execStartFor(std::string_view commandLine) {
  const std::vector<std::string> words = splitCommandLine(commandLine);
  if (words.empty() || words.front().empty()) return std::nullopt;
  std::string out;
  for (const auto& word : words) {
    if (!isSafeValue(word)) return std::nullopt;
    if (!out.empty()) out += ' ';
    out += '"';
    for (const char c : word) {
      if (c == '\\' || c == '"') {
        out += '\\';
        out += c;
      } else if (c == '%' || c == '$') {
        out += c;
        out += c;
      } else {
        out += c;
      }
    }
    out += '"';
  }
  return out;
}

std::optional<std::string> userFor(std::string_view account) {
  // rfind takes the last backslash, so HOST\svcuser and .\svcuser both give svcuser. A name that
  // ends in a backslash leaves nothing and is refused.
  const std::size_t cut = account.rfind('\\');
  if (cut != std::string_view::npos) account.remove_prefix(cut + 1);
  if (account.empty()) return std::nullopt;
  std::string lower(account);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The match is case-insensitive, but the returned name keeps its original case.
  if (lower == "localsystem") return std::nullopt;
  return std::string(account);
}

std::optional<std::string> renderUnit(const ServiceConfig& config) {
  for (const std::string* text : {&config.binaryPath, &config.account, &config.displayName}) {
    if (!isSafeValue(*text)) return std::nullopt;
  }
  const auto exec = execStartFor(config.binaryPath);
  if (!exec) return std::nullopt;
  const auto user = userFor(config.account);
  // Having no user is allowed and leaves out the User= line. A user name with spaces or quotes
  // refuses the whole unit.
  if (user && (user->find_first_of(" \t\"'") != std::string::npos)) return std::nullopt;

  // The description is read with specifiers, and a closing backslash would
  // join it to the next line.
  std::string description;
  for (const char c : config.displayName) description += c == '%' ? std::string("%%") : std::string(1, c);
  while (!description.empty() && description.back() == '\\') description.pop_back();

  std::string text;
  text += "# Written by Kalmet. The X-Kalmet- keys keep the settings as the installer gave them.\n";
  text += "[Unit]\n";
  text += "Description=" + description + "\n";
  text += "\n[Service]\n";
  text += "Type=simple\n";
  text += "ExecStart=" + *exec + "\n";
  if (user) text += "User=" + *user + "\n";
  // encode leaves no raw backslash, so these lines never end in a continuation.
  text += "X-Kalmet-ServiceType=" + std::to_string(config.serviceType) + "\n";
  text += "X-Kalmet-ErrorControl=" + std::to_string(config.errorControl) + "\n";
  text += "X-Kalmet-BinaryPath=" + encode(config.binaryPath) + "\n";
  text += "X-Kalmet-Account=" + encode(config.account) + "\n";
  text += "X-Kalmet-DisplayName=" + encode(config.displayName) + "\n";
  text += "\n[Install]\n";
  text += "WantedBy=multi-user.target\n";
  return text;
}

std::optional<std::string> unitValue(std::string_view text, std::string_view key) {
  std::optional<std::string> found;
  std::size_t at = 0;
  // Whitespace may sit between the key and '='. Later matches overwrite earlier ones, so the last
  // line wins whatever its section.
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = trim(text.substr(at, end - at));
    at = end + 1;
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0) continue;
    const std::string rest = trim(std::string_view(line).substr(key.size()));
    if (rest.empty() || rest.front() != '=') continue;
    found = trim(std::string_view(rest).substr(1));
  }
  return found;
}

std::optional<ServiceConfig> parseUnit(std::string_view text) {
  const auto type = number(unitValue(text, "X-Kalmet-ServiceType"));
  const auto errorControl = number(unitValue(text, "X-Kalmet-ErrorControl"));
  const auto path = unitValue(text, "X-Kalmet-BinaryPath");
  // Only these three keys are required. Text that renderUnit did not write lacks them and yields
  // nothing.
  if (!type || !errorControl || !path) return std::nullopt;
  ServiceConfig config;
  config.serviceType = *type;
  config.errorControl = *errorControl;
  config.binaryPath = decode(*path);
  config.account = decode(unitValue(text, "X-Kalmet-Account").value_or(""));
  config.displayName = decode(unitValue(text, "X-Kalmet-DisplayName").value_or(""));
  return config;
}

bool namesAsRequirement(std::string_view text, std::string_view unit) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = trim(text.substr(at, end - at));
    at = end + 1;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = trim(std::string_view(line).substr(0, equals));
    if (key != "Requires" && key != "BindsTo" && key != "Requisite") continue;
    std::string_view values = std::string_view(line).substr(equals + 1);
    while (!values.empty()) {
      // The value splits on every single space or tab, so a run of two gives an empty word in
      // between. Matching is exact, so "agent" does not match "agent.service".
      const std::size_t space = values.find_first_of(" \t");
      const std::string_view word = values.substr(0, space);
      if (word == unit) return true;
      if (space == std::string_view::npos) break;
      values.remove_prefix(space + 1);
    }
  }
  return false;
}

}  // namespace platform::systemd
