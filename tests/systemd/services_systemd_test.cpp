// The systemd backend against the real thing, through the Kalmet core.
#include <sys/stat.h>

#include "guest_fixture.h"
#include "servicemgr/service_manager.h"

namespace kalmet_systemd {
namespace {

namespace error = platform::error;
namespace svc = platform::svc;
using kalmet::getServiceState;
using kalmet::serviceCreate;
using kalmet::serviceRemove;
using kalmet::serviceStart;
using kalmet::serviceStop;

// Packs service settings into one word: type in the low 16 bits, start type from bit 16, error
// control from bit 24. For example, settings(0, 3, 1) is 3 << 16 plus 1 << 24, that is 196608 +
// 16777216 = 16973824. A start value over 255 would run into the error control bits.
constexpr std::uint32_t settings(std::uint32_t type, std::uint32_t start, std::uint32_t errorControl) {
  return type | (start << 16) | (errorControl << 24);
}

// lstat looks at the link itself, not at the unit it points to; systemd enables a unit by linking
// it into a .wants folder.
bool isLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class SystemdServices : public GuestTest {
 protected:
  // Reads the code the platform kept from the last failure, for core calls that only return 0 or
  // 1.
  platform::ErrorCode lastError() { return platform::native::environment().lastError(); }
};

TEST_F(SystemdServices, CreateStartStopRemove) {
  // Creation returns 1 on success; the log text is printed only when the assertion fails.
  ASSERT_EQ(serviceCreate(context, "/bin/sleep 1000", "kt-basic", "Basic test service", nullptr,
                          nullptr, settings(0, svc::DemandStart, svc::ErrorNormal)),
            1)
      << logText();
  const std::string unit = read("/etc/systemd/system/kt-basic.service");
  EXPECT_NE(unit.find("Description=Basic test service\n"), std::string::npos) << unit;
  // Each word of the command line is quoted on its own in ExecStart.
  EXPECT_NE(unit.find("ExecStart=\"/bin/sleep\" \"1000\"\n"), std::string::npos) << unit;
  // Demand start leaves no link in multi-user.target.wants, so the unit is not enabled.
  EXPECT_FALSE(isLink("/etc/systemd/system/multi-user.target.wants/kt-basic.service"));
  EXPECT_EQ(getServiceState(context, "kt-basic"), static_cast<int>(svc::Stopped));

  // The same settings again, in another letter case: nothing changes.
  EXPECT_EQ(serviceCreate(context, "/BIN/SLEEP 1000", "kt-basic", "basic TEST service", nullptr,
                          nullptr, settings(0, svc::DemandStart, svc::ErrorNormal)),
            1);
  // Any rewrite with the new letter case would make the file differ from the text read before.
  EXPECT_EQ(read("/etc/systemd/system/kt-basic.service"), unit);

  ASSERT_EQ(serviceStart(context, "kt-basic"), 1) << logText();
  EXPECT_EQ(waitFor("kt-basic", svc::Running), static_cast<int>(svc::Running));
  EXPECT_EQ(sh("systemctl is-active --quiet kt-basic.service"), 0);
  // Starting a running service, like stopping a stopped one below, still counts as success.
  EXPECT_EQ(serviceStart(context, "kt-basic"), 1);  // already running
  EXPECT_EQ(serviceStop(context, "kt-basic", 10), 1) << logText();
  // Checked without waitFor: the stop returns only once the manager reports the service stopped.
  EXPECT_EQ(getServiceState(context, "kt-basic"), static_cast<int>(svc::Stopped));
  EXPECT_EQ(serviceStop(context, "kt-basic", 10), 1);  // not running

  EXPECT_EQ(serviceRemove(context, "kt-basic"), 1) << logText();
  EXPECT_EQ(::access("/etc/systemd/system/kt-basic.service", F_OK), -1);
  EXPECT_EQ(getServiceState(context, "kt-basic"), 0);
  // Removing or stopping a service that is gone still returns 1; only the start reports 0, with
  // ServiceDoesNotExist as the last error.
  EXPECT_EQ(serviceRemove(context, "kt-basic"), 1);
  EXPECT_EQ(serviceStop(context, "kt-basic", 1), 1);
  EXPECT_EQ(serviceStart(context, "kt-basic"), 0);
  EXPECT_EQ(lastError(), error::ServiceDoesNotExist);
}

TEST_F(SystemdServices, StartTypesAndChanges) {
  // Settings of 0 leave type, start and error control all at 0, which the checks below treat as
  // automatic start.
  ASSERT_EQ(serviceCreate(context, "/bin/sleep 1000", "kt-start", nullptr, nullptr, nullptr, 0), 1);
  // Automatic start: enabled for multi-user.target.
  EXPECT_TRUE(isLink("/etc/systemd/system/multi-user.target.wants/kt-start.service"));
  EXPECT_EQ(sh("test \"$(systemctl is-enabled kt-start.service)\" = enabled"), 0);

  // Disabled: masked, so a start fails as on a disabled service, and the
  // unit file stays as it was.
  const std::string unit = read("/etc/systemd/system/kt-start.service");
  ASSERT_EQ(serviceCreate(context, "/bin/sleep 1000", "kt-start", nullptr, nullptr, nullptr,
                          settings(0, svc::Disabled, 0)),
            1)
      << logText();
  EXPECT_FALSE(isLink("/etc/systemd/system/multi-user.target.wants/kt-start.service"));
  EXPECT_EQ(sh("test \"$(systemctl is-enabled kt-start.service)\" = masked"), 0);
  EXPECT_EQ(read("/etc/systemd/system/kt-start.service"), unit);
  EXPECT_EQ(serviceStart(context, "kt-start"), 0);
  EXPECT_EQ(lastError(), error::ServiceDisabled);
  EXPECT_NE(logText().find("kt-start: StartService() failed"), std::string::npos);

  // Demand start with a new command line: unmasked, not enabled, startable.
  ASSERT_EQ(serviceCreate(context, "/bin/sleep 999", "kt-start", "Changed", nullptr, nullptr,
                          settings(0, svc::DemandStart, 3)),
            1)
      << logText();
  // The same name with another command, description and start type updates the service. The checks
  // ask systemd for its loaded view, where ExecStart shows argv[], with the brackets escaped so
  // grep reads them literally.
  EXPECT_EQ(sh("systemctl show -p ExecStart kt-start.service | grep -q 'argv\\[\\]=/bin/sleep 999'"), 0);
  EXPECT_EQ(sh("test \"$(systemctl show -p Description --value kt-start.service)\" = Changed"), 0);
  EXPECT_EQ(serviceStart(context, "kt-start"), 1) << logText();
  EXPECT_EQ(waitFor("kt-start", svc::Running), static_cast<int>(svc::Running));
  EXPECT_EQ(serviceRemove(context, "kt-start"), 1) << logText();
  EXPECT_EQ(getServiceState(context, "kt-start"), 0);
}

// Each refusal returns 0 and leaves its own last error.
TEST_F(SystemdServices, DriversAndBadNamesAreRefusedWithClearCodes) {
  EXPECT_EQ(serviceCreate(context, "/bin/true", "kt-driver", nullptr, nullptr, nullptr,
                          settings(svc::KernelDriver, svc::DemandStart, 1)),
            0);
  EXPECT_EQ(lastError(), error::NotSupported);
  EXPECT_EQ(serviceCreate(context, "/bin/true", "two words", nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(lastError(), error::InvalidName);
  // A description holding a newline followed by a unit directive is refused before any unit file
  // is written.
  EXPECT_EQ(serviceCreate(context, "/bin/true", "kt-inject", "x\nExecStartPre=/bin/false", nullptr,
                          nullptr, 0),
            0);
  EXPECT_EQ(lastError(), error::InvalidParameter);
  EXPECT_EQ(::access("/etc/systemd/system/kt-inject.service", F_OK), -1);
  EXPECT_NE(logText().find("kt-driver: CreateService() failed"), std::string::npos);
  EXPECT_NE(logText().find("(#50): "), std::string::npos);
}

TEST_F(SystemdServices, AccountsAndTheLogonRight) {
  // The account is given as dot, backslash, nobody, with a password; the backend writes
  // User=nobody and keeps the password out of the unit file.
  ASSERT_EQ(serviceCreate(context, "/bin/sleep 1000", "kt-user", nullptr, ".\\nobody", "secret",
                          settings(0, svc::DemandStart, 0)),
            1)
      << logText();
  EXPECT_NE(read("/etc/systemd/system/kt-user.service").find("User=nobody\n"), std::string::npos);
  EXPECT_EQ(read("/etc/systemd/system/kt-user.service").find("secret"), std::string::npos);
  EXPECT_FALSE(logText().find("logon") != std::string::npos);
  ASSERT_EQ(serviceStart(context, "kt-user"), 1);
  EXPECT_EQ(waitFor("kt-user", svc::Running), static_cast<int>(svc::Running));
  // The process that systemd names as MainPID must run as nobody.
  EXPECT_EQ(sh("test \"$(ps -o user= -p $(systemctl show -p MainPID --value kt-user.service))\" = nobody"), 0);
  EXPECT_EQ(serviceRemove(context, "kt-user"), 1);

  // An account that does not exist: message 9, and the service is made.
  ASSERT_EQ(serviceCreate(context, "/bin/true", "kt-nouser", nullptr, "kalmet-no-such-user",
                          nullptr, settings(0, svc::DemandStart, 0)),
            1);
  // Only the logon grant fails here, and its log line carries the error number.
  EXPECT_NE(logText().find("kt-nouser: Failed to grant user privilege to logon as a service\n"),
            std::string::npos);
  EXPECT_NE(logText().find("(#1332): "), std::string::npos);
  EXPECT_EQ(serviceRemove(context, "kt-nouser"), 1);
}

// A unit written by hand, not through the backend: a oneshot whose start takes three seconds and
// stays active afterwards. Queried right after the start, it is still start pending, and its wait
// hint is TimeoutStartSec in milliseconds, so 7 s gives 7000.
TEST_F(SystemdServices, StatusWaitHintsFromTheUnitsTimeOuts) {
  write("/etc/systemd/system/kt-slow.service",
        "[Service]\nType=oneshot\nRemainAfterExit=yes\nExecStart=/bin/sleep 3\n"
        "TimeoutStartSec=7\nTimeoutStopSec=4\n");
  ASSERT_EQ(sh("systemctl daemon-reload"), 0);
  std::unique_ptr<platform::ServiceManagerHandle> manager;
  ASSERT_EQ(services->openManager(svc::ManagerAllAccess, manager), 0u);
  std::unique_ptr<platform::ServiceHandle> service;
  ASSERT_EQ(services->openService(*manager, "kt-slow", svc::AllAccess, service), 0u);
  ASSERT_EQ(services->start(*service), 0u);
  platform::ServiceStatus status;
  ASSERT_EQ(services->queryStatus(*service, &status), 0u);
  EXPECT_EQ(status.currentState, svc::StartPending);
  EXPECT_EQ(status.waitHint, 7000u);
  EXPECT_EQ(status.checkPoint, 0u);
  EXPECT_EQ(services->start(*service), error::ServiceAlreadyRunning);
  // Not ours: its file is not rewritten or deleted.
  EXPECT_EQ(services->deleteService(*service), error::AccessDenied);
  platform::ServiceConfig config;
  EXPECT_EQ(services->queryConfig(*service, &config), 0u);
  EXPECT_EQ(config.binaryPath, "/bin/sleep 3");
  EXPECT_EQ(config.startType, svc::DemandStart);
  // No stop is accepted during the start; the status it fills still shows the pending start.
  EXPECT_EQ(services->control(*service, svc::ControlStop, &status), error::ServiceCannotAcceptCtrl);
  EXPECT_EQ(status.currentState, svc::StartPending);
  EXPECT_EQ(waitFor("kt-slow", svc::Running), static_cast<int>(svc::Running));
  EXPECT_EQ(services->control(*service, 0x80, &status), error::InvalidServiceControl);
  // Once the unit runs, the stop succeeds; a second stop finds nothing to stop and fills the
  // status with Stopped.
  ASSERT_EQ(services->control(*service, svc::ControlStop, &status), 0u);
  EXPECT_EQ(services->control(*service, svc::ControlStop, &status), error::ServiceNotActive);
  EXPECT_EQ(status.currentState, svc::Stopped);
  EXPECT_EQ(services->close(std::move(service)), 0u);
  EXPECT_EQ(services->close(std::move(manager)), 0u);
  ::unlink("/etc/systemd/system/kt-slow.service");
  // Cleanup is not asserted; the reload makes systemd drop the deleted unit.
  sh("systemctl daemon-reload");
}

TEST_F(SystemdServices, DependentsFromLoadedUnitsAndFromUnitFiles) {
  ASSERT_EQ(serviceCreate(context, "/bin/sleep 1000", "kt-base", nullptr, nullptr, nullptr,
                          settings(0, svc::DemandStart, 0)),
            1);
  // Units written by hand, not loaded: systemd lists no reverse dependency
  // for them until they are.
  write("/etc/systemd/system/kt-web.service",
        "[Unit]\nDescription=Web\nRequires=kt-base.service\nAfter=kt-base.service\n"
        "[Service]\nExecStart=/bin/sleep 1000\n");
  // kt-web requires kt-base directly; kt-proxy is bound to kt-web and so depends on kt-base only
  // through it; kt-idle needs kt-base to be active already but does not start it.
  write("/etc/systemd/system/kt-proxy.service",
        "[Unit]\nDescription=Proxy\nBindsTo=kt-web.service\nAfter=kt-web.service\n"
        "[Service]\nExecStart=/bin/sleep 1000\n");
  write("/etc/systemd/system/kt-idle.service",
        "[Unit]\nRequisite=kt-base.service\n[Service]\nExecStart=/bin/sleep 1000\n");
  // Reloading makes systemd read the three units, so their reverse dependencies on kt-base appear.
  ASSERT_EQ(sh("systemctl daemon-reload"), 0);

  std::unique_ptr<platform::ServiceManagerHandle> manager;
  ASSERT_EQ(services->openManager(svc::ManagerAllAccess, manager), 0u);
  std::unique_ptr<platform::ServiceHandle> base;
  ASSERT_EQ(services->openService(*manager, "kt-base", svc::AllAccess, base), 0u);
  std::size_t needed = 0;
  std::vector<platform::DependentService> list;
  // A first call with no list and a size of 0 fails with MoreData and sets needed; the second call
  // passes that size.
  EXPECT_EQ(services->enumDependents(*base, svc::StateAll, 0, nullptr, &needed), error::MoreData);
  ASSERT_EQ(services->enumDependents(*base, svc::StateAll, needed, &list, &needed), 0u);
  std::vector<std::string> names;
  for (const auto& d : list) names.push_back(d.name);
  // With StateAll the list holds all three, the indirect kt-proxy and the inactive kt-idle
  // included.
  EXPECT_EQ(names, (std::vector<std::string>{"kt-idle", "kt-proxy", "kt-web"}));
  // None is active yet, so the active list needs no room and the call succeeds with a size of 0.
  EXPECT_EQ(services->enumDependents(*base, svc::StateActive, 0, nullptr, &needed), 0u);

  // Starting the proxy starts what it needs.
  ASSERT_EQ(sh("systemctl start kt-proxy.service"), 0);
  // kt-idle stays out, since Requisite does not start it; kt-proxy and kt-web now run.
  ASSERT_EQ(services->enumDependents(*base, svc::StateActive, 4096, &list, &needed), 0u);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "kt-proxy");
  EXPECT_EQ(list[0].displayName, "Proxy");
  EXPECT_EQ(list[0].status.currentState, svc::Running);
  EXPECT_EQ(list[1].name, "kt-web");
  base.reset();
  manager.reset();

  // The flat stop refuses while dependents run; the stop with dependents
  // stops them in order, then the service.
  EXPECT_EQ(serviceStop(context, "kt-base", 5), 0);
  EXPECT_EQ(lastError(), error::DependentServicesRunning);
  EXPECT_EQ(getServiceState(context, "kt-base"), static_cast<int>(svc::Running));
  // Debug logging is on while the stopper works, and the step lines it writes are searched for
  // below.
  log.debugOn();
  kalmet::CServiceManager stopper(context, "kt-base", 30);
  EXPECT_EQ(stopper.Stop(), 0u) << logText();
  EXPECT_EQ(getServiceState(context, "kt-proxy"), static_cast<int>(svc::Stopped));
  EXPECT_EQ(getServiceState(context, "kt-web"), static_cast<int>(svc::Stopped));
  EXPECT_EQ(getServiceState(context, "kt-base"), static_cast<int>(svc::Stopped));
  const std::string text = logText();
  const auto proxy = text.find("Service to stop: kt-proxy");
  const auto web = text.find("Service to stop: kt-web");
  const auto main = text.find("Stop the main service: kt-base");
  // The dependents go first, kt-proxy before the kt-web it is bound to, and kt-base last.
  EXPECT_TRUE(proxy < web && web < main) << text;

  // And the same object brings them back, the service first.
  EXPECT_EQ(stopper.StartWithDependents(), 0u) << logText();
  EXPECT_EQ(waitFor("kt-proxy", svc::Running), static_cast<int>(svc::Running));
  EXPECT_EQ(getServiceState(context, "kt-web"), static_cast<int>(svc::Running));
  // stopServiceEx stops kt-base together with its running dependents and returns 0.
  EXPECT_EQ(kalmet::stopServiceEx(context, "kt-base", 30), 0u);
  log.debugOff();

  // The hand-written units are deleted by hand; kt-base, made by the backend, is removed through
  // it.
  for (const char* unit : {"kt-web", "kt-proxy", "kt-idle"})
    ::unlink(("/etc/systemd/system/" + std::string(unit) + ".service").c_str());
  EXPECT_EQ(serviceRemove(context, "kt-base"), 1);
  sh("systemctl daemon-reload");
}

TEST_F(SystemdServices, StartServiceExWaitsForAStartAndReportsOneThatFails) {
  ASSERT_EQ(serviceCreate(context, "/bin/sleep 1000", "kt-ex", nullptr, nullptr, nullptr,
                          settings(0, svc::DemandStart, 0)),
            1);
  // startServiceEx returns 0 only once the service runs, so the state is checked at once, without
  // waitFor.
  EXPECT_EQ(kalmet::startServiceEx(context, "kt-ex", 5), 0u) << logText();
  EXPECT_EQ(getServiceState(context, "kt-ex"), static_cast<int>(svc::Running));
  EXPECT_EQ(kalmet::stopServiceEx(context, "kt-ex", 5), 0u);
  EXPECT_EQ(serviceRemove(context, "kt-ex"), 1);

  // A program that is not there: the unit fails at once and the start says so.
  ASSERT_EQ(serviceCreate(context, "/nonexistent/agent", "kt-broken", nullptr, nullptr, nullptr,
                          settings(0, svc::DemandStart, 0)),
            1);
  // The result is non-zero here, and the log gets a CServiceManager error line naming the service.
  EXPECT_NE(kalmet::startServiceEx(context, "kt-broken", 5), 0u);
  EXPECT_NE(logText().find("CServiceManager::StartService - Error starting kt-broken"),
            std::string::npos)
      << logText();
  EXPECT_EQ(serviceRemove(context, "kt-broken"), 1);
}

TEST_F(SystemdServices, ARunningServiceRemovedStaysUntilItStops) {
  ASSERT_EQ(serviceCreate(context, "/bin/sleep 1000", "kt-going", nullptr, nullptr, nullptr,
                          settings(0, svc::DemandStart, 0)),
            1);
  ASSERT_EQ(serviceStart(context, "kt-going"), 1);
  ASSERT_EQ(waitFor("kt-going", svc::Running), static_cast<int>(svc::Running));
  // The stop step of the removal asks it to stop; sleep stops at once.
  EXPECT_EQ(serviceRemove(context, "kt-going"), 1) << logText();
  // State 0 within waitFor's ten seconds shows that the removed unit went away once sleep stopped.
  EXPECT_EQ(waitFor("kt-going", 0), 0);
}

}  // namespace
}  // namespace kalmet_systemd
