// A service for the tests of the service backends: it reports its start and
// its stop the way the test asks on its command line, so that a test can see
// pending states with moving or with stuck checkpoints through the real
// service control manager.
//
//   platform_test_service.exe [start-steps N] [start-stuck MS] [stop-steps N]
//                             [stop-stuck MS] [step MS]
//
// start-steps/stop-steps: N pending reports, checkpoint 1..N, one every step
// (default 300 ms); start-stuck/stop-stuck: then one pending report whose
// checkpoint (N, or 0 without steps) stays put for MS. Whatever it is told,
// it stops by itself after two minutes, so a test that fails half-way leaves
// nothing running for long.
#include <cstdlib>
#include <cstring>

#include "win32_api.h"

namespace {

struct Behaviour {
  DWORD startSteps = 0;
  DWORD startStuck = 0;
  DWORD stopSteps = 0;
  DWORD stopStuck = 0;
  DWORD step = 300;
};

constexpr DWORD kWaitHint = 3000;
constexpr DWORD kLifetime = 120000;

Behaviour g_behaviour;
SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stop = nullptr;
// The status last reported: the control handler and the service's own
// thread both report, one at a time.
CRITICAL_SECTION g_lock;
SERVICE_STATUS g_current{};

void report(DWORD state, DWORD checkPoint) {
  ::EnterCriticalSection(&g_lock);
  g_current.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_current.dwCurrentState = state;
  // The stop control is taken in every state but the last, so a test can
  // always end what it started.
  g_current.dwControlsAccepted = state == SERVICE_STOPPED ? 0 : SERVICE_ACCEPT_STOP;
  g_current.dwWin32ExitCode = NO_ERROR;
  g_current.dwCheckPoint = checkPoint;
  g_current.dwWaitHint = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ? kWaitHint : 0;
  ::SetServiceStatus(g_status, &g_current);
  ::LeaveCriticalSection(&g_lock);
}

DWORD WINAPI handler(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      // Reported before the control returns, so the caller's status already
      // says the stop is under way.
      report(SERVICE_STOP_PENDING, 0);
      ::SetEvent(g_stop);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

// Pending reports with checkpoints 1..steps, or one that then stays put.
// Returns early when the stop event comes during a start.
void pending(DWORD state, DWORD steps, DWORD stuck, bool interruptible) {
  for (DWORD i = 1; i <= steps; ++i) {
    report(state, i);
    if (interruptible) {
      if (::WaitForSingleObject(g_stop, g_behaviour.step) == WAIT_OBJECT_0) return;
    } else {
      ::Sleep(g_behaviour.step);
    }
  }
  if (stuck > 0) {
    // Without steps the checkpoint stays at 0, where the manager's own
    // first pending status has it: a caller that looks before the service's
    // first report sees the same checkpoint as one that looks after it.
    report(state, steps);
    if (interruptible) {
      ::WaitForSingleObject(g_stop, stuck);
    } else {
      ::Sleep(stuck);
    }
  }
}

void WINAPI serviceMain(DWORD, char** names) {
  g_status = ::RegisterServiceCtrlHandlerExA(names != nullptr && names[0] != nullptr ? names[0] : "",
                                             handler, nullptr);
  if (g_status == nullptr) return;
  pending(SERVICE_START_PENDING, g_behaviour.startSteps, g_behaviour.startStuck, true);
  if (::WaitForSingleObject(g_stop, 0) != WAIT_OBJECT_0) {
    report(SERVICE_RUNNING, 0);
    ::WaitForSingleObject(g_stop, kLifetime);
  }
  pending(SERVICE_STOP_PENDING, g_behaviour.stopSteps, g_behaviour.stopStuck, false);
  report(SERVICE_STOPPED, 0);
}

DWORD number(const char* text) { return static_cast<DWORD>(std::strtoul(text, nullptr, 10)); }

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const DWORD value = number(argv[i + 1]);
    if (std::strcmp(argv[i], "start-steps") == 0) g_behaviour.startSteps = value;
    if (std::strcmp(argv[i], "start-stuck") == 0) g_behaviour.startStuck = value;
    if (std::strcmp(argv[i], "stop-steps") == 0) g_behaviour.stopSteps = value;
    if (std::strcmp(argv[i], "stop-stuck") == 0) g_behaviour.stopStuck = value;
    if (std::strcmp(argv[i], "step") == 0) g_behaviour.step = value;
  }
  ::InitializeCriticalSection(&g_lock);
  g_stop = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  char name[] = "";
  SERVICE_TABLE_ENTRYA table[] = {{name, serviceMain}, {nullptr, nullptr}};
  // Started by hand rather than by the manager: there is nothing to serve.
  return ::StartServiceCtrlDispatcherA(table) ? 0 : 2;
}
