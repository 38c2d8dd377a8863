/* Containers: a doubly linked list of item pointers with a cursor, whose insert
 * and removal rules are picked by a kind number at creation. Items are the
 * caller's and are never freed here. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CONTAINER_MAGIC 0x4001u
#define CONTAINER_KIND_MAX 8

typedef int (*ContainerCompare)(const void* item, const void* key);

/* size must be sizeof(ContainerParams). */
typedef struct ContainerParams {
    uint32_t size;
    int32_t kind;
    ContainerCompare compare;
} ContainerParams;

typedef struct ContainerHandle ContainerHandle;

/* Results: 0; SYS_E_BAD_ARGUMENT (0x80000003) for a null handle, a null
 * required argument, a bad record or a position below 1; SYS_E_BAD_HANDLE
 * (0x80000001) for a wrong magic word; -1 when nothing is found or a node
 * cannot be allocated; SYS_E_CONTAINER_NO_MEMORY (0x80001107) from Create.
 * Every add, find, positional read, next-item call and removal moves the
 * cursor. Kind 8 searches by the sign of compare from the cursor, for at
 * most as many steps as there are items, and has no positional read. */

int32_t Container_Create(ContainerHandle** out, const ContainerParams* params);
int32_t Container_Destroy(ContainerHandle** handle);
int32_t Container_Add(ContainerHandle* handle, void* item);
int32_t Container_AddWithPriority(ContainerHandle* handle, void* item, uint32_t priority);
int32_t Container_Remove(ContainerHandle* handle);
int32_t Container_Find(ContainerHandle* handle, const void* key, void** item);
int32_t Container_GetCount(ContainerHandle* handle, int32_t* count);
int32_t Container_GetAt(ContainerHandle* handle, int32_t position, void** item);
int32_t Container_GetNext(ContainerHandle* handle, void** item);

#ifdef __cplusplus
}
#endif
