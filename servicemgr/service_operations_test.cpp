/*
 * Tests the service operations against the fake system. serviceCreate, serviceStart, serviceStop,
 * serviceRemove and getServiceState each run on the fixture's context, and the tests then inspect
 * the fake manager's recorded calls, definitions and changes, its open handles, the fake account
 * store, the virtual clock's sleeps and the log file. Failures are expected to return 0, leave the
 * system error in lastError() and write one stamped, numbered entry. Successes return 1 and write
 * nothing, even with debug logging on. Each test builds its own services through the fake before
 * calling the operation.
 */
#include "servicemgr/service_operations.h"

#include "test_fixture.h"

namespace kalmet::testing {
namespace {

namespace error = platform::error;
namespace svc = platform::svc;
using Call = platform::testing::FakeServices::Call;
using Step = platform::testing::FakeServices::Step;

// Packs the three settings into the one word serviceCreate takes: the type in the low bits, the
// start type from bit 16 and the error control from bit 24, so settings(1, 2, 3) gives 1 | 0x20000
// | 0x3000000 = 0x03020001.
constexpr std::uint32_t settings(std::uint32_t type, std::uint32_t start, std::uint32_t errorControl) {
  return type | (start << 16) | (errorControl << 24);
}

// Adds to the shared fixture the helpers these tests use to build the exact log text expected for
// a failure.
class ServiceOperationsTest : public KalmetTest {
 protected:
  // An alias for the fake manager, which records every call, definition and change so the tests
  // can check what an operation asked for.
  platform::testing::FakeServices& services = fake.services;

  // The entry a numbered message writes for the service.
  std::string message(const std::string& name, Message id, platform::ErrorCode code) {
    // Prefixes the numbered message's text with the service name and wraps it in an error entry
    // carrying the fake system's text for the code, or a fixed fallback when the code has no text.
    return errorEntry(name + ": " + std::string(messageText(id)), code,
                      fake.systemMessages.message(code).value_or("Unable to format error message"));
  }
  // Used where only part of the log matters, so that earlier entries or other text do not break
  // the check.
  bool logHas(const std::string& text) const { return logText().find(text) != std::string::npos; }
};

TEST(DefaultServiceName, FileNameWithoutExtension) {
  // Longer than the 99 characters kept, so the last check can show how truncation decides whether
  // an extension is found.
  const std::string longName(120, 'n');
  struct Case {
    const char* text;
    PathStyle style;
    // nullopt means no name can be derived from the text.
    std::optional<std::string> expected;
  } cases[] = {
      {"C:\\Program Files\\Agent\\my.agent.exe", PathStyle::Windows, "my.agent"},
      {"agent", PathStyle::Windows, "agent"},
      {"agent.exe", PathStyle::Windows, "agent"},
      {".hidden", PathStyle::Windows, ".hidden"},
      {"\"C:\\Program Files\\agent.exe\" -k run", PathStyle::Windows, "agent"},
      {"C:\\dir\\", PathStyle::Windows, std::nullopt},
      {"", PathStyle::Windows, std::nullopt},
      {nullptr, PathStyle::Windows, std::nullopt},
      {"/opt/agent/agent.bin", PathStyle::Posix, "agent"},
      {"/opt/agent/agent", PathStyle::Posix, "agent"},
      {"C:\\dir\\agent.exe", PathStyle::Posix, "C:\\dir\\agent"},
  };
  // Covers quoted commands with arguments, trailing separators, empty and null input, and the two
  // path styles. Under the Posix style a backslash is an ordinary character, so the whole Windows
  // path stays in the name.
  for (const auto& c : cases) {
    // Null cannot be streamed as text, so it is traced as "(null)".
    SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
    EXPECT_EQ(defaultServiceName(c.text, c.style), c.expected);
  }
  // At most 99 characters are kept, and the extension is looked for in those.
  EXPECT_EQ(defaultServiceName(("C:\\" + longName + ".exe").c_str(), PathStyle::Windows),
            std::string(99, 'n'));
}

// A zero settings word, a null display name and no account all fall back to defaults, and an empty
// service name means the name is taken from the file name.
TEST_F(ServiceOperationsTest, CreateANewServiceWithTheDefaultsOfZeroSettings) {
  EXPECT_EQ(serviceCreate(context, "C:\\svc\\my.agent.exe", "", nullptr, nullptr, nullptr, 0), 1);
  const auto& d = services.lastDefinition;
  EXPECT_EQ(d.name, "my.agent");
  EXPECT_EQ(d.displayName, "my.agent");
  EXPECT_EQ(d.serviceType, svc::Win32OwnProcess);
  EXPECT_EQ(d.startType, svc::AutoStart);
  EXPECT_EQ(d.errorControl, svc::ErrorIgnore);
  EXPECT_EQ(d.binaryPath, "C:\\svc\\my.agent.exe");
  EXPECT_EQ(d.access, svc::AllAccess);
  EXPECT_FALSE(d.account.has_value());
  EXPECT_FALSE(d.password.has_value());
  EXPECT_TRUE(d.dependencies.empty());
  EXPECT_TRUE(services.exists("my.agent"));
  // The manager is opened before anything else is asked of it.
  EXPECT_EQ(services.calls.front(), "openManager 2");
  // Every handle the operation opened has been closed again.
  EXPECT_EQ(services.openHandles(), 0);
  EXPECT_FALSE(logWritten());
}

TEST_F(ServiceOperationsTest, CreateWithEverySettingGiven) {
  // Registered under the computer's name, because a ".\" account is looked up under that name.
  fake.accounts.addAccount("TESTHOST\\svcuser");
  EXPECT_EQ(serviceCreate(context, "C:\\a.exe -k", "agent", "The Agent", ".\\svcuser", "pw",
                          settings(svc::Win32ShareProcess, svc::DemandStart, svc::ErrorSevere)),
            1);
  const auto& d = services.lastDefinition;
  EXPECT_EQ(d.displayName, "The Agent");
  EXPECT_EQ(d.serviceType, svc::Win32ShareProcess);
  EXPECT_EQ(d.startType, svc::DemandStart);
  EXPECT_EQ(d.errorControl, svc::ErrorSevere);
  EXPECT_EQ(d.account, ".\\svcuser");
  EXPECT_EQ(d.password, "pw");
  // ".\" stands for this computer when the right is granted.
  EXPECT_EQ(fake.accounts.lookups, std::vector<std::string>{"TESTHOST\\svcuser"});
  EXPECT_EQ(fake.accounts.policiesOpened,
            std::vector<std::uint32_t>{platform::policy::CreateAccount | platform::policy::LookupNames});
  // The fake files the granted right under the lower-cased account name.
  EXPECT_EQ(fake.accounts.rights["testhost\\svcuser"].count("SeServiceLogonRight"), 1u);
  // The policy opened for the grant has been closed.
  EXPECT_EQ(fake.accounts.openPolicies(), 0);
  EXPECT_FALSE(logWritten());
}

TEST_F(ServiceOperationsTest, AFailedGrantIsLoggedAndTheServiceIsStillCreated) {
  // "nobody" is not a known account, so the grant fails. The service is still created and 1
  // returned, with the failure logged and left as the last error.
  EXPECT_EQ(serviceCreate(context, "C:\\a.exe", "agent", nullptr, "nobody", nullptr, 0), 1);
  EXPECT_TRUE(services.exists("agent"));
  EXPECT_EQ(logText(), stamped(message("agent", Message::GrantLogonRight, error::NoneMapped)));
  EXPECT_EQ(lastError(), error::NoneMapped);

  // A name too long for the system is refused before any lookup.
  fake.accounts.lookups.clear();
  // 256 characters are more than the system accepts for a name, so the grant fails with
  // InvalidParameter and no lookup is made.
  EXPECT_EQ(serviceCreate(context, "C:\\b.exe", "other", nullptr, std::string(256, 'u').c_str(),
                          nullptr, 0),
            1);
  EXPECT_TRUE(fake.accounts.lookups.empty());
  EXPECT_TRUE(logHas(message("other", Message::GrantLogonRight, error::InvalidParameter)));
}

TEST_F(ServiceOperationsTest, DriversNeverTouchTheAccount) {
  // For each driver type, the account and password given are dropped and no grant is tried.
  for (std::uint32_t type : {svc::KernelDriver, svc::FileSystemDriver, svc::RecognizerDriver}) {
    SCOPED_TRACE(type);
    const std::string name = "drv" + std::to_string(type);
    EXPECT_EQ(serviceCreate(context, "C:\\d.sys", name.c_str(), nullptr, "someone", "pw",
                            settings(type, svc::DemandStart, 1)),
              1);
    EXPECT_FALSE(services.lastDefinition.account.has_value());
  }
  EXPECT_TRUE(fake.accounts.lookups.empty());
  EXPECT_TRUE(fake.accounts.policiesOpened.empty());
}

TEST_F(ServiceOperationsTest, AnExistingServiceWithTheSameSettingsInAnyCaseIsLeftAlone) {
  fake.accounts.addAccount("svcuser");
  // The stored path, account and display name differ from the arguments only in case, as does the
  // service name "Agent" used below.
  services.add("agent", {svc::Win32OwnProcess, svc::DemandStart, svc::ErrorNormal,
                         "C:\\SVC\\AGENT.EXE", "", 0, {}, "SVCUSER", "The Agent"});
  // A type of 0 matches the stored own-process type, and a password alone does not count as a
  // difference, so neither a change nor a creation happens.
  EXPECT_EQ(serviceCreate(context, "c:\\svc\\agent.exe", "Agent", "the agent", "svcuser", "pw",
                          settings(0, svc::DemandStart, svc::ErrorNormal)),
            1);
  EXPECT_EQ(services.callCount(Call::ChangeConfig), 0);
  EXPECT_EQ(services.callCount(Call::CreateService), 0);
  EXPECT_EQ(services.openHandles(), 0);

  // No account given matches the system's own account.
  services.add("plain", {svc::Win32OwnProcess, svc::AutoStart, 0, "C:\\p.exe", "", 0, {},
                         "LocalSystem", "plain"});
  EXPECT_EQ(serviceCreate(context, "C:\\p.exe", "plain", nullptr, nullptr, nullptr, 0), 1);
  EXPECT_EQ(services.callCount(Call::ChangeConfig), 0);
  EXPECT_FALSE(logWritten());
}

TEST_F(ServiceOperationsTest, AnExistingServiceIsBroughtInLineOnlyWhereItDiffers) {
  services.add("agent", {svc::Win32OwnProcess, svc::DemandStart, svc::ErrorNormal, "C:\\old.exe",
                         "", 0, {}, "", "Agent"});
  // Only the error control and the path differ here, so only those two are sent with real values;
  // type and start are sent as NoChange.
  EXPECT_EQ(serviceCreate(context, "C:\\new.exe", "agent", nullptr, nullptr, "pw",
                          settings(0, svc::DemandStart, svc::ErrorSevere)),
            1);
  const auto& change = services.lastChange;
  EXPECT_EQ(change.serviceType, svc::NoChange);
  EXPECT_EQ(change.startType, svc::NoChange);
  EXPECT_EQ(change.errorControl, svc::ErrorSevere);
  EXPECT_EQ(change.binaryPath, "C:\\new.exe");
  EXPECT_FALSE(change.account.has_value());
  EXPECT_FALSE(change.loadOrderGroup.has_value());
  EXPECT_FALSE(change.dependencies.has_value());
  // The password is passed along with the change.
  EXPECT_EQ(change.password, "pw");
  // The display name is included in the change even though it was not given: it falls back to the
  // service name.
  EXPECT_EQ(change.displayName, "agent");
  EXPECT_EQ(services.find("agent")->config.binaryPath, "C:\\new.exe");

  // A display name that differs alone is reason enough.
  EXPECT_EQ(serviceCreate(context, "C:\\new.exe", "agent", "Agent Two", nullptr, nullptr,
                          settings(0, svc::DemandStart, svc::ErrorSevere)),
            1);
  EXPECT_EQ(services.callCount(Call::ChangeConfig), 2);
  EXPECT_FALSE(services.lastChange.binaryPath.has_value());
  EXPECT_EQ(services.lastChange.displayName, "Agent Two");
}

// Each case makes one call fail and checks that the operation returns 0, keeps the code as the
// last error and logs the matching message. QueryConfig maps to two messages depending on the
// code: a short buffer gives QueryConfig, while a lack of memory gives Allocation.
TEST_F(ServiceOperationsTest, EachFailureOfCreateLogsItsNumberedMessage) {
  struct Case {
    const char* name;
    Call call;
    platform::ErrorCode code;
    bool existing;
    Message message;
  } cases[] = {
      {"manager", Call::OpenManager, error::AccessDenied, false, Message::OpenManager},
      {"open", Call::OpenService, error::AccessDenied, false, Message::OpenService},
      {"create", Call::CreateService, error::DuplicateServiceName, false, Message::CreateService},
      {"query", Call::QueryConfig, error::InsufficientBuffer, true, Message::QueryConfig},
      {"allocation", Call::QueryConfig, error::NotEnoughMemory, true, Message::Allocation},
      {"change", Call::ChangeConfig, error::ServiceMarkedForDelete, true, Message::ChangeConfig},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from no log, no planned failures and no "agent" service, so each log must
    // hold exactly one entry.
    fake.files.remove(log.path());
    services.clearFailures();
    services.remove("agent");
    // Only an existing service reaches the query and change steps.
    if (c.existing) services.add("agent", {.binaryPath = "C:\\old.exe"});
    services.failNext(c.call, c.code);
    // Cleared so that the code seen afterwards can only come from the failed operation.
    fake.environment.setLastError(0);
    EXPECT_EQ(serviceCreate(context, "C:\\a.exe", "agent", nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(lastError(), c.code);
    EXPECT_EQ(logText(), stamped(message("agent", c.message, c.code)));
    EXPECT_EQ(services.openHandles(), 0);
  }
  // Cleared so that the check below sees only calls made by the nameless create.
  services.calls.clear();
  // No name at all: message 1 with no service name in it.
  fake.files.remove(log.path());
  // The path ends in a separator and no name is given, so no name can be derived and the manager
  // is never contacted.
  EXPECT_EQ(serviceCreate(context, "C:\\dir\\", nullptr, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(lastError(), error::InvalidServiceName);
  EXPECT_EQ(logText(), stamped(message("", Message::DefaultServiceName, error::InvalidServiceName)));
  EXPECT_TRUE(services.calls.empty());
}

TEST_F(ServiceOperationsTest, AFailedCloseIsLoggedAndTheLastErrorRestored) {
  services.add("agent", {.binaryPath = "C:\\old.exe"});
  services.failNext(Call::ChangeConfig, error::AccessDenied);
  services.failNext(Call::CloseService, error::InvalidHandle);
  // The change fails, and then the close of the service handle fails too. Both are logged, but the
  // last error is restored to the change's code rather than the close's.
  EXPECT_EQ(serviceCreate(context, "C:\\new.exe", "agent", nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(lastError(), error::AccessDenied);
  EXPECT_EQ(logText(), stamped(message("agent", Message::ChangeConfig, error::AccessDenied)) +
                           stamped(errorEntry("CloseServiceHandle", error::InvalidHandle,
                                              "The handle is not valid.")));
}

TEST_F(ServiceOperationsTest, Start) {
  services.add("agent", {.binaryPath = "C:\\a.exe"});
  // The start goes pending at once and reaches Running 3000 ms later on the virtual clock.
  services.onStart("agent", {{0, svc::StartPending, 1, 2000}, {3000, svc::Running}});
  EXPECT_EQ(serviceStart(context, "agent"), 1);
  // No wait for the running state.
  EXPECT_EQ(services.state("agent"), svc::StartPending);
  EXPECT_TRUE(fake.clock.sleeps.empty());
  EXPECT_EQ(services.calls[1], "openService agent 16");
  EXPECT_EQ(serviceStart(context, "agent"), 1);  // already running counts
  EXPECT_FALSE(logWritten());

  // Each failure that follows writes one entry, in call order, and the manager failure at the open
  // step is logged as OpenManager.
  services.add("off", {.startType = svc::Disabled, .binaryPath = "C:\\o.exe"});
  EXPECT_EQ(serviceStart(context, "off"), 0);
  EXPECT_EQ(lastError(), error::ServiceDisabled);
  EXPECT_EQ(serviceStart(context, "missing"), 0);
  EXPECT_EQ(lastError(), error::ServiceDoesNotExist);
  services.failNext(Call::OpenManager, error::AccessDenied);
  EXPECT_EQ(serviceStart(context, "agent"), 0);
  EXPECT_EQ(logText(), stamped(message("off", Message::StartService, error::ServiceDisabled)) +
                           stamped(message("missing", Message::OpenService, error::ServiceDoesNotExist)) +
                           stamped(message("agent", Message::OpenManager, error::AccessDenied)));
  EXPECT_EQ(services.openHandles(), 0);
}

TEST_F(ServiceOperationsTest, StopWaitsInOneSecondStepsUntilStopped) {
  // Starts the service in the Running state.
  services.add("agent", {.binaryPath = "C:\\a.exe"}, svc::Running);
  // The stop is pending until 2500 ms.
  services.onStop("agent", {{0, svc::StopPending, 1, 5000}, {2500, svc::Stopped}});
  // A path names the service by its file name.
  EXPECT_EQ(serviceStop(context, "C:\\svc\\agent.exe", 30), 1);
  // The checks at 1000 and 2000 ms still find it pending; the check at 3000 ms finds it stopped,
  // which makes three one-second sleeps.
  EXPECT_EQ(fake.clock.sleeps, (std::vector<std::uint32_t>{1000, 1000, 1000}));
  EXPECT_EQ(services.calls[1], "openService agent " + std::to_string(svc::Stop | svc::QueryStatus));
  EXPECT_EQ(services.state("agent"), svc::Stopped);
  EXPECT_FALSE(logWritten());
}

TEST_F(ServiceOperationsTest, StopOfAServiceThatIsNotRunningOrMissingSucceedsQuietly) {
  services.add("idle", {.binaryPath = "C:\\i.exe"});
  // A service that is already stopped, or one that does not exist, counts as stopped.
  EXPECT_EQ(serviceStop(context, "idle", 5), 1);
  EXPECT_EQ(serviceStop(context, "missing", 5), 1);
  // Stop pending already: waited for like a stop just sent.
  services.add("going", {.binaryPath = "C:\\g.exe"}, svc::Running);
  services.onStop("going", {{0, svc::StopPending}, {1500, svc::Stopped}});
  // A 0 s limit still sleeps once. At 1000 ms the stop, due at 1500 ms, has not happened, so the
  // call fails and logs.
  ASSERT_EQ(serviceStop(context, "going", 0), 0);  // 0 s still waits one second
  fake.clock.sleeps.clear();
  // The failure above wrote to the log; removing it lets the next check confirm that the retry
  // writes nothing.
  fake.files.remove(log.path());
  // The service is still stop pending, so no stop is sent again and only the wait repeats. One
  // sleep takes the clock to 2000 ms, past 1500, so the call succeeds.
  EXPECT_EQ(serviceStop(context, "going", 5), 1);
  EXPECT_EQ(fake.clock.sleeps, std::vector<std::uint32_t>{1000});
  EXPECT_FALSE(logWritten());
}

TEST_F(ServiceOperationsTest, StopTimesOutWith1053AfterAtLeastOneSecond) {
  services.add("stuck", {.binaryPath = "C:\\s.exe"}, svc::Running);
  services.onStop("stuck", {{0, svc::StopPending, 1, 1000}});
  // The stop never completes, so after the single sleep the call fails with the timeout code.
  EXPECT_EQ(serviceStop(context, "stuck", 0), 0);
  EXPECT_EQ(fake.clock.sleeps, std::vector<std::uint32_t>{1000});
  EXPECT_EQ(lastError(), error::ServiceRequestTimeout);
  // The stamp is one second later than stamped() gives, because the sleep moved the virtual clock.
  EXPECT_EQ(logText(), "[2024-March-05 14:07:10]: " +
                           message("stuck", Message::StopService, error::ServiceRequestTimeout));

  fake.clock.sleeps.clear();
  // With a 3 s limit on a service that is still pending, the call sleeps three one-second steps
  // before timing out.
  EXPECT_EQ(serviceStop(context, "stuck", 3), 0);  // stop pending already: waits again
  EXPECT_EQ(fake.clock.sleeps, (std::vector<std::uint32_t>{1000, 1000, 1000}));
}

TEST_F(ServiceOperationsTest, StopFailures) {
  services.add("base", {.binaryPath = "C:\\b.exe"}, svc::Running);
  services.add("user", {.binaryPath = "C:\\u.exe"}, svc::Running);
  // "user" depends on "base", so the manager refuses to stop "base" while "user" runs.
  services.addDependency("user", "base");
  services.add("starting", {.binaryPath = "C:\\s.exe"});
  // The start stays pending, and a service in that state does not accept the stop control.
  services.onStart("starting", {{0, svc::StartPending, 1, 1000}});
  ASSERT_EQ(serviceStart(context, "starting"), 1);

  EXPECT_EQ(serviceStop(context, "base", 5), 0);
  EXPECT_EQ(lastError(), error::DependentServicesRunning);
  EXPECT_EQ(serviceStop(context, "starting", 5), 0);
  EXPECT_EQ(lastError(), error::ServiceCannotAcceptCtrl);
  // An empty name is refused before the manager is opened and is logged with an empty service
  // name.
  EXPECT_EQ(serviceStop(context, "", 5), 0);
  EXPECT_EQ(lastError(), error::InvalidServiceName);
  EXPECT_EQ(logText(),
            stamped(message("base", Message::StopService, error::DependentServicesRunning)) +
                stamped(message("starting", Message::StopService, error::ServiceCannotAcceptCtrl)) +
                stamped(message("", Message::DefaultServiceName, error::InvalidServiceName)));
  // The refused stop left the service running.
  EXPECT_EQ(services.state("base"), svc::Running);
}

TEST_F(ServiceOperationsTest, RemoveStopsThenDeletes) {
  services.add("agent", {.binaryPath = "C:\\a.exe"}, svc::Running);
  EXPECT_EQ(serviceRemove(context, "agent"), 1);
  EXPECT_FALSE(services.exists("agent"));
  // Remove opens the service with this access, which is enough for both the stop and the delete.
  EXPECT_EQ(services.calls[1], "openService agent " + std::to_string(svc::StandardRightsRequired));
  EXPECT_EQ(services.openHandles(), 0);

  // Missing: success without a word.
  EXPECT_EQ(serviceRemove(context, "agent"), 1);
  EXPECT_FALSE(logWritten());

  // One that won't stop in time is marked for deletion all the same; it goes
  // once stopped.
  services.add("slow", {.binaryPath = "C:\\s.exe"}, svc::Running);
  services.onStop("slow", {{0, svc::StopPending, 1, 9000}, {8000, svc::Stopped}});
  // The stop times out and is logged, but the delete is still issued and the call returns 1.
  EXPECT_EQ(serviceRemove(context, "slow"), 1);
  // A later stamp than stamped(), because the clock has moved since the fixture started.
  EXPECT_EQ(logText(), "[2024-March-05 14:07:11]: " +
                           message("slow", Message::StopService, error::ServiceRequestTimeout));
  ASSERT_TRUE(services.exists("slow"));
  // The service is marked for deletion and still exists, so a second remove fails with the
  // manager's code.
  EXPECT_EQ(serviceRemove(context, "slow"), 0);
  EXPECT_EQ(lastError(), error::ServiceMarkedForDelete);
  // Past the stop due at 8000 ms, the service stops, and the pending delete can then complete.
  fake.clock.advance(10000);
  EXPECT_EQ(services.state("slow"), svc::Stopped);
}

TEST_F(ServiceOperationsTest, AFailedDeletionIsAnErrorEntryForTheService) {
  services.add("agent", {.binaryPath = "C:\\a.exe"});
  services.failNext(Call::Delete, error::AccessDenied);
  EXPECT_EQ(serviceRemove(context, "agent"), 0);
  EXPECT_EQ(lastError(), error::AccessDenied);
  // A failed delete logs a plain error entry headed by the service name alone, without a numbered
  // message.
  EXPECT_EQ(logText(), stamped(errorEntry("agent", error::AccessDenied, "Access was denied.")));
}

TEST_F(ServiceOperationsTest, StateIsTheManagersOrZeroWithoutALogEntry) {
  services.add("agent", {.binaryPath = "C:\\a.exe"});
  // Returns the manager's state as an int. A missing service, a null name or a failed query all
  // give 0, and none of these are logged.
  EXPECT_EQ(getServiceState(context, "agent"), static_cast<int>(svc::Stopped));
  services.onStart("agent", {{0, svc::StartPending, 1, 2000}, {2000, svc::Running}});
  ASSERT_EQ(serviceStart(context, "agent"), 1);
  EXPECT_EQ(getServiceState(context, "agent"), static_cast<int>(svc::StartPending));
  fake.clock.advance(2000);
  EXPECT_EQ(getServiceState(context, "agent"), static_cast<int>(svc::Running));
  EXPECT_EQ(getServiceState(context, "missing"), 0);
  EXPECT_EQ(getServiceState(context, nullptr), 0);
  services.failNext(Call::QueryStatus, error::AccessDenied);
  EXPECT_EQ(getServiceState(context, "agent"), 0);
  services.failNext(Call::CloseService, error::InvalidHandle);
  // A failed close does not spoil a state already read.
  EXPECT_EQ(getServiceState(context, "agent"), static_cast<int>(svc::Running));
  EXPECT_FALSE(logWritten());
  EXPECT_EQ(services.openHandles(), 0);
}

TEST_F(ServiceOperationsTest, WithDebugLoggingOffFailuresAreStillLoggedAndSuccessesAreNot) {
  services.add("agent", {.binaryPath = "C:\\a.exe"});
  // Debug logging is off by default.
  ASSERT_FALSE(log.enabled());
  EXPECT_EQ(serviceStart(context, "agent"), 1);
  EXPECT_FALSE(logWritten());
  EXPECT_EQ(serviceStart(context, "nothing"), 0);
  // A failure is still logged with its numbered message while debug logging is off.
  EXPECT_TRUE(logHas("nothing: OpenService() failed"));
}

TEST_F(ServiceOperationsTest, AnUnwritableLogLeavesEveryOperationAsItWas) {
  fake.files.failOpen("", error::AccessDenied);
  // With debug logging on, every operation tries to write. Each result and last error matches what
  // a writable log gives, and no file is ever created.
  log.debugOn();
  EXPECT_EQ(serviceCreate(context, "C:\\a.exe", "agent", nullptr, "nobody", nullptr, 0), 1);
  EXPECT_EQ(lastError(), error::NoneMapped);
  EXPECT_EQ(serviceStart(context, "agent"), 1);
  EXPECT_EQ(getServiceState(context, "agent"), static_cast<int>(svc::Running));
  EXPECT_EQ(serviceStart(context, "missing"), 0);
  EXPECT_EQ(lastError(), error::ServiceDoesNotExist);
  EXPECT_EQ(serviceStop(context, "agent", 1), 1);
  EXPECT_EQ(serviceRemove(context, "agent"), 1);
  EXPECT_FALSE(services.exists("agent"));
  EXPECT_TRUE(fake.files.paths().empty());
}

}  // namespace
}  // namespace kalmet::testing
