/* Ormtl: our stand-in for the camera maker's server-utility library.
 *
 * Only the entry points exist, so that OrmentilLoader can be linked and its
 * table checked; none of them does any device work. The real library's
 * argument types are unknown to us; each stand-in takes as many
 * pointer-sized arguments as the original takes 32-bit stack words.
 */
#ifndef VM_ORMTL_H
#define VM_ORMTL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ORMTL_API __attribute__((visibility("default")))

/* What every function of this stand-in returns. Kept apart from the codes
 * the program tests for, so nobody mistakes it for a camera's answer. */
#define ORMTL_E_NOT_SUPPORTED ((int32_t)0x80A20001)

/* Every entry point, without its "Ormtl_" prefix, and its argument count;
 * several to a line, so kept out of the formatter. */
/* clang-format off */
#define ORMTL_ENTRY_POINTS(X) \
    X(Initial, 2) X(InitialEx, 4) X(Release, 1) X(CreateDevice, 2) \
    X(CreateDeviceEx, 4) X(DeleteDevice, 1) X(SetDeviceProperty, 12) \
    X(SetDevicePropertyLite, 11) X(GetDeviceModel, 2) X(OpenDevice, 2) \
    X(UpdateLocalConfig, 2) X(UpdateRemoteConfig, 2) X(GetSysInfo, 5) \
    X(SetSysInfo, 5) X(GetSysInfoSecEntry, 4) X(GetSysInfoByID, 4) \
    X(SetSysInfoByID, 4) X(SendPTZCommand, 5) X(MoveCamera, 5) \
    X(GetDIStatus, 6) X(SetDOLevel, 4) X(UartWrite, 4) X(UartRead, 7) \
    X(UartReadAFWrite, 8) X(GetVersionInfo, 4) X(HttpOperation, 4) \
    X(HttpOperationRead, 6) X(AbortNetworkOper, 1) \
    X(SetDevicePropertyHttp, 11) X(SetParam, 3) X(GetFirmVersionInfo, 2) \
    X(Upgrade, 2) X(AbortUpgrade, 1) X(GetMotionDetectionInfo, 5) \
    X(SetMotionDetectionInfo, 4) X(SetExtraOptions, 4) X(SetDOLevelEx, 4) \
    X(ParseSysInfo, 2) X(GetCGICommand, 4)
/* clang-format on */

#define ORMTL_ARGS_1 intptr_t a1
#define ORMTL_ARGS_2 ORMTL_ARGS_1, intptr_t a2
#define ORMTL_ARGS_3 ORMTL_ARGS_2, intptr_t a3
#define ORMTL_ARGS_4 ORMTL_ARGS_3, intptr_t a4
#define ORMTL_ARGS_5 ORMTL_ARGS_4, intptr_t a5
#define ORMTL_ARGS_6 ORMTL_ARGS_5, intptr_t a6
#define ORMTL_ARGS_7 ORMTL_ARGS_6, intptr_t a7
#define ORMTL_ARGS_8 ORMTL_ARGS_7, intptr_t a8
#define ORMTL_ARGS_9 ORMTL_ARGS_8, intptr_t a9
#define ORMTL_ARGS_10 ORMTL_ARGS_9, intptr_t a10
#define ORMTL_ARGS_11 ORMTL_ARGS_10, intptr_t a11
#define ORMTL_ARGS_12 ORMTL_ARGS_11, intptr_t a12

#define ORMTL_DECLARE(name, argc) ORMTL_API int32_t Ormtl_##name(ORMTL_ARGS_##argc);
ORMTL_ENTRY_POINTS(ORMTL_DECLARE)
#undef ORMTL_DECLARE

#ifdef __cplusplus
}
#endif

#endif
