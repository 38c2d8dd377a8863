/* Seams that only the tests' static build of the shims has: the table's
 * allocator, so a test can make it fail. */
#ifndef VM_SHIM_TEST_HOOKS_H
#define VM_SHIM_TEST_HOOKS_H

#ifdef SHIM_TEST_HOOKS
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

extern void* (*TessantLoader_TestCalloc)(size_t, size_t);
extern void* (*OrmentilLoader_TestCalloc)(size_t, size_t);

#ifdef __cplusplus
}
#endif
#endif

#endif
