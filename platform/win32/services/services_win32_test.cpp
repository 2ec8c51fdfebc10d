// The service-manager and accounts backends against the real service control
// manager and local security authority, with a service program of the
// test's own (under Wine in CI). Where Wine keeps less than Windows (no
// dependents listed, no lasting rights) the rule is tested on the fakes and
// only the wiring here.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/accounts.h"
#include "platform/services.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/fake_services.h"
#include "win32_api.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// The service program's full Windows path: the manager starts it from its
// own folder, where a path without a drive would mean something else.
std::string serviceProgram() {
  char buffer[MAX_PATH];
  const DWORD n = ::GetFullPathNameA(TEST_SERVICE_PROGRAM, MAX_PATH, buffer, nullptr);
  return n > 0 && n < MAX_PATH ? std::string(buffer, n) : std::string(TEST_SERVICE_PROGRAM);
}

std::string commandLine(const std::string& arguments) {
  return "\"" + serviceProgram() + "\"" + (arguments.empty() ? "" : " " + arguments);
}

// Each test's services carry the process id, so runs side by side never meet.
std::string serviceName(const std::string& label) {
  return "vardo-" + label + "-" + std::to_string(::GetCurrentProcessId());
}

// The same life of a service, from creation to deletion, on the fake and on
// the real manager, so the fake the Kalmet rules are tested on answers as
// the real one does.
struct FakeSubject {
  testing::FakeClock clock;
  testing::FakeServices services{&clock};
  Services& port() { return services; }
  // A stop that stays pending with its checkpoint stuck for a while.
  std::string stuckStopArguments(const std::string& name) {
    pendingName = name;
    return "stop-stuck 1500";
  }
  void created() {
    if (!pendingName.empty()) {
      services.onStop(pendingName, {{0, svc::StopPending, 1, 3000}, {1500, svc::Stopped}});
    }
  }
  void pause(std::uint32_t milliseconds) { clock.sleep(milliseconds); }
  std::string pendingName;
};

struct Win32Subject {
  std::unique_ptr<Services> services = createNativeServices();
  Services& port() { return *services; }
  std::string stuckStopArguments(const std::string&) { return "stop-stuck 1500"; }
  void created() {}
  void pause(std::uint32_t milliseconds) { ::Sleep(milliseconds); }
};

template <class Subject>
class ServicesContract : public ::testing::Test {
 protected:
  void TearDown() override {
    Services& services = subject.port();
    if (!made.empty() && manager) {
      std::unique_ptr<ServiceHandle> service;
      if (services.openService(*manager, made, svc::AllAccess, service) == error::Success) {
        waitFor(*service, svc::Stopped);
        services.deleteService(*service);
        services.close(std::move(service));
      }
    }
    if (manager) {
      EXPECT_EQ(services.close(std::move(manager)), error::Success);
    }
  }

  // Asks every 20 ms (real or virtual) until the state is reached.
  bool waitFor(ServiceHandle& service, std::uint32_t state) {
    for (int i = 0; i < 750; ++i) {
      ServiceStatus s;
      if (subject.port().queryStatus(service, &s) != error::Success) return false;
      if (s.currentState == state) return true;
      subject.pause(20);
    }
    return false;
  }

  Subject subject;
  std::unique_ptr<ServiceManagerHandle> manager;
  std::string made;
};

using Subjects = ::testing::Types<FakeSubject, Win32Subject>;
TYPED_TEST_SUITE(ServicesContract, Subjects);

TYPED_TEST(ServicesContract, AServiceFromCreationToDeletion) {
  Services& services = this->subject.port();
  ASSERT_EQ(services.openManager(svc::ManagerAllAccess, this->manager), error::Success);
  ServiceManagerHandle& scm = *this->manager;
  const std::string name = serviceName("contract");
  std::unique_ptr<ServiceHandle> missing;
  EXPECT_EQ(services.openService(scm, name, svc::AllAccess, missing), error::ServiceDoesNotExist);

  ServiceDefinition definition;
  definition.name = name;
  definition.displayName = "Vardo contract service";
  definition.binaryPath = commandLine(this->subject.stuckStopArguments(name));
  std::unique_ptr<ServiceHandle> service;
  ASSERT_EQ(services.createService(scm, definition, service), error::Success);
  this->made = name;
  this->subject.created();
  std::unique_ptr<ServiceHandle> again;
  EXPECT_EQ(services.createService(scm, definition, again), error::ServiceExists);

  ServiceConfig config;
  ASSERT_EQ(services.queryConfig(*service, &config), error::Success);
  EXPECT_EQ(config.serviceType, svc::Win32OwnProcess);
  EXPECT_EQ(config.startType, svc::DemandStart);
  EXPECT_EQ(config.errorControl, svc::ErrorNormal);
  EXPECT_EQ(config.binaryPath, definition.binaryPath);
  EXPECT_EQ(config.displayName, "Vardo contract service");
  EXPECT_TRUE(config.dependencies.empty());

  // Only what the change names moves; the rest stays as it was.
  ServiceConfigChange change;
  change.startType = svc::AutoStart;
  change.errorControl = svc::ErrorIgnore;
  change.displayName = "Changed display name";
  ASSERT_EQ(services.changeConfig(*service, change), error::Success);
  ASSERT_EQ(services.queryConfig(*service, &config), error::Success);
  EXPECT_EQ(config.serviceType, svc::Win32OwnProcess);
  EXPECT_EQ(config.startType, svc::AutoStart);
  EXPECT_EQ(config.errorControl, svc::ErrorIgnore);
  EXPECT_EQ(config.binaryPath, definition.binaryPath);
  EXPECT_EQ(config.displayName, "Changed display name");

  ServiceStatus status;
  status.currentState = 0;
  EXPECT_EQ(services.control(*service, svc::ControlStop, &status), error::ServiceNotActive);
  EXPECT_EQ(status.currentState, svc::Stopped);

  ASSERT_EQ(services.start(*service), error::Success);
  ASSERT_TRUE(this->waitFor(*service, svc::Running));
  EXPECT_EQ(services.start(*service), error::ServiceAlreadyRunning);

  status.currentState = 0;
  ASSERT_EQ(services.control(*service, svc::ControlStop, &status), error::Success);
  EXPECT_EQ(status.currentState, svc::StopPending);
  // While the stop is under way a second one is refused, with the status.
  this->subject.pause(300);
  status.currentState = 0;
  EXPECT_EQ(services.control(*service, svc::ControlStop, &status), error::ServiceCannotAcceptCtrl);
  EXPECT_EQ(status.currentState, svc::StopPending);
  ASSERT_TRUE(this->waitFor(*service, svc::Stopped));

  EXPECT_EQ(services.deleteService(*service), error::Success);
  EXPECT_EQ(services.deleteService(*service), error::ServiceMarkedForDelete);
  EXPECT_EQ(services.close(std::move(service)), error::Success);
  // It goes once its process has ended and no handle is left; until then
  // Windows answers 1072 and Wine still opens it.
  ErrorCode rc = error::Success;
  for (int i = 0; i < 250; ++i) {
    rc = services.openService(scm, name, svc::QueryStatus, missing);
    if (rc == error::ServiceDoesNotExist) break;
    if (missing) services.close(std::move(missing));
    this->subject.pause(20);
  }
  EXPECT_EQ(rc, error::ServiceDoesNotExist);
  this->made.clear();
}

class Win32ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(services->openManager(svc::ManagerAllAccess, manager), error::Success);
  }

  // Stops and deletes every service the test made, whatever state it was
  // left in, and waits until the manager has let it go.
  void TearDown() override {
    for (const auto& name : made) removeService(name);
    if (manager) {
      EXPECT_EQ(services->close(std::move(manager)), error::Success);
    }
  }

  std::unique_ptr<ServiceHandle> create(const std::string& label, const std::string& arguments,
                                        std::vector<std::string> dependencies = {}) {
    ServiceDefinition definition;
    definition.name = serviceName(label);
    definition.displayName = "Vardo test service " + label;
    definition.binaryPath = commandLine(arguments);
    definition.dependencies = std::move(dependencies);
    std::unique_ptr<ServiceHandle> service;
    EXPECT_EQ(services->createService(*manager, definition, service), error::Success) << label;
    if (service) made.push_back(definition.name);
    return service;
  }

  ServiceStatus status(ServiceHandle& service) {
    ServiceStatus s;
    s.currentState = 0;
    EXPECT_EQ(services->queryStatus(service, &s), error::Success);
    return s;
  }

  // Queries every 20 ms until `done` says so or `patience` has passed; each
  // status seen goes to `seen`.
  bool waitFor(ServiceHandle& service, const std::function<bool(const ServiceStatus&)>& done,
               std::vector<ServiceStatus>* seen = nullptr,
               std::chrono::milliseconds patience = 15s) {
    const auto end = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < end) {
      const ServiceStatus s = status(service);
      if (seen != nullptr) seen->push_back(s);
      if (done(s)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  static bool inState(const ServiceStatus& s, std::uint32_t state) { return s.currentState == state; }

  // The first entry of the dependency list as the manager stored it. Only
  // the first: Wine stores the value with bytes from past the list's end.
  static std::string firstStoredDependency(const std::string& name) {
    const std::string key = "SYSTEM\\CurrentControlSet\\Services\\" + name;
    HKEY h = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS) {
      return "(no key)";
    }
    win32::UniqueKey owned(h);
    char buffer[1024];
    DWORD size = sizeof buffer;
    DWORD type = 0;
    if (::RegQueryValueExA(h, "DependOnService", nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                           &size) != ERROR_SUCCESS ||
        type != REG_MULTI_SZ) {
      return "(no value)";
    }
    return std::string(buffer, strnlen(buffer, size));
  }

  void removeService(const std::string& name) {
    std::unique_ptr<ServiceHandle> service;
    if (services->openService(*manager, name, svc::AllAccess, service) != error::Success) return;
    waitFor(*service, [&](const ServiceStatus& s) {
      if (s.currentState == svc::Running) {
        ServiceStatus after;
        services->control(*service, svc::ControlStop, &after);
      }
      return s.currentState == svc::Stopped;
    }, nullptr, 30s);
    services->deleteService(*service);
    services->close(std::move(service));
  }

  std::unique_ptr<Services> services = createNativeServices();
  std::unique_ptr<ServiceManagerHandle> manager;
  std::vector<std::string> made;
};

TEST_F(Win32ServicesTest, PendingStatesCarryMovingCheckpointsAndWaitHints) {
  auto service = create("pending", "start-steps 4 stop-steps 4 step 250");
  ASSERT_TRUE(service);
  ASSERT_EQ(services->start(*service), error::Success);
  std::vector<ServiceStatus> seen;
  ASSERT_TRUE(waitFor(*service, [](const ServiceStatus& s) { return inState(s, svc::Running); }, &seen));

  ServiceStatus after;
  ASSERT_EQ(services->control(*service, svc::ControlStop, &after), error::Success);
  ASSERT_TRUE(waitFor(*service, [](const ServiceStatus& s) { return inState(s, svc::Stopped); }, &seen));

  for (const std::uint32_t state : {svc::StartPending, svc::StopPending}) {
    SCOPED_TRACE(state);
    std::vector<std::uint32_t> checkpoints;
    for (const auto& s : seen) {
      if (s.currentState != state) continue;
      EXPECT_EQ(s.waitHint, 3000u);
      checkpoints.push_back(s.checkPoint);
    }
    ASSERT_FALSE(checkpoints.empty());
    EXPECT_TRUE(std::is_sorted(checkpoints.begin(), checkpoints.end()));
    EXPECT_GT(checkpoints.back(), checkpoints.front()) << "the checkpoint never moved";
  }
}

TEST_F(Win32ServicesTest, AStuckCheckpointStaysPut) {
  auto service = create("stuck", "stop-stuck 1500");
  ASSERT_TRUE(service);
  ASSERT_EQ(services->start(*service), error::Success);
  ASSERT_TRUE(waitFor(*service, [](const ServiceStatus& s) { return inState(s, svc::Running); }));
  ServiceStatus after;
  ASSERT_EQ(services->control(*service, svc::ControlStop, &after), error::Success);
  std::this_thread::sleep_for(300ms);
  const ServiceStatus first = status(*service);
  std::this_thread::sleep_for(500ms);
  const ServiceStatus second = status(*service);
  EXPECT_EQ(first.currentState, svc::StopPending);
  EXPECT_EQ(second.currentState, svc::StopPending);
  EXPECT_EQ(first.checkPoint, second.checkPoint);
  EXPECT_TRUE(waitFor(*service, [](const ServiceStatus& s) { return inState(s, svc::Stopped); }));
}

TEST_F(Win32ServicesTest, ANameWithAnEmbeddedEndOpensNothing) {
  auto service = create("embedded", "");
  ASSERT_TRUE(service);
  // The manager would stop reading at the end and open "embedded" itself.
  std::unique_ptr<ServiceHandle> other;
  EXPECT_EQ(services->openService(*manager, serviceName("embedded") + std::string(1, '\0') + "x",
                                  svc::AllAccess, other),
            error::InvalidName);
  EXPECT_FALSE(other);
}

TEST_F(Win32ServicesTest, DependenciesAreKeptAndActiveDependentsListed) {
  auto base = create("base", "");
  auto dependent = create("dependent", "", {serviceName("base")});
  ASSERT_TRUE(base && dependent);
  // The manager keeps the list where Windows keeps it, whether or not it
  // reads it back (Wine's configuration query leaves it out).
  EXPECT_EQ(firstStoredDependency(serviceName("dependent")), serviceName("base"));
  ServiceConfig config;
  ASSERT_EQ(services->queryConfig(*dependent, &config), error::Success);
  if (!config.dependencies.empty()) {
    EXPECT_EQ(config.dependencies, std::vector<std::string>{serviceName("base")});
  }

  ASSERT_EQ(services->start(*base), error::Success);
  ASSERT_TRUE(waitFor(*base, [](const ServiceStatus& s) { return inState(s, svc::Running); }));
  ASSERT_EQ(services->start(*dependent), error::Success);
  ASSERT_TRUE(waitFor(*dependent, [](const ServiceStatus& s) { return inState(s, svc::Running); }));

  std::size_t needed = 0;
  std::vector<DependentService> list{{"junk", "junk", {}}};
  ErrorCode rc = services->enumDependents(*base, svc::StateActive, 0, &list, &needed);
  if (rc == error::MoreData) {
    ASSERT_GT(needed, 0u);
    rc = services->enumDependents(*base, svc::StateActive, needed, &list, &needed);
  }
  ASSERT_EQ(rc, error::Success);
  if (list.empty()) {
    GTEST_SKIP() << "this service manager lists no dependents (Wine's does not): the "
                    "dependents rules are tested on the fakes";
  }
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, serviceName("dependent"));
  EXPECT_EQ(list[0].status.currentState, svc::Running);
}

class Win32AccountsTest : public ::testing::Test {
 protected:
  static std::string userName() {
    char name[256];
    DWORD size = sizeof name;
    return ::GetUserNameA(name, &size) ? std::string(name) : std::string();
  }
  static std::string computerName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = sizeof name;
    return ::GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
  }

  std::unique_ptr<Accounts> accounts = createNativeAccounts();
};

TEST_F(Win32AccountsTest, LooksAccountsUpAndGrantsTheServiceLogonRight) {
  const std::string user = userName();
  ASSERT_FALSE(user.empty());
  std::unique_ptr<AccountPolicy> policy;
  ASSERT_EQ(accounts->openPolicy(policy::CreateAccount | policy::LookupNames, policy), error::Success);
  for (const std::string& name : {user, computerName() + "\\" + user}) {
    SCOPED_TRACE(name);
    AccountSid sid{{0xAB, 0xAB}};
    ASSERT_EQ(accounts->lookupAccount(name, &sid), error::Success);
    ASSERT_GE(sid.bytes.size(), 8u);
    EXPECT_TRUE(::IsValidSid(sid.bytes.data()));
    EXPECT_EQ(::GetLengthSid(sid.bytes.data()), sid.bytes.size());
    EXPECT_EQ(accounts->addAccountRight(*policy, sid, kServiceLogonRight), error::Success);
  }
}

TEST_F(Win32AccountsTest, UnknownAccountsAndMalformedIdsAreRefused) {
  AccountSid sid;
  EXPECT_EQ(accounts->lookupAccount("vardo-no-such-account-anywhere", &sid), error::NoneMapped);
  std::unique_ptr<AccountPolicy> policy;
  ASSERT_EQ(accounts->openPolicy(policy::CreateAccount | policy::LookupNames, policy), error::Success);
  // Revision 1 with fifteen sub-authorities claimed, none present.
  const AccountSid shortSid{{1, 15, 0, 0, 0, 0, 0, 5}};
  for (const AccountSid& bad : {AccountSid{}, AccountSid{{1, 2}}, shortSid}) {
    EXPECT_EQ(accounts->addAccountRight(*policy, bad, kServiceLogonRight), error::InvalidParameter);
  }
}

}  // namespace
}  // namespace platform
