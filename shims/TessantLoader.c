/* TessantLoader: fills the table with Tessant's entry points, which the
 * dynamic linker has bound when this library was loaded. Nothing here calls
 * them. */
#include "TessantLoader.h"

#include <stdlib.h>

#include "ShimTestHooks.h"
#include "Tessant.h"

#ifdef SHIM_TEST_HOOKS
/* In test builds the table allocator is a pointer that starts out as calloc, so a test can swap in
   one that returns null and reach the out-of-memory path; both builds allocate only through
   table_calloc. */
void* (*TessantLoader_TestCalloc)(size_t, size_t) = calloc;
#define table_calloc TessantLoader_TestCalloc
#else
#define table_calloc calloc
#endif

/* One name serves as both the table field and the Tessant symbol whose address is stored, cast to
   the generic entry type, so each field must be spelled exactly like the function it holds. */
#define SET_ENTRY(name) table->name = (TessantEntryPoint)name

/* Fills nothing but the named fields: unset0 and unset54 are never written and keep calloc's zero. */
int32_t TessantLoader_LoadLibrary(TessantFunctionTable** out)
{
    if (out == NULL) {
        return TESSANT_LOADER_E_NULL_OUT;
    }
    /* calloc leaves the slots that carry nothing at zero. */
    TessantFunctionTable* table = table_calloc(1, sizeof *table);
    *out = table;
    if (table == NULL) {
        return TESSANT_LOADER_E_OUT_OF_MEMORY;
    }
    /* The order of these assignments does not matter, because each one lands in the slot its field
       name fixes in the struct. */
    SET_ENTRY(Tessant_Initial);
    SET_ENTRY(Tessant_Release);
    SET_ENTRY(Tessant_GetVersionInfo);
    SET_ENTRY(Tessant_CreateDevice);
    SET_ENTRY(Tessant_DeleteDevice);
    SET_ENTRY(Tessant_StopRequest);
    SET_ENTRY(Tessant_SetDeviceProperty);
    SET_ENTRY(Tessant_SetDevicePropertyEX);
    SET_ENTRY(Tessant_OpenDeviceBlock);
    SET_ENTRY(Tessant_OpenDeviceLiteBlock);
    SET_ENTRY(Tessant_UpdateLocalConfigBlock);
    SET_ENTRY(Tessant_UpdateRemoteConfigBlock);
    SET_ENTRY(Tessant_UpdateRemoteConfigBlockEX);
    SET_ENTRY(Tessant_SendPTZCommandBlock);
    SET_ENTRY(Tessant_MoveCameraBlock);
    SET_ENTRY(Tessant_MoveCameraBlockEX);
    SET_ENTRY(Tessant_UartWriteBlock);
    SET_ENTRY(Tessant_UartReadBlock);
    SET_ENTRY(Tessant_GetDIStatusBlock);
    SET_ENTRY(Tessant_GetDOStatusBlock);
    SET_ENTRY(Tessant_SetDOStatusBlock);
    SET_ENTRY(Tessant_SendHttpCommandBlock);
    SET_ENTRY(Tessant_SendHttpCommandReadBlock);
    SET_ENTRY(Tessant_ReadDataBlock);
    SET_ENTRY(Tessant_GetMotionDetectionInfoBlock);
    SET_ENTRY(Tessant_SetMotionDetectionInfoBlock);
    SET_ENTRY(Tessant_GetPrivateMaskInfoBlock);
    SET_ENTRY(Tessant_SetPrivateMaskInfoBlock);
    SET_ENTRY(Tessant_OpenDevice);
    SET_ENTRY(Tessant_UpdateLocalConfig);
    SET_ENTRY(Tessant_UpdateRemoteConfig);
    SET_ENTRY(Tessant_UpdateRemoteConfigEX);
    SET_ENTRY(Tessant_SendPTZCommand);
    SET_ENTRY(Tessant_MoveCamera);
    SET_ENTRY(Tessant_MoveCameraEX);
    SET_ENTRY(Tessant_UartWrite);
    SET_ENTRY(Tessant_UartRead);
    SET_ENTRY(Tessant_GetDIStatus);
    SET_ENTRY(Tessant_GetDOStatus);
    SET_ENTRY(Tessant_SetDOStatus);
    SET_ENTRY(Tessant_SendHttpCommand);
    SET_ENTRY(Tessant_ReadData);
    SET_ENTRY(Tessant_GetMotionDetectionInfo);
    SET_ENTRY(Tessant_SetMotionDetectionInfo);
    SET_ENTRY(Tessant_GetPrivateMaskInfo);
    SET_ENTRY(Tessant_SetPrivateMaskInfo);
    SET_ENTRY(Tessant_FreeOperator);
    SET_ENTRY(Tessant_AbortProcess);
    SET_ENTRY(Tessant_SetRooKey);
    SET_ENTRY(Tessant_GetValueByName);
    SET_ENTRY(Tessant_SetValueByName);
    SET_ENTRY(Tessant_GetNameList);
    SET_ENTRY(Tessant_SendHttpCommandReadBlockEx);
    SET_ENTRY(Tessant_SetProxySetting);
    SET_ENTRY(Tessant_SendJoystickPTCommandBlock);
    SET_ENTRY(Tessant_SendJoystickZoomCommandBlock);
    SET_ENTRY(Tessant_SendJoystickPTCommand);
    SET_ENTRY(Tessant_SendJoystickZoomCommand);
    SET_ENTRY(Tessant_SetPTZType);
    SET_ENTRY(Tessant_GetCGICommand);
    return 0;
}

/* A null table returns 0 at once; a null *table reaches free(NULL), which does nothing, so that
   case also returns 0. */
int32_t TessantLoader_FreeLibrary(TessantFunctionTable** table)
{
    if (table == NULL) {
        return 0;
    }
    TessantFunctionTable* doomed = *table;
    *table = NULL;
    free(doomed);
    return 0;
}
