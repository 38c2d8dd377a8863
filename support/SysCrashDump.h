/* Crash-dump writer. On a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
 * SIGABRT) or an uncaught C++ exception it writes a text dump named
 * "YYYYMMDD_HHMMSSmmm_<name>.dmp" (local time to the second, mmm the tick
 * modulo 1000) into the dump folder: the signal, its code and fault address,
 * the thread, the registers, a backtrace and the memory map. The process
 * then still dies by its signal. */
#pragma once

#include <signal.h>
#include <stdint.h>

#include "SysUtility.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest program name and folder kept; the whole dump path must fit
 * SYS_CRASH_PATH_MAX - 1 characters or no dump is written. */
#define SYS_CRASH_TEXT_MAX 256
#define SYS_CRASH_PATH_MAX 260

/* Stores the program name and dump folder (an empty folder means "./Logs",
 * relative to the working folder at crash time) and installs the handlers
 * on the calling thread's alternate stack. The folder is made when a dump is
 * written. 0, or SYS_E_BAD_ARGUMENT when either text is null. */
int32_t SysUtility_InstallCrashHandler(const char* name, const char* folder);

/* A non-null event or lock replaces the stored one. Neither is touched by
 * the handler: both wait on pthread objects, which a signal handler must not
 * use. Full-memory dumps are never written, whatever fullMemory says: memory
 * can hold camera passwords. Returns 0. */
int32_t SysUtility_SetCrashOptions(SysHandle* event, SysLock* lock, int32_t fullMemory, int32_t reserved);

/* Writes the dump for a signal with its siginfo and ucontext (either may be
 * null). 1 when the dump was written, 0 when not (not installed, the path
 * does not fit, no free file name, the folder or file cannot be made).
 * Async-signal-safe. */
int32_t SysUtility_CrashFilter(int signalNumber, const siginfo_t* info, const void* context);

/* Creates every missing folder along a path, each 0700. 0,
 * SYS_E_MAKE_DIR when one cannot be made, SYS_E_BAD_ARGUMENT for a null path
 * or one of SYS_CRASH_PATH_MAX characters or more. Async-signal-safe. */
int32_t SysUtility_MakeDirPath(const char* path);

#ifdef __cplusplus
}
#endif
