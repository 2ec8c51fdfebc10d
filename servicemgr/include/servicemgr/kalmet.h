/* Kalmet's exports, as an installer script's foreign-call facility binds
   them: plain C names, ANSI strings, 32-bit integers.

   KALMET_CALL is the calling convention. It is empty on 64-bit systems and on
   Linux; a 32-bit Windows build defines it as __stdcall (what installer
   scripts call) and names the exports in a .def file so that they stay
   undecorated. */
#ifndef KALMET_KALMET_H
#define KALMET_KALMET_H

#include <stdint.h>

#ifndef KALMET_CALL
#define KALMET_CALL
#endif

#ifndef KALMET_API
#define KALMET_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 1 on success, 0 on failure (the detail is the thread's last error). */
KALMET_API int32_t KALMET_CALL ServiceCreate(const char* binaryPath, const char* serviceName,
                                             const char* displayName, const char* accountName,
                                             const char* password, uint32_t settings);
KALMET_API int32_t KALMET_CALL ServiceStart(const char* serviceName);
KALMET_API int32_t KALMET_CALL ServiceStop(const char* serviceNameOrPath, uint32_t seconds);
KALMET_API int32_t KALMET_CALL ServiceRemove(const char* serviceName);
/* 1 stopped ... 7 paused; 0 when the service can't be queried. */
KALMET_API int32_t KALMET_CALL GetServiceState(const char* serviceName);

/* 0 on success, else a Windows error code. */
KALMET_API uint32_t KALMET_CALL StartServiceEx(const char* serviceName, uint32_t seconds);
KALMET_API uint32_t KALMET_CALL StopServiceEx(const char* serviceName, uint32_t seconds);

KALMET_API int32_t KALMET_CALL Kalmet_DebugOn(void);
KALMET_API int32_t KALMET_CALL Kalmet_DebugOff(void);
KALMET_API void KALMET_CALL Kalmet_SetLogFile(const char* fileNameOrPath);

#ifdef __cplusplus
}
#endif

#endif
