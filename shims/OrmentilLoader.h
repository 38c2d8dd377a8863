/* OrmentilLoader: hands a host every entry point of the Ormtl server-utility
 * library in one table, so the host need not link Ormtl itself.
 *
 * The table's layout is fixed by position: entry n sits in pointer slot n.
 * Slot 0 carries nothing and is zero. Cast an entry to the function's real
 * type before calling it.
 */
#ifndef VM_ORMENTIL_LOADER_H
#define VM_ORMENTIL_LOADER_H

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ORMENTIL_LOADER_API __attribute__((visibility("default")))

#define ORMENTIL_LOADER_E_OUT_OF_MEMORY ((int32_t)0x80000002)
#define ORMENTIL_LOADER_E_NULL_OUT ((int32_t)-1)

typedef void (*OrmentilEntryPoint)(void);

typedef struct OrmentilFunctionTable {
    OrmentilEntryPoint unset0;
    OrmentilEntryPoint Ormtl_Initial;
    OrmentilEntryPoint Ormtl_InitialEx;
    OrmentilEntryPoint Ormtl_Release;
    OrmentilEntryPoint Ormtl_CreateDevice;
    OrmentilEntryPoint Ormtl_CreateDeviceEx;
    OrmentilEntryPoint Ormtl_DeleteDevice;
    OrmentilEntryPoint Ormtl_SetDeviceProperty;
    OrmentilEntryPoint Ormtl_SetDevicePropertyLite;
    OrmentilEntryPoint Ormtl_GetDeviceModel;
    OrmentilEntryPoint Ormtl_OpenDevice;
    OrmentilEntryPoint Ormtl_UpdateLocalConfig;
    OrmentilEntryPoint Ormtl_UpdateRemoteConfig;
    OrmentilEntryPoint Ormtl_GetSysInfo;
    OrmentilEntryPoint Ormtl_SetSysInfo;
    OrmentilEntryPoint Ormtl_GetSysInfoSecEntry;
    OrmentilEntryPoint Ormtl_GetSysInfoByID;
    OrmentilEntryPoint Ormtl_SetSysInfoByID;
    OrmentilEntryPoint Ormtl_SendPTZCommand;
    OrmentilEntryPoint Ormtl_MoveCamera;
    OrmentilEntryPoint Ormtl_GetDIStatus;
    OrmentilEntryPoint Ormtl_SetDOLevel;
    OrmentilEntryPoint Ormtl_UartWrite;
    OrmentilEntryPoint Ormtl_UartRead;
    OrmentilEntryPoint Ormtl_UartReadAFWrite;
    OrmentilEntryPoint Ormtl_GetVersionInfo;
    OrmentilEntryPoint Ormtl_HttpOperation;
    OrmentilEntryPoint Ormtl_HttpOperationRead;
    OrmentilEntryPoint Ormtl_AbortNetworkOper;
    OrmentilEntryPoint Ormtl_SetDevicePropertyHttp;
    OrmentilEntryPoint Ormtl_SetParam;
    OrmentilEntryPoint Ormtl_GetFirmVersionInfo;
    OrmentilEntryPoint Ormtl_Upgrade;
    OrmentilEntryPoint Ormtl_AbortUpgrade;
    OrmentilEntryPoint Ormtl_GetMotionDetectionInfo;
    OrmentilEntryPoint Ormtl_SetMotionDetectionInfo;
    OrmentilEntryPoint Ormtl_SetExtraOptions;
    OrmentilEntryPoint Ormtl_SetDOLevelEx;
    OrmentilEntryPoint Ormtl_ParseSysInfo;
    OrmentilEntryPoint Ormtl_GetCGICommand;
} OrmentilFunctionTable;

#define ORMENTIL_SLOT(n) ((n) * sizeof(OrmentilEntryPoint))
static_assert(sizeof(OrmentilFunctionTable) == ORMENTIL_SLOT(40), "40 slots");
static_assert(offsetof(OrmentilFunctionTable, Ormtl_Initial) == ORMENTIL_SLOT(1), "slot 1");
static_assert(offsetof(OrmentilFunctionTable, Ormtl_GetCGICommand) == ORMENTIL_SLOT(39), "slot 39");

/* Allocates and fills a table into *out: 0, -1 when out is null, or
 * 0x80000002 (and *out null) when there is no memory. */
ORMENTIL_LOADER_API int32_t OrmentilLoader_LoadLibrary(OrmentilFunctionTable** out);

/* Frees *table and nulls it; 0, also when table or *table is null. */
ORMENTIL_LOADER_API int32_t OrmentilLoader_FreeLibrary(OrmentilFunctionTable** table);

#ifdef __cplusplus
}
#endif

#endif
