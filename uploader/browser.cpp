/*
 * Starts a browser process for a URL by reading the shell association under HKEY_CLASSES_ROOT.
 * LaunchAssociation maps an extension to its file type through fileTypeOf, then commandTemplateOf
 * walks that type's shell, verb and command keys to a command template. SubstituteArgument puts
 * the URL into the template before the process is started. Each registry value is read through
 * readDefaultValue with a fixed capacity. Every failing step returns null after a single
 * ReportRegistryError call naming the code and the key path reached so far.
 */
#include "uploader/browser.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/system.h"
#include "uploader/messages.h"

namespace uploader {

namespace {

// This is only the first part of each reported path; the registry calls themselves take
// RegistryRoot::ClassesRoot.
constexpr std::string_view kClassesRoot = "HKEY_CLASSES_ROOT";
// Buffer bytes for a file type or verb name, terminator included, so a 128-character file type
// can't be read.
constexpr std::uint32_t kFileTypeCapacity = 128;
constexpr std::uint32_t kCommandCapacity = 1024;

// The result of one read: text stays empty unless error is Success, and the callers check type,
// not this reader.
struct StringValue {
  platform::ErrorCode error = platform::error::Success;
  std::uint32_t type = platform::reg::None;
  std::string text;
};

// Reads a key's default value into a buffer of `capacity` bytes, the way the
// fixed buffers of the Windows calls do. The text ends at its first NUL or at
// the bytes actually stored: the registry does not promise a terminator.
StringValue readDefaultValue(platform::RegistryKey& key, std::uint32_t capacity) {
  StringValue value;
  std::vector<char> buffer(capacity, '\0');
  std::uint32_t size = capacity;
  value.error = key.queryValue("", &value.type, buffer.data(), &size);
  if (value.error != platform::error::Success) return value;
  // On success, size holds the bytes stored; the min keeps a larger reported size inside the
  // buffer. For example, a stored "htmlfile" plus NUL gives size 9 and text "htmlfile".
  const std::string_view stored(buffer.data(), std::min(size, capacity));
  value.text = std::string(stored.substr(0, stored.find('\0')));
  return value;
}

// Finds the file type named by an extension's default value.
std::optional<std::string> fileTypeOf(platform::System& system, std::string_view caption,
                                      std::string_view extension) {
  std::unique_ptr<platform::RegistryKey> key;
  const platform::ErrorCode error =
      system.registry().openKey(platform::RegistryRoot::ClassesRoot, extension, key);
  if (error != platform::error::Success) {
    ReportRegistryError(system, caption, error, {kClassesRoot, extension});
    return std::nullopt;
  }
  const StringValue value = readDefaultValue(*key, kFileTypeCapacity);
  if (value.error != platform::error::Success) {
    ReportRegistryError(system, caption, value.error, {kClassesRoot, extension});
    return std::nullopt;
  }
  // A missing default value fails the query above with its own code; a value that exists but is
  // empty or not Sz is reported as InvalidData.
  if (value.type != platform::reg::Sz || value.text.empty()) {
    ReportRegistryError(system, caption, platform::error::InvalidData, {kClassesRoot, extension});
    return std::nullopt;
  }
  return value.text;
}

// The command template of a file type's default verb ("open" unless the
// "shell" key names another), environment references expanded.
std::optional<std::string> commandTemplateOf(platform::System& system, std::string_view caption,
                                             std::string_view fileType) {
  std::unique_ptr<platform::RegistryKey> typeKey;
  platform::ErrorCode error =
      system.registry().openKey(platform::RegistryRoot::ClassesRoot, fileType, typeKey);
  if (error != platform::error::Success) {
    ReportRegistryError(system, caption, error, {kClassesRoot, fileType});
    return std::nullopt;
  }
  std::unique_ptr<platform::RegistryKey> shellKey;
  error = typeKey->openSubKey("shell", shellKey);
  if (error != platform::error::Success) {
    ReportRegistryError(system, caption, error, {kClassesRoot, fileType, "shell"});
    return std::nullopt;
  }
  // A shell default that can't be read, isn't Sz or is empty leaves "open" without a box, but a
  // named verb whose key is missing fails below rather than falling back to "open".
  std::string verb = "open";
  // A file type without a default verb of its own is not at fault.
  if (StringValue named = readDefaultValue(*shellKey, kFileTypeCapacity);
      named.error == platform::error::Success && named.type == platform::reg::Sz &&
      !named.text.empty()) {
    verb = std::move(named.text);
  }
  std::unique_ptr<platform::RegistryKey> verbKey;
  error = shellKey->openSubKey(verb, verbKey);
  if (error != platform::error::Success) {
    ReportRegistryError(system, caption, error, {kClassesRoot, fileType, "shell", verb});
    return std::nullopt;
  }
  std::unique_ptr<platform::RegistryKey> commandKey;
  error = verbKey->openSubKey("command", commandKey);
  if (error != platform::error::Success) {
    ReportRegistryError(system, caption, error, {kClassesRoot, fileType, "shell", verb, "command"});
    return std::nullopt;
  }
  StringValue command = readDefaultValue(*commandKey, kCommandCapacity);
  if (command.error != platform::error::Success) {
    ReportRegistryError(system, caption, command.error,
                        {kClassesRoot, fileType, "shell", verb, "command"});
    return std::nullopt;
  }
  // Commands may be plain or expandable strings, unlike the file type, which must be Sz.
  if ((command.type != platform::reg::Sz && command.type != platform::reg::ExpandSz) ||
      command.text.empty()) {
    ReportRegistryError(system, caption, platform::error::InvalidData,
                        {kClassesRoot, fileType, "shell", verb, "command"});
    return std::nullopt;
  }
  // Expansion runs before the URL is substituted, so percent signs in the URL are never taken as
  // environment references.
  if (command.type == platform::reg::ExpandSz) {
    return system.environment().expandStrings(command.text);
  }
  return std::move(command.text);
}

}  // namespace

std::unique_ptr<platform::Process> LaunchAssociation(platform::System& system,
                                                     std::string_view caption, std::string_view url,
                                                     std::string_view association) {
  // This is checked first, so an empty URL touches neither the registry nor the desktop.
  if (url.empty()) return nullptr;
  const std::string_view keyName = association.empty() ? kDefaultAssociation : association;

  std::string fileType(keyName);
  // A leading dot marks an extension whose value names the file type; anything else is the file
  // type itself, so "htmlfile" never reads the .htm key.
  if (keyName.starts_with('.')) {
    std::optional<std::string> found = fileTypeOf(system, caption, keyName);
    if (!found) return nullptr;
    fileType = std::move(*found);
  }
  const std::optional<std::string> commandTemplate = commandTemplateOf(system, caption, fileType);
  if (!commandTemplate) return nullptr;

  const std::string commandLine = SubstituteArgument(*commandTemplate, url);
  std::unique_ptr<platform::Process> process;
  const platform::ErrorCode error = system.processes().start(commandLine, process);
  if (error != platform::error::Success) {
    // The whole command line is the only path part, so the box shows it as it is.
    ReportRegistryError(system, caption, error, {commandLine});
    return nullptr;
  }
  return process;
}

std::string SubstituteArgument(std::string_view commandTemplate, std::string_view url) {
  constexpr std::string_view kPlaceholder = "%1";
  std::string commandLine;
  // Room for the template, the URL and the space added when there is no "%1"; dropped later "%1"s
  // only shorten the result.
  commandLine.reserve(commandTemplate.size() + url.size() + 1);
  bool inserted = false;
  for (std::size_t i = 0; i < commandTemplate.size();) {
    // The match is tried at every position, so in "%%1" the first "%" is copied and the second
    // starts the placeholder, giving "%u"; a lone trailing "%" is copied as it is.
    if (commandTemplate.substr(i).starts_with(kPlaceholder)) {
      // Later "%1"s are consumed but write nothing: "a %1 b %1 c" with "u" gives "a u b  c".
      if (!inserted) commandLine += url;
      inserted = true;
      i += kPlaceholder.size();
    } else {
      commandLine += commandTemplate[i++];
    }
  }
  // The space is added even for an empty URL, though LaunchAssociation never passes one.
  if (!inserted) {
    commandLine += ' ';
    commandLine += url;
  }
  return commandLine;
}

}  // namespace uploader
