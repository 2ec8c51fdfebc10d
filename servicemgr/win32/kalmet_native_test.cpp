// Kalmet on the system's own service control manager and security authority
// (under Wine in CI), with a service program of the tests' own that reports
// its pending states as each test asks. The waits are real here: a start or
// stop with dependents sleeps ten seconds between looks, so only the few
// cases that prove the wiring run on the real manager; every rule is tested
// on the fakes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/native.h"
#include "platform/system.h"
#include "servicemgr/kalmet.h"
#include "servicemgr/native_kalmet.h"
#include "servicemgr/service_manager.h"
#include "servicemgr/service_operations.h"
#include "test_support/temporary_folder.h"

namespace kalmet {
namespace {

using namespace std::chrono_literals;
namespace error = platform::error;
namespace svc = platform::svc;
using test_support::TemporaryFolder;

// The service program's full path with a drive: the manager starts it from
// its own folder.
std::string serviceProgram() { return std::filesystem::absolute(TEST_SERVICE_PROGRAM).string(); }

std::string commandLine(const std::string& arguments) {
  return "\"" + serviceProgram() + "\"" + (arguments.empty() ? "" : " " + arguments);
}

class KalmetNativeTest : public ::testing::Test {
 protected:
  void SetUp() override { log.setLogFile(folder.path("kalmet.log").c_str()); }

  void TearDown() override {
    for (const auto& name : made) {
      // Whatever the test left: wait out a pending state, stop, delete.
      for (int i = 0; i < 150 && getServiceState(context, name.c_str()) != 0; ++i) {
        const int state = getServiceState(context, name.c_str());
        if (state == svc::Stopped) {
          serviceRemove(context, name.c_str());
        } else if (state == svc::Running) {
          serviceStop(context, name.c_str(), 1);
        } else {
          std::this_thread::sleep_for(200ms);
        }
      }
    }
  }

  // A unique name per test and process, remembered for the clean-up.
  std::string name(const std::string& label) {
    const std::string n = "vardo-kalmet-" + label + "-" +
                          std::to_string(platform::native::environment().processId());
    made.push_back(n);
    return n;
  }

  int create(const std::string& serviceName, const std::string& arguments,
             std::uint32_t settings = svc::DemandStart << 16, const char* account = nullptr) {
    return serviceCreate(context, commandLine(arguments).c_str(), serviceName.c_str(), nullptr,
                         account, nullptr, settings);
  }

  bool waitForState(const std::string& serviceName, int state, std::chrono::seconds patience = 15s) {
    const auto end = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < end) {
      if (getServiceState(context, serviceName.c_str()) == state) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  platform::ServiceConfig config(const std::string& serviceName) {
    platform::ServiceConfig c;
    std::unique_ptr<platform::ServiceManagerHandle> manager;
    std::unique_ptr<platform::ServiceHandle> service;
    EXPECT_EQ(services->openManager(svc::ManagerConnect, manager), error::Success);
    if (!manager) return c;
    EXPECT_EQ(services->openService(*manager, serviceName, svc::QueryConfig, service), error::Success);
    if (service) {
      EXPECT_EQ(services->queryConfig(*service, &c), error::Success);
    }
    return c;
  }

  std::string logText() const { return test_support::readFile(folder.path("kalmet.log")); }

  TemporaryFolder folder{"kalmet"};
  NativeKalmet native;
  std::unique_ptr<platform::Services>& services = native.services;
  platform::System& system = native.system;
  KalmetLog& log = native.log;
  Context& context = native.context;
  std::vector<std::string> made;
};

TEST_F(KalmetNativeTest, CreateBringInLineStartStopRemove) {
  const std::string service = name("flat");
  ASSERT_EQ(create(service, "stop-steps 2"), 1);
  platform::ServiceConfig c = config(service);
  EXPECT_EQ(c.serviceType, svc::Win32OwnProcess);
  EXPECT_EQ(c.startType, svc::DemandStart);
  EXPECT_EQ(c.errorControl, svc::ErrorIgnore);
  EXPECT_EQ(c.binaryPath, commandLine("stop-steps 2"));
  EXPECT_EQ(c.displayName, service);

  // The same settings again change nothing; new ones are brought in line.
  ASSERT_EQ(create(service, "stop-steps 2"), 1);
  ASSERT_EQ(create(service, "stop-steps 3", svc::DemandStart << 16 | svc::ErrorNormal << 24), 1);
  c = config(service);
  EXPECT_EQ(c.errorControl, svc::ErrorNormal);
  EXPECT_EQ(c.binaryPath, commandLine("stop-steps 3"));

  EXPECT_EQ(getServiceState(context, service.c_str()), svc::Stopped);
  ASSERT_EQ(serviceStart(context, service.c_str()), 1);
  ASSERT_TRUE(waitForState(service, svc::Running));
  EXPECT_EQ(serviceStart(context, service.c_str()), 1) << "already running counts as started";
  EXPECT_EQ(serviceStop(context, service.c_str(), 10), 1);
  EXPECT_EQ(getServiceState(context, service.c_str()), svc::Stopped);

  EXPECT_EQ(serviceRemove(context, service.c_str()), 1);
  EXPECT_EQ(getServiceState(context, service.c_str()), 0);
  EXPECT_EQ(serviceRemove(context, service.c_str()), 1);
  EXPECT_EQ(serviceStop(context, service.c_str(), 0), 1);
  EXPECT_EQ(logText(), "") << "nothing failed, so nothing is logged";
}

TEST_F(KalmetNativeTest, AStopThatStaysPendingTimesOut) {
  const std::string service = name("stopstuck");
  ASSERT_EQ(create(service, "stop-stuck 4000"), 1);
  ASSERT_EQ(serviceStart(context, service.c_str()), 1);
  ASSERT_TRUE(waitForState(service, svc::Running));
  EXPECT_EQ(serviceStop(context, service.c_str(), 2), 0);
  EXPECT_EQ(platform::native::environment().lastError(), error::ServiceRequestTimeout);
  const std::string text = logText();
  EXPECT_NE(text.find(service + ": ControlService(STOP) failed\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("(#1053): "), std::string::npos) << text;
}

TEST_F(KalmetNativeTest, TheLogonRightIsGrantedOrItsFailureLogged) {
  const auto user = platform::native::environment().variable("USERNAME");
  if (!user || user->empty()) GTEST_SKIP() << "USERNAME is not set, so no account is known here";
  const std::string known = name("account");
  ASSERT_EQ(create(known, "", svc::DemandStart << 16, (".\\" + *user).c_str()), 1);
  EXPECT_EQ(logText(), "");

  // An unknown account fails the grant; what the manager then makes of the
  // account is its own affair, but the failure is in the log.
  const std::string unknown = name("noaccount");
  create(unknown, "", svc::DemandStart << 16, "vardo-no-such-account-anywhere");
  const std::string text = logText();
  EXPECT_NE(text.find(unknown + ": Failed to grant user privilege to logon as a service\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("(#1332): "), std::string::npos) << text;
}

TEST_F(KalmetNativeTest, StartWithDependentsWaitsWhileTheCheckpointMoves) {
  const std::string service = name("startmoving");
  // Pending for twelve seconds in one-second steps: past the first ten-second
  // look, with the checkpoint moved.
  ASSERT_EQ(create(service, "start-steps 12 step 1000"), 1);
  log.debugOn();
  EXPECT_EQ(startServiceEx(context, service.c_str(), 30), error::Success);
  EXPECT_EQ(getServiceState(context, service.c_str()), svc::Running);
  const std::string text = logText();
  EXPECT_NE(text.find("CServiceManager::StartService - start pending of " + service + " Wait=3000"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("CServiceManager::StartService - service running " + service), std::string::npos)
      << text;
}

TEST_F(KalmetNativeTest, StartWithDependentsGivesUpOnAStuckCheckpoint) {
  const std::string service = name("startstuck");
  ASSERT_EQ(create(service, "start-stuck 12000"), 1);
  EXPECT_EQ(startServiceEx(context, service.c_str(), 30), error::ServiceRequestTimeout);
  const std::string text = logText();
  EXPECT_NE(text.find("CServiceManager::StartService - error request time out for " + service),
            std::string::npos)
      << text;
}

TEST_F(KalmetNativeTest, StopWithDependentsWaitsForTheStop) {
  const std::string service = name("stopex");
  ASSERT_EQ(create(service, "stop-steps 3"), 1);
  ASSERT_EQ(serviceStart(context, service.c_str()), 1);
  ASSERT_TRUE(waitForState(service, svc::Running));
  log.debugOn();
  EXPECT_EQ(stopServiceEx(context, service.c_str(), 30), error::Success);
  EXPECT_EQ(getServiceState(context, service.c_str()), svc::Stopped);
  const std::string text = logText();
  EXPECT_NE(text.find(">>>> Stop Service: " + service + "\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Stop the main service: " + service + "\r\n"), std::string::npos) << text;
  // Stopped already: nothing more to do, and at once.
  EXPECT_EQ(stopServiceEx(context, service.c_str(), 30), error::Success);
}

// The built library as an installer loads it: its entry points by their
// plain names, its log kept until it is unloaded.
TEST(KalmetDll, EntryPointsByNameAndTheLogUntilUnload) {
  TemporaryFolder folder{"kalmet-dll"};
  const std::string logPath = folder.path("installer.log");
  {
    std::unique_ptr<platform::Library> library;
    ASSERT_EQ(platform::native::libraries().load(KALMET_LIBRARY_PATH, library), error::Success);
    for (const char* entry : {"ServiceCreate", "ServiceStart", "ServiceStop", "ServiceRemove",
                              "GetServiceState", "StartServiceEx", "StopServiceEx", "Kalmet_DebugOn",
                              "Kalmet_DebugOff", "Kalmet_SetLogFile"}) {
      EXPECT_NE(library->symbol(entry), nullptr) << entry;
    }
    auto setLogFile = library->function<void(KALMET_CALL*)(const char*)>("Kalmet_SetLogFile");
    auto debugOn = library->function<int32_t(KALMET_CALL*)()>("Kalmet_DebugOn");
    auto state = library->function<int32_t(KALMET_CALL*)(const char*)>("GetServiceState");
    auto remove = library->function<int32_t(KALMET_CALL*)(const char*)>("ServiceRemove");
    ASSERT_TRUE(setLogFile && debugOn && state && remove);
    setLogFile(logPath.c_str());
    EXPECT_EQ(debugOn(), 1);
    EXPECT_EQ(state("vardo-kalmet-no-such-service"), 0);
    EXPECT_EQ(remove("vardo-kalmet-no-such-service"), 1);
  }
  const std::string text = test_support::readFile(logPath);
  EXPECT_NE(text.find("====================Logging on=================================\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("====================Logging off================================\r\n\r\n\r\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace kalmet
