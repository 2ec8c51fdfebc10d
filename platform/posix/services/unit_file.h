// The text of the unit files that stand for services, and the parts of unit
// files the backend reads: pure text work, testable without a service
// manager.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"

namespace platform::systemd {

// "NAME.service" for a service name that systemd takes as it is; nothing for
// one it would refuse or read differently (empty, too long, characters
// outside letters, digits and ":-_.\", a template "@").
std::optional<std::string> unitNameFor(std::string_view serviceName);

// Whether a text can be a setting's value: no line breaks or other control
// characters that would end the line or hide in it.
bool isSafeValue(std::string_view text);

// A Windows command line as an ExecStart= value: split by the Windows rules,
// each word in double quotes with \ and " escaped, % and $ doubled so
// systemd expands nothing. Nothing for an empty command line.
std::optional<std::string> execStartFor(std::string_view commandLine);

// The user a Windows account name stands for: the part after the last
// backslash; nothing for the system's own account (none, "LocalSystem").
std::optional<std::string> userFor(std::string_view account);

// The unit file of a service with this configuration. The service's settings
// as given are kept in X-Kalmet- keys (systemd ignores keys starting with
// "X-"), so they read back exactly. Fails (nothing) when a value can't be
// written safely.
std::optional<std::string> renderUnit(const ServiceConfig& config);

// What renderUnit kept, read back; nothing when the text is not such a unit.
std::optional<ServiceConfig> parseUnit(std::string_view text);

// The value of the last "Key=" line of a unit file (its [Service] or
// [Unit] section alike), or nothing.
std::optional<std::string> unitValue(std::string_view text, std::string_view key);

// Whether a unit file's Requires=, BindsTo= or Requisite= lines name `unit`.
bool namesAsRequirement(std::string_view text, std::string_view unit);

}  // namespace platform::systemd
