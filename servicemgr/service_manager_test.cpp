/*
 * Tests CServiceManager and the start and stop entry points against the fixture's fake services
 * and fake clock. Each test sets up services, their dependencies and scripted state changes, then
 * runs a call. It checks the result, the recorded sleeps, the log lines or the last error. Several
 * also check that every service handle opened was closed again.
 */
#include "servicemgr/service_manager.h"

#include "test_fixture.h"

namespace kalmet::testing {
namespace {

namespace error = platform::error;
namespace svc = platform::svc;
using Call = platform::testing::FakeServices::Call;

// Fixture that turns debug logging on for each test and reads the log back for comparison.
class ServiceManagerTest : public KalmetTest {
 protected:
  // Shortcut to the fake service manager inside the fixture's fake system.
  platform::testing::FakeServices& services = fake.services;

  void SetUp() override { log.debugOn(); }

  // The lines after the "Logging on" line, without their time stamps.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    const std::string text = logText();
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      // A time-stamped line keeps only the text after the first "]: ".
      if (line.rfind("[2024-", 0) == 0) line = line.substr(line.find("]: ") + 3);
      // Empty lines and the logging-on line are left out, so expectations list only the class's
      // own entries.
      if (!line.empty() && line.find("Logging on") == std::string::npos) out.push_back(line);
      at = end + 1;
    }
    return out;
  }
  // Searches the whole raw log, time stamps and frames included.
  bool logHas(const std::string& text) const { return logText().find(text) != std::string::npos; }
};

// A service added with no state reads as stopped, so the stop ends after the is-stopped check.
// There is no dependent listing, no sleep, one log line and no handle left open.
TEST_F(ServiceManagerTest, StoppingAStoppedServiceReturnsAtOnceWithoutEnumerating) {
  services.add("agent", {.binaryPath = "C:\\a.exe"});
  EXPECT_EQ(stopServiceEx(context, "agent", 30), 0u);
  EXPECT_EQ(services.callCount(Call::EnumDependents), 0);
  EXPECT_TRUE(fake.clock.sleeps.empty());
  EXPECT_EQ(lines(), std::vector<std::string>{">>>> Stop Service: agent"});
  EXPECT_EQ(services.openHandles(), 0);
}

// idle depends on base but is stopped, so it is not listed, not stopped and not restarted. web's
// script goes stop-pending with a 20000 ms hint and stops at 15000 ms. Its limit is min(20000,
// 60000) = 20000, so it is polled at 10000 ms (still pending) and at 20000 ms (stopped), giving
// the two sleeps.
TEST_F(ServiceManagerTest, ActiveDependentsStopInTheOrderListedThenTheServiceAndStartInReverse) {
  services.add("base", {.binaryPath = "C:\\b.exe"}, svc::Running);
  services.add("web", {.binaryPath = "C:\\w.exe"}, svc::Running);
  services.add("proxy", {.binaryPath = "C:\\p.exe"}, svc::Running);
  services.add("idle", {.binaryPath = "C:\\i.exe"});
  services.addDependency("web", "base");
  services.addDependency("proxy", "web");
  services.addDependency("idle", "base");
  services.onStop("web", {{0, svc::StopPending, 1, 20000}, {15000, svc::Stopped}});

  CServiceManager manager(context, "base", 60);
  EXPECT_EQ(manager.Stop(), 0u);
  // The fake lists proxy, which depends on web, before web, and the stop follows that order.
  ASSERT_EQ(manager.dependents().size(), 2u);
  EXPECT_EQ(manager.dependents()[0].name, "proxy");
  EXPECT_EQ(manager.dependents()[1].name, "web");
  EXPECT_EQ(services.state("base"), svc::Stopped);
  EXPECT_EQ(services.state("web"), svc::Stopped);
  EXPECT_EQ(services.state("proxy"), svc::Stopped);
  EXPECT_EQ(fake.clock.sleeps, (std::vector<std::uint32_t>{10000, 10000}));
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         ">>>> Stop Service: base", "Service to stop: proxy",
                         "Service stopped: proxy", "Service to stop: web", "Service stopped: web",
                         "Stop the main service: base"}));
  EXPECT_EQ(services.openHandles(), 0);

  // The log file is removed so lines() shows only the start's entries.
  fake.files.remove(log.path());
  // The same object restarts base first, then the recorded dependents in reverse: web, then proxy.
  EXPECT_EQ(manager.StartWithDependents(), 0u);
  EXPECT_EQ(services.state("proxy"), svc::Running);
  EXPECT_EQ(services.state("idle"), svc::Stopped);
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         ">>>> Start Service: base", "Start the main service:base",
                         "CServiceManager::StartService - service stopped base",
                         "CServiceManager::StartService - service running base",
                         "Main service started:base [0]", "Service dependent to start:web",
                         "CServiceManager::StartService - service stopped web",
                         "CServiceManager::StartService - service running web",
                         "Service dependent started:web [0]", "Service dependent to start:proxy",
                         "CServiceManager::StartService - service stopped proxy",
                         "CServiceManager::StartService - service running proxy",
                         "Service dependent started:proxy [0]"}));
  EXPECT_TRUE(manager.dependents().empty());
  EXPECT_EQ(services.openHandles(), 0);
}

// The stop request for web is refused, so the stop ends before base is touched. The error stays
// the last error even though handles are closed afterwards.
TEST_F(ServiceManagerTest, ADependentThatFailsToStopAbortsTheStop) {
  services.add("base", {.binaryPath = "C:\\b.exe"}, svc::Running);
  services.add("web", {.binaryPath = "C:\\w.exe"}, svc::Running);
  services.addDependency("web", "base");
  services.failNext(Call::Control, error::AccessDenied, "web");
  EXPECT_EQ(stopServiceEx(context, "base", 60), error::AccessDenied);
  EXPECT_EQ(services.state("base"), svc::Running);
  EXPECT_TRUE(logHas(errorEntry("StopService - ControlService for web", error::AccessDenied,
                                "Access was denied.")));
  EXPECT_FALSE(logHas("Stop the main service"));
  EXPECT_EQ(lastError(), error::AccessDenied);
}

// Each case replaces the service and scripts a stop-pending state with its wait hint. 600 s with a
// 15000 ms hint gives a 15000 ms limit, passed at the second sleep (20000 ms) before the stop at
// 60000 ms. 60 s with a 60000 ms hint gives 60000 ms, and the stop at 25000 ms is seen after the
// third sleep.
TEST_F(ServiceManagerTest, StopWaitsAreLimitedByTheWaitHintAndTheTimeOut) {
  struct Case {
    const char* name;
    std::uint32_t seconds;
    std::uint32_t waitHint;
    std::uint64_t stopsAfter;
    platform::ErrorCode expected;
    std::size_t sleeps;
  } cases[] = {
      // A time-out of 0: the limit is 0 ms, so the first 10-second sleep ends it.
      {"zero time-out", 0, 60000, 25000, error::Timeout, 1},
      {"wait hint smaller", 600, 15000, 60000, error::Timeout, 2},
      {"stops in time", 60, 60000, 25000, error::Success, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services.remove("agent");
    services.add("agent", {.binaryPath = "C:\\a.exe"}, svc::Running);
    services.onStop("agent", {{0, svc::StopPending, 1, c.waitHint}, {c.stopsAfter, svc::Stopped}});
    fake.clock.sleeps.clear();
    fake.files.remove(log.path());
    EXPECT_EQ(stopServiceEx(context, "agent", c.seconds), c.expected);
    EXPECT_EQ(fake.clock.sleeps.size(), c.sleeps);
    EXPECT_EQ(logHas("CServiceManager::StopService - error time out for agent"),
              c.expected == error::Timeout);
    fake.clock.advance(100000);
  }
}

// web is stop-pending with a 5000 ms hint and never stops. The is-stopped wait uses min(5000,
// 60000) = 5000 ms, which one 10 s sleep passes. The Timeout from that wait ends the stop, and
// base stays running.
TEST_F(ServiceManagerTest, AStopPendingDependentIsWaitedForOrTimesOut) {
  services.add("base", {.binaryPath = "C:\\b.exe"}, svc::Running);
  services.add("web", {.binaryPath = "C:\\w.exe"}, svc::Running);
  services.addDependency("web", "base");
  services.onStop("web", {{0, svc::StopPending, 1, 5000}});
  // Some other party asked it to stop already; it never gets there.
  std::unique_ptr<platform::ServiceManagerHandle> m;
  std::unique_ptr<platform::ServiceHandle> h;
  ASSERT_EQ(services.openManager(svc::ManagerAllAccess, m), 0u);
  ASSERT_EQ(services.openService(*m, "web", svc::AllAccess, h), 0u);
  platform::ServiceStatus status;
  ASSERT_EQ(services.control(*h, svc::ControlStop, &status), 0u);
  h.reset();
  m.reset();

  EXPECT_EQ(stopServiceEx(context, "base", 60), error::Timeout);
  EXPECT_EQ(fake.clock.sleeps, std::vector<std::uint32_t>{10000});
  EXPECT_EQ(services.state("base"), svc::Running);
}

// skip picks which enumeration call fails: 0 the size query, 1 the fetch. A NotEnoughMemory fetch
// is written as a framed note, not an error entry. In every case web stays running and no handle
// is left open.
TEST_F(ServiceManagerTest, EnumerationFailures) {
  struct Case {
    const char* name;
    int skip;
    platform::ErrorCode code;
    platform::ErrorCode expected;
    std::string entry;
  } cases[] = {
      {"first call", 0, error::AccessDenied, error::AccessDenied,
       errorEntry("CServiceManager::StopService - EnumDependentServices for (base)",
                  error::AccessDenied, "Access was denied.")},
      {"second call", 1, error::InvalidHandle, error::InvalidHandle,
       errorEntry("CServiceManager::StopService - EnumDependentServices(2) for (base), Error at "
                  "the allocation.",
                  error::InvalidHandle, "The handle is not valid.")},
      {"no buffer", 1, error::NotEnoughMemory, error::NotEnoughMemory,
       std::string("\n") + kFrame +
           "\nCServiceManager::StopService - HeapAlloc for (base), Error at the allocation.\n" +
           kFrame + "\n\n"},
  };
  services.add("base", {.binaryPath = "C:\\b.exe"}, svc::Running);
  services.add("web", {.binaryPath = "C:\\w.exe"}, svc::Running);
  services.addDependency("web", "base");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services.clearFailures();
    services.failNext(Call::EnumDependents, c.code, "", 1, c.skip);
    fake.files.remove(log.path());
    EXPECT_EQ(stopServiceEx(context, "base", 60), c.expected);
    EXPECT_TRUE(logHas("]: " + c.entry)) << logText();
    EXPECT_EQ(services.state("web"), svc::Running);
    EXPECT_EQ(services.openHandles(), 0);
  }
}

// The first stop and the first start fail at the manager open because of the queued failure; the
// second of each finds no service named agent. The start's open failure is logged by StartService,
// and its code appears in the "Main service started" line.
TEST_F(ServiceManagerTest, OpenFailuresAreEntriesWithTheirOwnTexts) {
  services.failNext(Call::OpenManager, error::AccessDenied);
  EXPECT_EQ(stopServiceEx(context, "agent", 5), error::AccessDenied);
  EXPECT_EQ(stopServiceEx(context, "agent", 5), error::ServiceDoesNotExist);
  services.failNext(Call::OpenManager, error::AccessDenied);
  EXPECT_EQ(startServiceEx(context, "agent", 5), error::AccessDenied);
  EXPECT_EQ(startServiceEx(context, "agent", 5), error::ServiceDoesNotExist);
  EXPECT_TRUE(logHas("CServiceManager::Stop - OpenSCManager for (agent)\n"));
  EXPECT_TRUE(logHas("CServiceManager::StopService - OpenService for (agent)\n"));
  EXPECT_TRUE(logHas("Start - OpenSCManager for agent\n"));
  EXPECT_TRUE(logHas("CServiceManager::SartService - OpenService for agent\n"));
  EXPECT_TRUE(logHas("Main service started:agent [1060]"));
  EXPECT_EQ(lastError(), error::ServiceDoesNotExist);
}

// A 20 s time-out is 20000 ms. After the 500 ms pause the status is start-pending, checkpoint 1,
// hint 8000, logged as min(20000, 8000) = 8000. At 10500 ms it is checkpoint 2, hint 30000, logged
// as 20000. At 20500 ms it is running.
TEST_F(ServiceManagerTest, StartWaitsWhileTheCheckpointMoves) {
  services.add("agent", {.binaryPath = "C:\\a.exe"});
  services.onStart("agent", {{0, svc::StartPending, 1, 8000},
                             {5000, svc::StartPending, 2, 30000},
                             {15000, svc::Running}});
  EXPECT_EQ(startServiceEx(context, "agent", 20), 0u);
  EXPECT_EQ(fake.clock.sleeps, (std::vector<std::uint32_t>{500, 10000, 10000}));
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         ">>>> Start Service: agent", "Start the main service:agent",
                         "CServiceManager::StartService - service stopped agent",
                         "CServiceManager::StartService - start pending of agent Wait=8000",
                         "CServiceManager::StartService - start pending of agent Wait=20000",
                         "CServiceManager::StartService - service running agent",
                         "Main service started:agent [0]"}));
}

// The checkpoint stays 3, so the second pending poll fails with ServiceRequestTimeout after one 10
// s sleep; with a 0 s time-out the logged wait is 0. The start's result appears in the
// main-service line.
TEST_F(ServiceManagerTest, AStartWhoseCheckpointStandsStillTimesOutWith1053) {
  services.add("agent", {.binaryPath = "C:\\a.exe"});
  services.onStart("agent", {{0, svc::StartPending, 3, 2000}});
  EXPECT_EQ(startServiceEx(context, "agent", 0), error::ServiceRequestTimeout);
  EXPECT_EQ(fake.clock.sleeps, (std::vector<std::uint32_t>{500, 10000}));
  EXPECT_TRUE(logHas(std::string("\n") + kFrame +
                     "\nCServiceManager::StartService - error request time out for agent\n" +
                     kFrame + "\n\n"));
  EXPECT_TRUE(logHas("Main service started:agent [1053]"));
}

// Covers the branches that need no wait. Running gives success with no start call, and a start
// answered with already-running gives success. A disabled service fails with the start's code, and
// paused falls to the default branch and succeeds.
TEST_F(ServiceManagerTest, StartOfARunningServiceOrOneStartingElsewhere) {
  services.add("agent", {.binaryPath = "C:\\a.exe"}, svc::Running);
  EXPECT_EQ(startServiceEx(context, "agent", 5), 0u);
  EXPECT_TRUE(logHas("CServiceManager::StartService - service running agent\n"));
  EXPECT_EQ(services.callCount(Call::Start), 0);

  // Stopped at the first query, running by the start: the manager's answer wins.
  services.add("race", {.binaryPath = "C:\\r.exe"});
  services.failNext(Call::Start, error::ServiceAlreadyRunning);
  EXPECT_EQ(startServiceEx(context, "race", 5), 0u);

  services.add("off", {.startType = svc::Disabled, .binaryPath = "C:\\o.exe"});
  EXPECT_EQ(startServiceEx(context, "off", 5), error::ServiceDisabled);
  EXPECT_TRUE(logHas("CServiceManager::StartService - Error starting off\n"));

  services.add("paused", {.binaryPath = "C:\\p.exe"}, svc::Paused);
  EXPECT_EQ(startServiceEx(context, "paused", 5), 0u);
}

// The service reads stopped at the poll after the 500 ms pause. That ends the call with
// ServiceRequestTimeout, its exit code being 0 here, instead of a second start.
TEST_F(ServiceManagerTest, AServiceThatEndsWhileStartingIsNotStartedForever) {
  services.add("crash", {.binaryPath = "C:\\c.exe"});
  services.onStart("crash", {{0, svc::StartPending, 1, 1000}, {300, svc::Stopped}});
  EXPECT_EQ(startServiceEx(context, "crash", 5), error::ServiceRequestTimeout);
  EXPECT_EQ(services.callCount(Call::Start), 1);
  EXPECT_TRUE(logHas("CServiceManager::StartService - Error starting crash\n"));
}

// Only the first poll of the stop wait fails. The failure is logged, the pending status is kept,
// and the service is seen stopped after the third 10 s sleep (30000 ms, after its stop at 25000
// ms).
TEST_F(ServiceManagerTest, AFailedQueryInAWaitIsLoggedAndTheWaitGoesOn) {
  services.add("agent", {.binaryPath = "C:\\a.exe"}, svc::Running);
  services.onStop("agent", {{0, svc::StopPending, 1, 60000}, {25000, svc::Stopped}});
  // The query of the is-stopped test answers, the first in the wait does not.
  services.failNext(Call::QueryStatus, error::AccessDenied, "agent", 1, 1);
  EXPECT_EQ(stopServiceEx(context, "agent", 60), 0u);
  EXPECT_TRUE(logHas(errorEntry("StopService - ControlService(2) for agent", error::AccessDenied,
                                "Access was denied.")));
  EXPECT_EQ(fake.clock.sleeps.size(), 3u);
}

// Constructs the class directly with a fake system and a log of its own. 300 characters are cut to
// 255. 4294968 s is 4294968000 ms, above the 32-bit range, so it is clamped. A null name becomes
// empty, and 7 s is 7000 ms.
TEST(CServiceManagerShape, NameAndTimeOutAreKeptWithinTheirBounds) {
  platform::testing::FakeSystem fake;
  KalmetLog log(fake.system(), {});
  Context context{fake.system(), log};
  CServiceManager longName(context, std::string(300, 's').c_str(), 4294968);
  EXPECT_EQ(longName.serviceName().size(), 255u);
  EXPECT_EQ(longName.timeout(), 0xFFFFFFFFu);
  CServiceManager none(context, nullptr, 7);
  EXPECT_EQ(none.serviceName(), "");
  EXPECT_EQ(none.timeout(), 7000u);
}

}  // namespace
}  // namespace kalmet::testing
