// The exported entry points: each a thin shell over the core with the
// system's own ports.
#include "servicemgr/kalmet.h"
#include "servicemgr/native_kalmet.h"
#include "servicemgr/service_manager.h"

using kalmet::nativeContext;

extern "C" {

// Passes all six arguments unchanged to the core, together with the process's one context; the
// return is 1 or 0, and the detail is left in the thread's last error.
int32_t KALMET_CALL ServiceCreate(const char* binaryPath, const char* serviceName,
                                  const char* displayName, const char* accountName,
                                  const char* password, uint32_t settings) {
  return kalmet::serviceCreate(nativeContext(), binaryPath, serviceName, displayName, accountName,
                               password, settings);
}

int32_t KALMET_CALL ServiceStart(const char* serviceName) {
  return kalmet::serviceStart(nativeContext(), serviceName);
}

int32_t KALMET_CALL ServiceStop(const char* serviceNameOrPath, uint32_t seconds) {
  return kalmet::serviceStop(nativeContext(), serviceNameOrPath, seconds);
}

int32_t KALMET_CALL ServiceRemove(const char* serviceName) {
  return kalmet::serviceRemove(nativeContext(), serviceName);
}

int32_t KALMET_CALL GetServiceState(const char* serviceName) {
  return kalmet::getServiceState(nativeContext(), serviceName);
}

// Unlike the flat calls above, this pair returns a Windows error code (0 on success) from a fresh
// CServiceManager made for each call.
uint32_t KALMET_CALL StartServiceEx(const char* serviceName, uint32_t seconds) {
  return kalmet::startServiceEx(nativeContext(), serviceName, seconds);
}

uint32_t KALMET_CALL StopServiceEx(const char* serviceName, uint32_t seconds) {
  return kalmet::stopServiceEx(nativeContext(), serviceName, seconds);
}

// debugOn always returns true and debugOff always returns false, so these always return 1 and 0
// respectively.
int32_t KALMET_CALL Kalmet_DebugOn(void) { return nativeContext().log.debugOn() ? 1 : 0; }

int32_t KALMET_CALL Kalmet_DebugOff(void) { return nativeContext().log.debugOff() ? 1 : 0; }

// A null, empty or overlong text leaves the path unchanged, and nothing is returned to say so.
void KALMET_CALL Kalmet_SetLogFile(const char* fileNameOrPath) {
  nativeContext().log.setLogFile(fileNameOrPath);
}
}
