/*
 * Checks each unit file helper with GoogleTest, mostly through case tables compared against exact
 * expected text. The render test writes a full config, inspects its lines with unitValue and reads
 * it back with parseUnit. This shows that the X- keys restore every setting exactly, even where
 * Description and ExecStart were altered.
 */
#include "unit_file.h"

#include <gtest/gtest.h>

namespace platform::systemd {
namespace {

TEST(UnitFile, ServiceNamesSystemdTakesAsTheyAre) {
  struct Case {
    std::string name;
    std::optional<std::string> unit;
  } cases[] = {
      {"agent", "agent.service"},       {"my.agent", "my.agent.service"},
      {"a-b_c:d", "a-b_c:d.service"},   {"", std::nullopt},
      {"two words", std::nullopt},      {"tmpl@x", std::nullopt},
      {"../etc/passwd", std::nullopt},  {"a/b", std::nullopt},
      {"-option", std::nullopt},        {".hidden", std::nullopt},
      {"line\nbreak", std::nullopt},    {std::string(250, 'a'), std::nullopt},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE tags a failure with the input, which the loop would otherwise hide.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unitNameFor(c.name), c.unit);
  }
}

TEST(UnitFile, ExecStartFromAWindowsCommandLine) {
  struct Case {
    const char* commandLine;
    std::optional<std::string> exec;
  } cases[] = {
      {"/opt/agent/agent", "\"/opt/agent/agent\""},
      {"/opt/agent/agent --port 80", "\"/opt/agent/agent\" \"--port\" \"80\""},
      {"\"/opt/my agent/agent\" \"a b\"", "\"/opt/my agent/agent\" \"a b\""},
      {"/bin/echo \\\"q\\\" 100% $HOME", "\"/bin/echo\" \"\\\"q\\\"\" \"100%%\" \"$$HOME\""},
      {"/bin/x C:\\dir\\", "\"/bin/x\" \"C:\\\\dir\\\\\""},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandLine);
    EXPECT_EQ(execStartFor(c.commandLine), c.exec);
  }
}

TEST(UnitFile, UsersFromAccountNames) {
  EXPECT_EQ(userFor(".\\svcuser"), "svcuser");
  EXPECT_EQ(userFor("HOST\\svcuser"), "svcuser");
  EXPECT_EQ(userFor("svcuser"), "svcuser");
  EXPECT_EQ(userFor(""), std::nullopt);
  EXPECT_EQ(userFor("LocalSystem"), std::nullopt);
  // The prefix is removed before the case-insensitive check, so the lowercase local-account form
  // is refused as well.
  EXPECT_EQ(userFor(".\\localsystem"), std::nullopt);
}

TEST(UnitFile, RendersAndReadsBackTheSettingsAsGiven) {
  ServiceConfig config;
  config.serviceType = svc::Win32ShareProcess;
  config.errorControl = svc::ErrorSevere;
  // Quotes, a space, a % and a trailing backslash go through every escaping path of ExecStart,
  // Description and the encoded keys at once.
  config.binaryPath = "\"/opt/my agent/run\" 50% C:\\x\\";
  config.account = ".\\svcuser";
  config.displayName = "The 100% Agent \\";
  const auto text = renderUnit(config);
  ASSERT_TRUE(text);
  // The trailing backslash is dropped and unitValue trims the space left before it, which leaves
  // "The 100%% Agent".
  EXPECT_EQ(unitValue(*text, "Description"), "The 100%% Agent");
  EXPECT_EQ(unitValue(*text, "ExecStart"), "\"/opt/my agent/run\" \"50%%\" \"C:\\\\x\\\\\"");
  EXPECT_EQ(unitValue(*text, "User"), "svcuser");
  EXPECT_EQ(unitValue(*text, "WantedBy"), "multi-user.target");
  // No line of the file ends in a backslash, which would join it to the next.
  EXPECT_EQ(text->find("\\\n"), std::string::npos);

  const auto back = parseUnit(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->serviceType, config.serviceType);
  EXPECT_EQ(back->errorControl, config.errorControl);
  // Exact equality shows that encode and decode round-trip even the trailing backslash that
  // Description lost.
  EXPECT_EQ(back->binaryPath, config.binaryPath);
  EXPECT_EQ(back->account, config.account);
  EXPECT_EQ(back->displayName, config.displayName);

  // An empty account leaves out User=, and text without the X- keys does not parse.
  config.account = "";
  EXPECT_FALSE(unitValue(*renderUnit(config), "User"));
  EXPECT_FALSE(parseUnit("[Service]\nExecStart=/bin/true\n"));
}

TEST(UnitFile, ValuesThatWouldBreakTheFileAreRefused) {
  // The same newline injection goes into each field in turn, and renderUnit must refuse every one.
  for (const char* field : {"path", "account", "display"}) {
    SCOPED_TRACE(field);
    ServiceConfig config;
    config.binaryPath = "/bin/true";
    config.displayName = "x";
    const std::string bad = "a\nExecStartPre=/bin/evil";
    if (std::string_view(field) == "path") config.binaryPath = "/bin/true " + bad;
    if (std::string_view(field) == "account") config.account = bad;
    if (std::string_view(field) == "display") config.displayName = bad;
    EXPECT_FALSE(renderUnit(config));
  }
  ServiceConfig spaced;
  spaced.binaryPath = "/bin/true";
  // This value has no control characters, so the refusal comes from the check for spaces in the
  // user name.
  spaced.account = "two words";
  EXPECT_FALSE(renderUnit(spaced));
}

TEST(UnitFile, RequirementLines) {
  // Requires has two spaces between its names. Wants and After both name agent.service but must
  // not count.
  const std::string text =
      "[Unit]\nWants=agent.service\nRequires=db.service  agent.service\nBindsTo=x.service\n"
      "After=agent.service\n";
  EXPECT_TRUE(namesAsRequirement(text, "agent.service"));
  EXPECT_TRUE(namesAsRequirement(text, "x.service"));
  EXPECT_FALSE(namesAsRequirement(text, "agent"));
  EXPECT_FALSE(namesAsRequirement("Wants=agent.service\nAfter=agent.service\n", "agent.service"));
  // The spaces around '=' are trimmed from the key. The value's leading space gives an empty word
  // before the match.
  EXPECT_TRUE(namesAsRequirement("Requisite = agent.service\n", "agent.service"));
}

}  // namespace
}  // namespace platform::systemd
