/* Ormtl stand-in: every entry point refuses with one code. */
#include "Ormtl.h"

#define ORMTL_DEFINE(name, argc)            \
    int32_t Ormtl_##name(ORMTL_ARGS_##argc) \
    {                                       \
        return ORMTL_E_NOT_SUPPORTED;       \
    }
ORMTL_ENTRY_POINTS(ORMTL_DEFINE)
