/* Inside the support library: every heap block its modules own comes from
 * here, so tests can install an allocator that fails on purpose. Not for
 * callers of the library. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The shape of expat's memory suite, so the XML reader can hand the same
 * hooks to its parser. */
typedef struct SupportHeapHooks {
    void* (*malloc)(size_t size);
    void* (*realloc)(void* block, size_t size);
    void (*free)(void* block);
} SupportHeapHooks;

/* Installs hooks (copied), or the C library's with NULL. Tests swap them
 * while nothing else allocates. Replacements must hand out blocks that the C
 * library's free releases: callers free SysUtility_Calloc's blocks with it. */
void SupportHeap_SetHooks(const SupportHeapHooks* hooks);
const SupportHeapHooks* SupportHeap_Hooks(void);

/* A zero size still gives a distinct block. */
void* SupportHeap_Malloc(size_t size);
/* NULL when count * size overflows. */
void* SupportHeap_Calloc(size_t count, size_t size);
void* SupportHeap_Realloc(void* block, size_t size);
void SupportHeap_Free(void* block);

#ifdef __cplusplus
}
#endif
