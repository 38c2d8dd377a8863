/* Tessant stand-in: every entry point refuses with one code. */
#include "Tessant.h"

#define TESSANT_DEFINE(name)            \
    int32_t Tessant_##name(void)        \
    {                                   \
        return TESSANT_E_NOT_SUPPORTED; \
    }
TESSANT_ENTRY_POINTS(TESSANT_DEFINE)
