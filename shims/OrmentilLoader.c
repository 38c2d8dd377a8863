/* OrmentilLoader: fills the table with Ormtl's entry points, which the
 * dynamic linker has bound when this library was loaded. Nothing here calls
 * them. */
#include "OrmentilLoader.h"

#include <stdlib.h>

#include "Ormtl.h"
#include "ShimTestHooks.h"

#ifdef SHIM_TEST_HOOKS
/* Under SHIM_TEST_HOOKS the allocator is a pointer that starts as calloc and can be replaced by
   one returning NULL, to reach the out-of-memory path. */
void* (*OrmentilLoader_TestCalloc)(size_t, size_t) = calloc;
#define table_calloc OrmentilLoader_TestCalloc
#else
#define table_calloc calloc
#endif

/* Stores the address of the Ormtl function of the same name in the field of that name, cast to the
   generic entry type; the header's field order fixes each slot's position. */
#define SET_ENTRY(name) table->name = (OrmentilEntryPoint)name

int32_t OrmentilLoader_LoadLibrary(OrmentilFunctionTable** out)
{
    if (out == NULL) {
        return ORMENTIL_LOADER_E_NULL_OUT;
    }
    /* calloc leaves the slot that carries nothing at zero. */
    OrmentilFunctionTable* table = table_calloc(1, sizeof *table);
    *out = table;
    /* *out was written first, so on failure it is already NULL, as the header promises. */
    if (table == NULL) {
        return ORMENTIL_LOADER_E_OUT_OF_MEMORY;
    }
    /* Slots 1 to 39 are filled in header order; the two layout asserts in the header pin slots 1
       and 39. */
    SET_ENTRY(Ormtl_Initial);
    SET_ENTRY(Ormtl_InitialEx);
    SET_ENTRY(Ormtl_Release);
    SET_ENTRY(Ormtl_CreateDevice);
    SET_ENTRY(Ormtl_CreateDeviceEx);
    SET_ENTRY(Ormtl_DeleteDevice);
    SET_ENTRY(Ormtl_SetDeviceProperty);
    SET_ENTRY(Ormtl_SetDevicePropertyLite);
    SET_ENTRY(Ormtl_GetDeviceModel);
    SET_ENTRY(Ormtl_OpenDevice);
    SET_ENTRY(Ormtl_UpdateLocalConfig);
    SET_ENTRY(Ormtl_UpdateRemoteConfig);
    SET_ENTRY(Ormtl_GetSysInfo);
    SET_ENTRY(Ormtl_SetSysInfo);
    SET_ENTRY(Ormtl_GetSysInfoSecEntry);
    SET_ENTRY(Ormtl_GetSysInfoByID);
    SET_ENTRY(Ormtl_SetSysInfoByID);
    SET_ENTRY(Ormtl_SendPTZCommand);
    SET_ENTRY(Ormtl_MoveCamera);
    SET_ENTRY(Ormtl_GetDIStatus);
    SET_ENTRY(Ormtl_SetDOLevel);
    SET_ENTRY(Ormtl_UartWrite);
    SET_ENTRY(Ormtl_UartRead);
    SET_ENTRY(Ormtl_UartReadAFWrite);
    SET_ENTRY(Ormtl_GetVersionInfo);
    SET_ENTRY(Ormtl_HttpOperation);
    SET_ENTRY(Ormtl_HttpOperationRead);
    SET_ENTRY(Ormtl_AbortNetworkOper);
    SET_ENTRY(Ormtl_SetDevicePropertyHttp);
    SET_ENTRY(Ormtl_SetParam);
    SET_ENTRY(Ormtl_GetFirmVersionInfo);
    SET_ENTRY(Ormtl_Upgrade);
    SET_ENTRY(Ormtl_AbortUpgrade);
    SET_ENTRY(Ormtl_GetMotionDetectionInfo);
    SET_ENTRY(Ormtl_SetMotionDetectionInfo);
    SET_ENTRY(Ormtl_SetExtraOptions);
    SET_ENTRY(Ormtl_SetDOLevelEx);
    SET_ENTRY(Ormtl_ParseSysInfo);
    SET_ENTRY(Ormtl_GetCGICommand);
    return 0;
}

/* A null table returns 0; a null *table passes NULL to free, which does nothing. */
int32_t OrmentilLoader_FreeLibrary(OrmentilFunctionTable** table)
{
    if (table == NULL) {
        return 0;
    }
    OrmentilFunctionTable* doomed = *table;
    *table = NULL;
    /* *table is nulled before the free, so the caller's pointer never holds a freed address. */
    free(doomed);
    return 0;
}
