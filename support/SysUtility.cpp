// System utilities on POSIX: bounded strings, clocks, locks, waitable objects
// and the ring message queue behind the C interface of SysUtility.h.
#include "SysUtility.h"

#include "SupportHeap.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <new>

#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// The queue copies whole messages; word b must hold an address.
static_assert(sizeof(MsgQueueMessage::b) == sizeof(void*), "word b carries addresses");
// Fixes where each word sits: kind at byte 0, a at 4, b at 8, and c right after b, so at 16 on a
// 64-bit build.
static_assert(offsetof(MsgQueueMessage, kind) == 0, "MsgQueueMessage layout");
static_assert(offsetof(MsgQueueMessage, a) == 4, "MsgQueueMessage layout");
static_assert(offsetof(MsgQueueMessage, b) == 8, "MsgQueueMessage layout");
static_assert(offsetof(MsgQueueMessage, c) == 8 + sizeof(intptr_t), "MsgQueueMessage layout");
// SysDate must be seven uint16_t fields with no padding, so it is exactly 14 bytes.
static_assert(sizeof(SysDate) == 14, "SysDate is seven u16");

// ---- Strings and memory ----------------------------------------------

int SysUtility_Snprintf(char* buffer, size_t size, const char* format, ...)
{
    // Null or zero-size input returns -1 without touching the buffer; with size 0 there is no byte
    // to terminate.
    if (buffer == nullptr || size == 0 || format == nullptr) {
        return -1;
    }
    va_list args;
    va_start(args, format);
    int written = vsnprintf(buffer, size, format, args);
    va_end(args);
    // Forces the last byte to NUL. Example: size 8 and output "abcdefgh" makes vsnprintf report 8,
    // so the call returns -1 with "abcdefg" in the buffer. Size 9 returns 8.
    buffer[size - 1] = '\0';
    // glibc reports the length it would have needed; a cut (including an
    // exact fit of size characters, whose last one the NUL replaces) must
    // come back negative so no caller advances past the buffer.
    if (written < 0 || static_cast<size_t>(written) >= size) {
        return -1;
    }
    return written;
}

// Unlike plain strncpy, the result is always NUL-terminated when size is not zero; a longer source
// is cut at size - 1 characters.
char* SysUtility_Strncpy(char* destination, const char* source, size_t size)
{
    if (destination == nullptr || size == 0) {
        return destination;
    }
    // A null source leaves the whole destination zeroed, as an empty string.
    if (source == nullptr) {
        memset(destination, 0, size);
        return destination;
    }
    // strncpy zero-fills the rest of the buffer when the source is shorter than size.
    strncpy(destination, source, size);
    destination[size - 1] = '\0';
    return destination;
}

// Returns zeroed memory from the support heap for one block of size bytes; release it through the
// same heap.
void* SysUtility_Calloc(size_t size)
{
    return SupportHeap_Calloc(1, size);
}

// Compares the first 32-bit word of the object with magic. memcpy reads it without assuming the
// handle is aligned or of any given type.
int32_t SysUtility_CheckHandle(const void* handle, uint32_t magic)
{
    if (handle == nullptr) {
        return SYS_E_BAD_HANDLE;
    }
    // A magic of 0 returns -1 rather than SYS_E_BAD_HANDLE, so zeroed memory can never pass the
    // check.
    if (magic == 0) {
        return -1;
    }
    uint32_t word;
    memcpy(&word, handle, sizeof word);
    return word == magic ? SYS_OK : SYS_E_BAD_HANDLE;
}

// Makes one folder, mode 0755 (less the umask). A folder that already exists also gives
// SYS_E_MAKE_DIR, because mkdir fails with EEXIST.
int32_t SysUtility_MakeDir(const char* path)
{
    if (path == nullptr || mkdir(path, 0755) != 0) {
        return SYS_E_MAKE_DIR;
    }
    return SYS_OK;
}

// ---- Clocks -----------------------------------------------------------

namespace {

const uint64_t kCounterFrequency = 1000000000u;  // the counter counts nanoseconds

// Monotonic nanoseconds as one 64-bit count. This neither jumps with wall-clock changes nor goes
// backwards.
uint64_t ReadCounter()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * kCounterFrequency + static_cast<uint64_t>(ts.tv_nsec);
}

// Only checks that the monotonic clock answers; on success the frequency is always the fixed
// nanosecond rate, 1,000,000,000.
bool ReadFrequency(uint64_t* frequency)
{
    timespec res{};
    if (clock_getres(CLOCK_MONOTONIC, &res) != 0) {
        return false;
    }
    *frequency = kCounterFrequency;
    return true;
}

// The system's millisecond tick since start, for when the counter is unusable.
uint32_t SystemTickMs()
{
    // CLOCK_BOOTTIME keeps counting during suspend. The cast keeps the low 32 bits, so the value
    // wraps after 2^32 ms, about 49.7 days.
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

// Counts per millisecond of the tick; 0 means the counter is not in use.
std::once_flag g_tickOnce;
std::atomic<uint64_t> g_tickDivisor{0};

// Runs once through g_tickOnce. With the nanosecond counter the divisor becomes 1,000,000 counts
// per millisecond.
void InitTickDivisor()
{
    uint64_t frequency = 0;
    // A frequency below 1000 would give a divisor of 0: treat it as no counter.
    if (ReadFrequency(&frequency) && frequency / 1000u != 0) {
        g_tickDivisor.store(frequency / 1000u, std::memory_order_release);
    }
}

std::atomic<uint64_t> g_tickFrequencyPerMs{0};

// Wall clock: set up once, on first use at the latest.
std::once_flag g_clockOnce;
// Set once by InitClockOnce, then only read. 1 is a fallback that avoids dividing by zero in
// ClockTime.
uint32_t g_clockCountsPerMs = 1;
uint32_t g_clockBase = 0;

// Splits counter milliseconds into whole seconds plus a 0–999 remainder. Example: 123456 ms gives
// base + 123 seconds and 456 ms.
void ClockTime(uint32_t base, uint32_t* seconds, uint32_t* milliseconds)
{
    // The count is in milliseconds since the monotonic clock's origin, not since 1970. The base
    // supplies the calendar offset.
    uint64_t ms = ReadCounter() / g_clockCountsPerMs;
    uint32_t s = static_cast<uint32_t>(ms / 1000u);
    if (seconds != nullptr) {
        *seconds = base + s;
    }
    if (milliseconds != nullptr) {
        *milliseconds = static_cast<uint32_t>(ms - static_cast<uint64_t>(s) * 1000u);
    }
}

void InitClockOnce()
{
    // 1,000,000,000 fits 32 bits, so the mask keeps it whole, and perMs is 1,000,000.
    uint32_t perMs = static_cast<uint32_t>(kCounterFrequency & 0xFFFFFFFFu) / 1000u;
    g_clockCountsPerMs = perMs != 0 ? perMs : 1;

    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    SysDate date{};
    date.year = static_cast<uint16_t>(local.tm_year + 1900);
    date.month = static_cast<uint16_t>(local.tm_mon + 1);
    date.day = static_cast<uint16_t>(local.tm_mday);
    date.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
    date.hour = static_cast<uint16_t>(local.tm_hour);
    date.minute = static_cast<uint16_t>(local.tm_min);
    date.second = static_cast<uint16_t>(local.tm_sec);
    // The local wall time read here is turned into seconds since 1970 with no time-zone shift.
    // GetTime therefore reports local seconds, clamped to DateToSeconds' year range.
    uint32_t localSeconds = SysUtility_DateToSeconds(&date);

    uint32_t counterSeconds = 0;
    ClockTime(0, &counterSeconds, nullptr);
    // From here on, base plus counter seconds tracks local time. Wall-clock changes made later are
    // not followed, because the counter is monotonic.
    g_clockBase = localSeconds - counterSeconds;
}

// The years DateToSeconds clamps to.
const uint16_t kFirstYear = 1970;
const uint16_t kLastYear = 2035;

// Gregorian rule: 2000 is a leap year, 2100 is not.
bool IsLeapYear(unsigned year)
{
    return (year % 4u == 0 && year % 100u != 0) || year % 400u == 0;
}

}  // namespace

// Both call_once and the acquire load make sure every thread sees the divisor before any thread
// uses the counter. The tick wraps after 2^32 ms.
uint32_t SysUtility_GetTickMs(uint32_t* out)
{
    std::call_once(g_tickOnce, InitTickDivisor);
    uint64_t divisor = g_tickDivisor.load(std::memory_order_acquire);
    // A divisor of 0 means the counter was unusable, so the boot clock is used instead.
    uint32_t tick = divisor != 0 ? static_cast<uint32_t>(ReadCounter() / divisor) : SystemTickMs();
    if (out != nullptr) {
        *out = tick;
    }
    return tick;
}

void SysUtility_InitClock(void)
{
    std::call_once(g_clockOnce, InitClockOnce);
}

void SysUtility_GetTime(uint32_t* seconds, uint32_t* milliseconds)
{
    // Set up on first use, so a caller that never ran InitClock still works.
    std::call_once(g_clockOnce, InitClockOnce);
    ClockTime(g_clockBase, seconds, milliseconds);
}

// Counts whole days from 1970-01-01 through the previous year and month, then adds the day of the
// month and the time of day. Example: 1972-03-01 00:00:00 gives 730 + 60 + 0 = 790 days, or
// 68,256,000 seconds.
uint32_t SysUtility_DateToSeconds(SysDate* date)
{
    static const uint16_t kDaysBeforeMonth[2][12] = {
        {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
        {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
    };
    // The month must be 1–12 because it indexes the table. Day, hour, minute and second are used
    // as given.
    if (date == nullptr || date->month < 1 || date->month > 12) {
        return SYS_DATE_INVALID;
    }
    // The year is clamped in the caller's struct, not only in the result, so the caller sees the
    // changed year afterwards.
    if (date->year < kFirstYear) {
        date->year = kFirstYear;
    } else if (date->year > kLastYear) {
        date->year = kLastYear;
    }
    uint32_t days = 0;
    for (unsigned y = kFirstYear; y < date->year; ++y) {
        days += IsLeapYear(y) ? 366u : 365u;
    }
    days += kDaysBeforeMonth[IsLeapYear(date->year) ? 1 : 0][date->month - 1];
    days += static_cast<uint32_t>(date->day) - 1u;
    // The latest allowed date stays near 2.08e9 seconds, well below the uint32_t limit.
    return ((days * 24u + date->hour) * 60u + date->minute) * 60u + date->second;
}

// Splits the 64-bit nanosecond count into two 32-bit halves; either output may be null.
void SysUtility_QueryCounter(uint32_t* high, uint32_t* low)
{
    uint64_t counter = ReadCounter();
    if (high != nullptr) {
        *high = static_cast<uint32_t>(counter >> 32);
    }
    if (low != nullptr) {
        *low = static_cast<uint32_t>(counter);
    }
}

// Reports 1,000,000,000 (high 0) when the clock answers, and 0 in both halves otherwise.
void SysUtility_QueryFrequency(uint32_t* high, uint32_t* low)
{
    uint64_t frequency = 0;
    if (!ReadFrequency(&frequency)) {
        frequency = 0;
    }
    if (high != nullptr) {
        *high = static_cast<uint32_t>(frequency >> 32);
    }
    if (low != nullptr) {
        *low = static_cast<uint32_t>(frequency);
    }
}

void SysUtility_InitTickFrequency(void)
{
    uint64_t frequency = 0;
    if (ReadFrequency(&frequency)) {
        g_tickFrequencyPerMs.store(frequency / 1000u, std::memory_order_relaxed);
    }
}

namespace {

// The calling thread's pthread and kernel thread id, recorded by the first InitMainThread.
struct MainThreadRecord {
    pthread_t thread;
    pid_t id;
};

std::mutex g_mainThreadMutex;
MainThreadRecord g_mainThread;
pthread_key_t g_mainThreadKey;
// Reference count of matched InitMainThread calls; the mutex guards it and the key.
unsigned g_mainThreadUsers = 0;

}  // namespace

// Several thread pools set this up and tear it down independently: the slot
// lives while any of them still holds it.
void SysUtility_InitMainThread(void)
{
    std::lock_guard<std::mutex> guard(g_mainThreadMutex);
    // Only the first user creates the key and records the calling thread. Later calls only count,
    // even from other threads.
    if (g_mainThreadUsers == 0) {
        // If key creation fails, the count stays 0, so a paired Release finds nothing and returns.
        if (pthread_key_create(&g_mainThreadKey, nullptr) != 0) {
            return;
        }
        g_mainThread.thread = pthread_self();
        g_mainThread.id = gettid();
        // The slot is set for the recording thread only; other threads read null from the key. The
        // key has no destructor.
        pthread_setspecific(g_mainThreadKey, &g_mainThread);
    }
    ++g_mainThreadUsers;
}

void SysUtility_ReleaseMainThread(void)
{
    std::lock_guard<std::mutex> guard(g_mainThreadMutex);
    // Extra releases are ignored, so the count never wraps below zero.
    if (g_mainThreadUsers == 0) {
        return;
    }
    if (--g_mainThreadUsers == 0) {
        pthread_key_delete(g_mainThreadKey);
    }
}

// ---- Locks ------------------------------------------------------------

struct SysLock {
    // The SysLock is heap-allocated so its address stays fixed while it is locked.
    pthread_mutex_t mutex;
};

namespace {

// DestroyLock with no lock to destroy: a value of its own, outside the
// 0x8000 family.
const int32_t kDestroyLockNothing = 3;

}  // namespace

// The lock is recursive. The same thread may enter it again and must leave once for every entry.
int32_t SysUtility_CreateLock(SysLock** out)
{
    if (out == nullptr) {
        return SYS_E_BAD_ARGUMENT;
    }
    *out = nullptr;
    SysLock* lock = static_cast<SysLock*>(SupportHeap_Calloc(1, sizeof(SysLock)));
    if (lock == nullptr) {
        return SYS_E_NO_MEMORY;
    }
    pthread_mutexattr_t attr;
    bool made = pthread_mutexattr_init(&attr) == 0;
    if (made) {
        // The attribute object is destroyed whether or not the mutex was made; an initialised
        // mutex does not need it afterwards.
        made = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
               pthread_mutex_init(&lock->mutex, &attr) == 0;
        pthread_mutexattr_destroy(&attr);
    }
    // Any pthread failure is reported as SYS_E_NO_MEMORY, and out stays null.
    if (!made) {
        SupportHeap_Free(lock);
        return SYS_E_NO_MEMORY;
    }
    *out = lock;
    return SYS_OK;
}

int32_t SysUtility_EnterLock(SysLock* lock)
{
    if (lock == nullptr) {
        return SYS_E_BAD_ARGUMENT;
    }
    pthread_mutex_lock(&lock->mutex);
    return SYS_OK;
}

int32_t SysUtility_LeaveLock(SysLock* lock)
{
    if (lock == nullptr) {
        return SYS_E_BAD_ARGUMENT;
    }
    pthread_mutex_unlock(&lock->mutex);
    return SYS_OK;
}

// Returns 3 rather than an error code for a null pointer or an already-destroyed lock, so calling
// it twice is harmless. The caller's pointer is cleared.
int32_t SysUtility_DestroyLock(SysLock** lock)
{
    if (lock == nullptr || *lock == nullptr) {
        return kDestroyLockNothing;
    }
    pthread_mutex_destroy(&(*lock)->mutex);
    SupportHeap_Free(*lock);
    *lock = nullptr;
    return SYS_OK;
}

// ---- Events and semaphores --------------------------------------------

namespace {

enum HandleKind : uint32_t {
    kEventTag = 0x45564e54u,      // "EVNT"
    kSemaphoreTag = 0x53454d41u,  // "SEMA"
};

}  // namespace

// The tag comes first so SysUtility_CheckHandle can read it. The mutex guards count, and cond
// wakes waiters when count rises.
struct SysHandle {
    uint32_t tag;
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    int32_t count;    // event: 0 or 1; semaphore: the count
    int32_t maximum;  // event: 1
};

namespace {

// Builds either kind of waitable. Each failure undoes what was already made, and on failure the
// caller's out is left untouched.
int32_t CreateWaitable(SysHandle** out, uint32_t tag, int32_t count, int32_t maximum)
{
    SysHandle* handle = static_cast<SysHandle*>(SupportHeap_Calloc(1, sizeof(SysHandle)));
    if (handle == nullptr) {
        return -1;
    }
    if (pthread_mutex_init(&handle->mutex, nullptr) != 0) {
        SupportHeap_Free(handle);
        return -1;
    }
    pthread_condattr_t attr;
    bool made = pthread_condattr_init(&attr) == 0;
    if (made) {
        // Time-outs must not move with the wall clock.
        made = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 &&
               pthread_cond_init(&handle->cond, &attr) == 0;
        pthread_condattr_destroy(&attr);
    }
    if (!made) {
        pthread_mutex_destroy(&handle->mutex);
        SupportHeap_Free(handle);
        return -1;
    }
    // The tag is set last, so a half-built handle never passes IsWaitable.
    handle->tag = tag;
    handle->count = count;
    handle->maximum = maximum;
    *out = handle;
    return SYS_OK;
}

bool IsWaitable(const SysHandle* handle)
{
    return handle != nullptr && (handle->tag == kEventTag || handle->tag == kSemaphoreTag);
}

}  // namespace

// An event is a semaphore capped at 1. Any non-zero initialState starts it signalled.
int32_t SysUtility_CreateEvent(SysHandle** out, int initialState)
{
    if (out == nullptr) {
        return -1;
    }
    *out = nullptr;
    return CreateWaitable(out, kEventTag, initialState != 0 ? 1 : 0, 1);
}

// Setting an event that is already set leaves count at 1. Only one waiter is woken, and its wait
// takes the signal.
int32_t SysUtility_SetEvent(SysHandle* handle)
{
    if (handle == nullptr || handle->tag != kEventTag) {
        return -1;
    }
    pthread_mutex_lock(&handle->mutex);
    handle->count = 1;
    pthread_cond_signal(&handle->cond);
    pthread_mutex_unlock(&handle->mutex);
    return SYS_OK;
}

int32_t SysUtility_ResetEvent(SysHandle* handle)
{
    if (handle == nullptr || handle->tag != kEventTag) {
        return -1;
    }
    pthread_mutex_lock(&handle->mutex);
    handle->count = 0;
    pthread_mutex_unlock(&handle->mutex);
    return SYS_OK;
}

// The initial count must lie between 0 and maximumCount, and maximumCount must be at least 1.
// Otherwise the call returns -1 with out null.
int32_t SysUtility_CreateSemaphore(SysHandle** out, int32_t initialCount, int32_t maximumCount)
{
    if (out == nullptr) {
        return -1;
    }
    *out = nullptr;
    if (maximumCount < 1 || initialCount < 0 || initialCount > maximumCount) {
        return -1;
    }
    return CreateWaitable(out, kSemaphoreTag, initialCount, maximumCount);
}

int32_t SysUtility_ReleaseSemaphore(SysHandle* handle)
{
    if (handle == nullptr || handle->tag != kSemaphoreTag) {
        return -1;
    }
    int32_t result = -1;
    pthread_mutex_lock(&handle->mutex);
    // A release at the maximum changes nothing and returns -1.
    if (handle->count < handle->maximum) {
        ++handle->count;
        pthread_cond_signal(&handle->cond);
        result = SYS_OK;
    }
    pthread_mutex_unlock(&handle->mutex);
    return result;
}

// A wait consumes one unit: for an event this clears the signal, and for a semaphore it lowers the
// count by one. It returns -1 on time-out or on a bad handle.
int32_t SysUtility_WaitObject(SysHandle* handle, uint32_t timeoutMs)
{
    if (!IsWaitable(handle)) {
        return -1;
    }
    timespec deadline{};
    // The deadline is absolute on CLOCK_MONOTONIC, matching the clock the condition variable was
    // built with. Example: 1500 ms at 700,000,000 ns gives +1 s and 1,200,000,000 ns, which
    // normalises to +2 s and 200,000,000 ns.
    if (timeoutMs != SYS_INFINITE) {
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000u);
        deadline.tv_nsec += static_cast<long>(timeoutMs % 1000u) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
    }
    int32_t result = SYS_OK;
    pthread_mutex_lock(&handle->mutex);
    // The loop re-checks count after every wake-up, so spurious wake-ups go back to waiting.
    while (handle->count == 0) {
        int rc = timeoutMs == SYS_INFINITE ? pthread_cond_wait(&handle->cond, &handle->mutex)
                                           : pthread_cond_timedwait(&handle->cond, &handle->mutex, &deadline);
        // A time-out that races with a set or release still succeeds when count became non-zero.
        if (rc != 0 && handle->count == 0) {
            result = -1;
            break;
        }
    }
    if (result == SYS_OK) {
        --handle->count;  // auto-reset for events, one unit for semaphores
    }
    pthread_mutex_unlock(&handle->mutex);
    return result;
}

// Null input is accepted. A handle whose tag is neither kind is not freed, but the caller's
// pointer is still cleared.
int32_t SysUtility_CloseHandle(SysHandle** handle)
{
    if (handle == nullptr || *handle == nullptr) {
        return SYS_OK;
    }
    SysHandle* h = *handle;
    *handle = nullptr;
    // The tag is cleared before freeing, so a stale pointer no longer passes IsWaitable while the
    // memory is unchanged.
    if (IsWaitable(h)) {
        h->tag = 0;
        pthread_cond_destroy(&h->cond);
        pthread_mutex_destroy(&h->mutex);
        SupportHeap_Free(h);
    }
    return SYS_OK;
}

void SysUtility_Sleep(uint32_t milliseconds)
{
    timespec rest{};
    rest.tv_sec = static_cast<time_t>(milliseconds / 1000u);
    rest.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
    // Passing rest as both request and remainder means an interrupted sleep resumes with the time
    // left. Any error other than EINTR ends the sleep early.
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

// ---- Ring message queue -----------------------------------------------

struct MsgQueue {
    // Header of one allocation; the slots array follows it directly in memory.
    uint32_t capacity;
    // Messages stored and not yet read. The semaphore count never exceeds it, because GetMsg waits
    // before it takes a message.
    uint32_t count;
    uint32_t readIndex;
    uint32_t writeIndex;
    SysLock* lock;
    SysHandle* semaphore;
    MsgQueueMessage* slots;
};

int32_t SysUtility_CreateMsgQueue(MsgQueue** out, uint32_t capacity)
{
    if (out == nullptr) {
        return SYS_E_BAD_ARGUMENT;
    }
    *out = nullptr;
    // The semaphore's maximum is the capacity and is signed 32-bit.
    if (capacity == 0 || capacity > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
        return SYS_E_BAD_ARGUMENT;
    }
    // Guards the size computation below against size_t overflow.
    if (capacity > (std::numeric_limits<size_t>::max() - sizeof(MsgQueue)) / sizeof(MsgQueueMessage)) {
        return SYS_E_NO_MEMORY;
    }
    size_t bytes = sizeof(MsgQueue) + static_cast<size_t>(capacity) * sizeof(MsgQueueMessage);
    MsgQueue* queue = static_cast<MsgQueue*>(SupportHeap_Calloc(1, bytes));
    if (queue == nullptr) {
        return SYS_E_NO_MEMORY;
    }
    queue->capacity = capacity;
    // The slots start right after the header, so one free releases both.
    queue->slots = reinterpret_cast<MsgQueueMessage*>(queue + 1);
    static_assert(sizeof(MsgQueue) % alignof(MsgQueueMessage) == 0, "slots follow the header aligned");
    if (SysUtility_CreateLock(&queue->lock) != SYS_OK) {
        SupportHeap_Free(queue);
        return SYS_E_NO_MEMORY;
    }
    // The semaphore starts at 0 and counts messages available. Its maximum equals the capacity, so
    // a post never overshoots it.
    if (SysUtility_CreateSemaphore(&queue->semaphore, 0, static_cast<int32_t>(capacity)) != SYS_OK) {
        (void)SysUtility_DestroyLock(&queue->lock);
        SupportHeap_Free(queue);
        return SYS_E_NO_MEMORY;
    }
    *out = queue;
    return SYS_OK;
}

// Copies the message by value and never blocks. A full queue returns -1 at once.
int32_t SysUtility_PostMsg(MsgQueue* queue, const MsgQueueMessage* message)
{
    if (queue == nullptr || message == nullptr) {
        return SYS_E_BAD_ARGUMENT;
    }
    SysUtility_EnterLock(queue->lock);
    if (queue->count >= queue->capacity) {
        SysUtility_LeaveLock(queue->lock);
        return -1;
    }
    queue->slots[queue->writeIndex] = *message;
    // Wraps the index. Example: with capacity 4, writeIndex 3 becomes 0.
    queue->writeIndex = queue->writeIndex + 1 == queue->capacity ? 0 : queue->writeIndex + 1;
    // The count rises before the semaphore is released under the lock, so a woken reader always
    // finds a stored slot.
    queue->count++;
    (void)SysUtility_ReleaseSemaphore(queue->semaphore);
    SysUtility_LeaveLock(queue->lock);
    return SYS_OK;
}

// The semaphore wait gives this reader one stored message. On time-out, nothing is read and
// message is unchanged.
int32_t SysUtility_GetMsg(MsgQueue* queue, MsgQueueMessage* message, uint32_t timeoutMs)
{
    if (queue == nullptr || message == nullptr) {
        return SYS_E_BAD_ARGUMENT;
    }
    // Wait outside the lock so posters are never held up by a reader.
    if (SysUtility_WaitObject(queue->semaphore, timeoutMs) != SYS_OK) {
        return -1;
    }
    // The lock only orders the reads and writes of the indices. FIFO order holds because each
    // successful wait matches exactly one slot.
    SysUtility_EnterLock(queue->lock);
    *message = queue->slots[queue->readIndex];
    queue->readIndex = queue->readIndex + 1 == queue->capacity ? 0 : queue->readIndex + 1;
    queue->count--;
    SysUtility_LeaveLock(queue->lock);
    return SYS_OK;
}

// Messages still stored are discarded. No thread may be posting or waiting, since the semaphore
// and lock go away.
int32_t SysUtility_DestroyMsgQueue(MsgQueue** queue)
{
    if (queue == nullptr || *queue == nullptr) {
        return SYS_OK;
    }
    // The caller's pointer is cleared first; the semaphore is closed before the lock is destroyed.
    MsgQueue* q = *queue;
    *queue = nullptr;
    (void)SysUtility_CloseHandle(&q->semaphore);
    (void)SysUtility_DestroyLock(&q->lock);
    SupportHeap_Free(q);
    return SYS_OK;
}
