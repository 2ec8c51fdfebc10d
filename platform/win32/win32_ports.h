// The Win32 backends of the ports. platform::native gives one of each (see
// native.h); the tests build their own where they need a test-chosen setting.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/event_log.h"
#include "platform/system.h"
#include "platform/xml_components.h"

namespace platform::win32 {

// The registry through Reg*. With a `sandbox`, each root stands for the key
// HKEY_CURRENT_USER\<sandbox>\<root name> instead (for tests, which must not
// touch the machine's own keys); without, the real roots.
class Win32Registry final : public Registry {
 public:
  explicit Win32Registry(std::string sandbox = {});
  ErrorCode openKey(RegistryRoot root, std::string_view path,
                    std::unique_ptr<RegistryKey>& out) override;
  ErrorCode createKey(RegistryRoot root, std::string_view path,
                      std::unique_ptr<RegistryKey>& out) override;

  // Removes the sandbox with everything below it.
  ErrorCode deleteSandbox();

 private:
  std::string sandbox_;
};

class Win32Desktop final : public Desktop {
 public:
  int messageBox(std::string_view text, std::string_view caption, std::uint32_t style) override;
};

class Win32Processes final : public Processes {
 public:
  ErrorCode start(std::string_view commandLine, std::unique_ptr<Process>& out) override;
};

class Win32Libraries final : public Libraries {
 public:
  ErrorCode load(std::string_view path, std::unique_ptr<Library>& out) override;
  std::string fileName(std::string_view baseName) const override;
  std::string defaultComponentsFolder() const override;
};

class Win32Files final : public Files {
 public:
  ErrorCode open(std::string_view path, const FileOpenOptions& options,
                 std::unique_ptr<File>& out) override;
  ErrorCode remove(std::string_view path) override;
  ErrorCode createTemporaryFile(std::string_view folder, std::string_view prefix,
                                std::string* path) override;
  ErrorCode replace(std::string_view from, std::string_view to) override;
  PathStyle pathStyle() const override { return PathStyle::Windows; }
};

class Win32CodePages final : public CodePages {
 public:
  std::uint32_t ansiCodePage() override;
  std::uint32_t oemCodePage() override;
  bool isSupported(std::uint32_t codePage) override;
  ErrorCode toUtf16(std::uint32_t codePage, std::string_view text, std::u16string* out) override;
  ErrorCode fromUtf16(std::uint32_t codePage, std::u16string_view text, std::string* out,
                      bool* usedDefault = nullptr) override;
};

class Win32SystemMessages final : public SystemMessages {
 public:
  std::optional<std::string> message(ErrorCode code) override;
};

class Win32Clock final : public Clock {
 public:
  std::uint32_t tickCount() override;
  std::uint64_t tickCount64() override;
  void sleep(std::uint32_t milliseconds) override;
};

class Win32Environment final : public Environment {
 public:
  std::string commandLine() override;
  std::optional<std::string> variable(std::string_view name) override;
  std::string expandStrings(std::string_view text) override;
  std::string temporaryFolder() override;
  std::string computerName() override;
  std::uint32_t processId() override;
  std::string executablePath() override;
  std::string modulePath(const void* address) override;
  ErrorCode lastError() override;
  void setLastError(ErrorCode code) override;
};

class Win32DebugOutput final : public DebugOutput {
 public:
  void write(std::string_view text) override;
};

// The event log through RegisterEventSourceA. A source is described in the
// registry given (the machine's own for the native port, a private part of
// it in tests) before it is opened.
class Win32EventLog final : public EventLog {
 public:
  Win32EventLog(Registry& registry, Environment& environment)
      : registry_(registry), environment_(environment) {}
  ErrorCode registerSource(std::string_view source, std::string_view log,
                           const void* module) override;
  ErrorCode openSource(std::string_view source, std::unique_ptr<EventSource>& out) override;

 private:
  Registry& registry_;
  Environment& environment_;
};

// The component apartment through CoInitialize; the system's XML components
// are looked up by class, so a system without them reports them missing.
class Win32XmlComponents final : public XmlComponents {
 public:
  ErrorCode enterApartment(std::unique_ptr<ComApartment>& out) override;
  ErrorCode createSaxReader(std::unique_ptr<XmlSaxReader>& out) override;
  ErrorCode createDomDocument(std::unique_ptr<XmlDomDocument>& out) override;
  ErrorCode createSystemSaxReader(std::unique_ptr<XmlSaxReader>& out) override;
};

}  // namespace platform::win32
