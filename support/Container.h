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
