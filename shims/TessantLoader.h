/* TessantLoader: hands a host every entry point of the Tessant device
 * library in one table, so the host need not link Tessant itself.
 *
 * The table's layout is fixed by position: entry n sits in pointer slot n.
 * Slots 0 and 54 to 56 carry nothing and are zero. Cast an entry to the
 * function's real type before calling it.
 */
#ifndef VM_TESSANT_LOADER_H
#define VM_TESSANT_LOADER_H

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TESSANT_LOADER_API __attribute__((visibility("default")))

#define TESSANT_LOADER_E_OUT_OF_MEMORY ((int32_t)0x80000002)
#define TESSANT_LOADER_E_NULL_OUT ((int32_t)-1)

typedef void (*TessantEntryPoint)(void);

typedef struct TessantFunctionTable {
    TessantEntryPoint unset0;
    TessantEntryPoint Tessant_Initial;
    TessantEntryPoint Tessant_Release;
    TessantEntryPoint Tessant_GetVersionInfo;
    TessantEntryPoint Tessant_CreateDevice;
    TessantEntryPoint Tessant_DeleteDevice;
    TessantEntryPoint Tessant_StopRequest;
    TessantEntryPoint Tessant_SetDeviceProperty;
    TessantEntryPoint Tessant_SetDevicePropertyEX;
    TessantEntryPoint Tessant_OpenDeviceBlock;
    TessantEntryPoint Tessant_OpenDeviceLiteBlock;
    TessantEntryPoint Tessant_UpdateLocalConfigBlock;
    TessantEntryPoint Tessant_UpdateRemoteConfigBlock;
    TessantEntryPoint Tessant_UpdateRemoteConfigBlockEX;
    TessantEntryPoint Tessant_SendPTZCommandBlock;
    TessantEntryPoint Tessant_MoveCameraBlock;
    TessantEntryPoint Tessant_MoveCameraBlockEX;
    TessantEntryPoint Tessant_UartWriteBlock;
    TessantEntryPoint Tessant_UartReadBlock;
    TessantEntryPoint Tessant_GetDIStatusBlock;
    TessantEntryPoint Tessant_GetDOStatusBlock;
    TessantEntryPoint Tessant_SetDOStatusBlock;
    TessantEntryPoint Tessant_SendHttpCommandBlock;
    TessantEntryPoint Tessant_SendHttpCommandReadBlock;
    TessantEntryPoint Tessant_ReadDataBlock;
    TessantEntryPoint Tessant_GetMotionDetectionInfoBlock;
    TessantEntryPoint Tessant_SetMotionDetectionInfoBlock;
    TessantEntryPoint Tessant_GetPrivateMaskInfoBlock;
    TessantEntryPoint Tessant_SetPrivateMaskInfoBlock;
    TessantEntryPoint Tessant_OpenDevice;
    TessantEntryPoint Tessant_UpdateLocalConfig;
    TessantEntryPoint Tessant_UpdateRemoteConfig;
    TessantEntryPoint Tessant_UpdateRemoteConfigEX;
    TessantEntryPoint Tessant_SendPTZCommand;
    TessantEntryPoint Tessant_MoveCamera;
    TessantEntryPoint Tessant_MoveCameraEX;
    TessantEntryPoint Tessant_UartWrite;
    TessantEntryPoint Tessant_UartRead;
    TessantEntryPoint Tessant_GetDIStatus;
    TessantEntryPoint Tessant_GetDOStatus;
    TessantEntryPoint Tessant_SetDOStatus;
    TessantEntryPoint Tessant_SendHttpCommand;
    TessantEntryPoint Tessant_ReadData;
    TessantEntryPoint Tessant_GetMotionDetectionInfo;
    TessantEntryPoint Tessant_SetMotionDetectionInfo;
    TessantEntryPoint Tessant_GetPrivateMaskInfo;
    TessantEntryPoint Tessant_SetPrivateMaskInfo;
    TessantEntryPoint Tessant_FreeOperator;
    TessantEntryPoint Tessant_AbortProcess;
    TessantEntryPoint Tessant_SetRooKey;
    TessantEntryPoint Tessant_GetValueByName;
    TessantEntryPoint Tessant_SetValueByName;
    TessantEntryPoint Tessant_GetNameList;
    TessantEntryPoint Tessant_SendHttpCommandReadBlockEx;
    TessantEntryPoint unset54[3];
    TessantEntryPoint Tessant_SetProxySetting;
    TessantEntryPoint Tessant_SendJoystickPTCommandBlock;
    TessantEntryPoint Tessant_SendJoystickZoomCommandBlock;
    TessantEntryPoint Tessant_SendJoystickPTCommand;
    TessantEntryPoint Tessant_SendJoystickZoomCommand;
    TessantEntryPoint Tessant_SetPTZType;
    TessantEntryPoint Tessant_GetCGICommand;
} TessantFunctionTable;

#define TESSANT_SLOT(n) ((n) * sizeof(TessantEntryPoint))
static_assert(sizeof(TessantFunctionTable) == TESSANT_SLOT(64), "64 slots");
static_assert(offsetof(TessantFunctionTable, Tessant_Initial) == TESSANT_SLOT(1), "slot 1");
static_assert(offsetof(TessantFunctionTable, Tessant_SendHttpCommandReadBlockEx) == TESSANT_SLOT(53),
              "slot 53");
static_assert(offsetof(TessantFunctionTable, Tessant_SetProxySetting) == TESSANT_SLOT(57), "slot 57");
static_assert(offsetof(TessantFunctionTable, Tessant_GetCGICommand) == TESSANT_SLOT(63), "slot 63");

/* Allocates and fills a table into *out: 0, -1 when out is null, or
 * 0x80000002 (and *out null) when there is no memory. */
TESSANT_LOADER_API int32_t TessantLoader_LoadLibrary(TessantFunctionTable** out);

/* Frees *table and nulls it; 0, also when table or *table is null. */
TESSANT_LOADER_API int32_t TessantLoader_FreeLibrary(TessantFunctionTable** table);

#ifdef __cplusplus
}
#endif

#endif
