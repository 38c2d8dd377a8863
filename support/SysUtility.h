/* System utilities: bounded strings, zeroed allocation, handle magic, clocks,
 * locks, auto-reset events, semaphores, sleep and the ring message queue.
 * The crash-dump writer lives in SysCrashDump.h. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define SYS_WARN_UNUSED __attribute__((warn_unused_result))
#define SYS_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define SYS_WARN_UNUSED
#define SYS_PRINTF(f, a)
#endif

/* General result codes shared by the support library. */
#define SYS_OK 0
#define SYS_E_BAD_HANDLE ((int32_t)0x80000001)
#define SYS_E_NO_MEMORY ((int32_t)0x80000002)
#define SYS_E_BAD_ARGUMENT ((int32_t)0x80000003)
#define SYS_E_BAD_PARAMS ((int32_t)0x80000005)
#define SYS_E_CONTAINER_NO_MEMORY ((int32_t)0x80001107)
#define SYS_E_MAKE_DIR ((int32_t)0x8000110b)

/* Waits with this time-out never end on their own. */
#define SYS_INFINITE 0xFFFFFFFFu

/* Strings and memory. */
int SysUtility_Snprintf(char* buffer, size_t size, const char* format, ...) SYS_PRINTF(3, 4);
char* SysUtility_Strncpy(char* destination, const char* source, size_t size);
void* SysUtility_Calloc(size_t size);
int32_t SysUtility_CheckHandle(const void* handle, uint32_t magic);
int32_t SysUtility_MakeDir(const char* path);

/* Clocks. */
typedef struct SysDate {
    uint16_t year;
    uint16_t month;
    uint16_t day;
    uint16_t dayOfWeek; /* not used */
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
} SysDate;

uint32_t SysUtility_GetTickMs(uint32_t* out);
void SysUtility_InitClock(void);
void SysUtility_GetTime(uint32_t* seconds, uint32_t* milliseconds);
/* Clamps the record's year to 1970..2035 in place. A month outside 1..12
 * (or a null record) gives SYS_DATE_INVALID. */
#define SYS_DATE_INVALID 0xFFFFFFFFu
uint32_t SysUtility_DateToSeconds(SysDate* date);
void SysUtility_QueryCounter(uint32_t* high, uint32_t* low);
void SysUtility_QueryFrequency(uint32_t* high, uint32_t* low);
void SysUtility_InitTickFrequency(void);
void SysUtility_InitMainThread(void);
void SysUtility_ReleaseMainThread(void);

/* Locks: re-entrant for the owning thread. */
typedef struct SysLock SysLock;

/* Create: 0, or a negative code (nothing is left allocated). Destroy: 3 when
 * the pointer or the lock is null. Enter and leave: 0. */
int32_t SysUtility_CreateLock(SysLock** out) SYS_WARN_UNUSED;
int32_t SysUtility_EnterLock(SysLock* lock);
int32_t SysUtility_LeaveLock(SysLock* lock);
int32_t SysUtility_DestroyLock(SysLock** lock);

/* Waitable objects: auto-reset events and counting semaphores with a maximum. */
typedef struct SysHandle SysHandle;

/* Each returns 0 or -1. WaitObject: 0 when the object was signalled within
 * the time-out (an event is then reset, a semaphore counted down). */

int32_t SysUtility_CreateEvent(SysHandle** out, int initialState) SYS_WARN_UNUSED;
int32_t SysUtility_SetEvent(SysHandle* handle);
int32_t SysUtility_ResetEvent(SysHandle* handle);
int32_t SysUtility_CreateSemaphore(SysHandle** out, int32_t initialCount,
                                   int32_t maximumCount) SYS_WARN_UNUSED;
int32_t SysUtility_ReleaseSemaphore(SysHandle* handle);
int32_t SysUtility_WaitObject(SysHandle* handle, uint32_t timeoutMs);
int32_t SysUtility_CloseHandle(SysHandle** handle);
void SysUtility_Sleep(uint32_t milliseconds);

/* Ring message queue. The queue copies messages whole and never looks inside;
 * word b is pointer-sized because callers pass addresses in it. */
typedef struct MsgQueueMessage {
    int32_t kind;
    int32_t a;
    intptr_t b;
    int32_t c;
} MsgQueueMessage;

typedef struct MsgQueue MsgQueue;

/* Create: 0, SYS_E_BAD_ARGUMENT for capacity 0 or above INT32_MAX,
 * SYS_E_NO_MEMORY. Post: 0, -1 when full (never blocks). Get: 0 with the
 * oldest message, -1 when none came within the time-out. Destroying drops
 * the messages still held; stop every reader first. */
int32_t SysUtility_CreateMsgQueue(MsgQueue** out, uint32_t capacity) SYS_WARN_UNUSED;
int32_t SysUtility_PostMsg(MsgQueue* queue, const MsgQueueMessage* message);
int32_t SysUtility_GetMsg(MsgQueue* queue, MsgQueueMessage* message, uint32_t timeoutMs);
int32_t SysUtility_DestroyMsgQueue(MsgQueue** queue);

#ifdef __cplusplus
}
#endif
