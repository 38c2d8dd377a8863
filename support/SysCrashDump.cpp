// Crash-dump writer on POSIX. There is no minidump service here, so the dump
// is our own text file. Everything from the signal on is async-signal-safe:
// what needs locks or the heap (local time zone, tick set-up, the unwinder)
// is prepared at install time.
#include "SysCrashDump.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <typeinfo>

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

// Each of these gets OnCrashSignal at install; other signals keep their handlers.
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Room for the unwinder and our writer, also when the thread's own stack
// has overflowed.
const size_t kAltStackSize = 128 * 1024;
// At most 64 return addresses go into the dump's backtrace.
const int kBacktraceDepth = 64;
// The three-digit part of a name is only a tick, so a taken name moves on
// through its 1000 values rather than replacing an earlier dump.
const unsigned kTickNames = 1000;

// Filled at install, so the handler reads fixed buffers rather than the caller's strings.
struct CrashSettings {
    char name[SYS_CRASH_TEXT_MAX];
    char folder[SYS_CRASH_TEXT_MAX];
    SysHandle* event;
    SysLock* lock;
    long utcOffset;  // seconds east of UTC when installed
};

CrashSettings g_settings;
// Set before the handlers are installed; SysUtility_CrashFilter writes nothing until it is true.
std::atomic<bool> g_installed{false};
// Thread id of the thread writing a dump; 0 while none is.
std::atomic<pid_t> g_writer{0};
// Mapped once and kept, so a second install reuses it.
void* g_altStack = nullptr;

// The terminate handler's note on the exception, printed by the SIGABRT dump
// that its abort() brings.
char g_terminateNote[512];
// Claimed by the first terminate, so only one thread writes g_terminateNote. The SIGABRT dump
// prints the note once this is set.
std::atomic<bool> g_terminateNoted{false};

#ifdef VM_CRASH_DUMP_TESTING
// Set last by SysCrashDumpTesting_FixClock, so a reader that sees it also sees the two values
// below.
std::atomic<bool> g_fixedClock{false};
int64_t g_fixedLocalSeconds = 0;
uint32_t g_fixedTick = 0;
#endif

// ---- Text without the heap or stdio ------------------------------------

// A bounded text; a cut is remembered so a path that does not fit is refused.
struct Text {
    char* data;
    size_t size;
    size_t length;
    // Set when a character did not fit, and it stays set until the text is reset.
    bool cut;
};

// size must be at least 1, because the terminator is written at once.
void TextInit(Text* text, char* data, size_t size)
{
    text->data = data;
    text->size = size;
    text->length = 0;
    text->cut = false;
    data[0] = '\0';
}

void TextPutChar(Text* text, char c)
{
    // One byte is kept for the terminator: a size of 4 holds three characters.
    if (text->length + 1 >= text->size) {
        text->cut = true;
        return;
    }
    text->data[text->length++] = c;
    text->data[text->length] = '\0';
}

void TextPut(Text* text, const char* s)
{
    for (; *s != '\0'; ++s) {
        TextPutChar(text, *s);
    }
}

// Digits are made from the lowest up and written back in reverse, and minDigits pads with leading
// zeros. Example: 7 in base 10 with minDigits 2 becomes "07".
void TextPutNumber(Text* text, uint64_t value, unsigned base, unsigned minDigits)
{
    char digits[24];
    unsigned count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 && count < sizeof digits);
    while (count < minDigits && count < sizeof digits) {
        digits[count++] = '0';
    }
    while (count > 0) {
        TextPutChar(text, digits[--count]);
    }
}

void TextPutSigned(Text* text, int64_t value)
{
    if (value < 0) {
        TextPutChar(text, '-');
        // Negating in unsigned arithmetic keeps INT64_MIN exact, where negating the signed value
        // would overflow.
        TextPutNumber(text, static_cast<uint64_t>(0) - static_cast<uint64_t>(value), 10, 1);
    } else {
        TextPutNumber(text, static_cast<uint64_t>(value), 10, 1);
    }
}

void TextPutHex(Text* text, uint64_t value)
{
    TextPut(text, "0x");
    // Always 16 hex digits, so every register and address has the same width.
    TextPutNumber(text, value, 16, 16);
}

bool WriteAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        // An interrupted write is retried, and a short write goes on from where it stopped.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte write ends the loop as a failure rather than spinning.
        if (n <= 0) {
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Lines of the dump, each written as soon as it is complete.
struct Out {
    int fd;
    // Cleared by any failed write, and it stays false to the end of the dump.
    bool ok;
    char buffer[256];
    Text line;
};

void OutInit(Out* out, int fd)
{
    out->fd = fd;
    out->ok = true;
    TextInit(&out->line, out->buffer, sizeof out->buffer);
}

void OutEndLine(Out* out)
{
    // A line that filled the buffer has no room for the newline, so its last character is replaced
    // with one. A 256-byte buffer thus writes at most 254 characters and the newline.
    out->line.cut = false;
    TextPutChar(&out->line, '\n');
    if (out->line.cut) {
        out->line.data[out->line.length - 1] = '\n';
    }
    if (!WriteAll(out->fd, out->line.data, out->line.length)) {
        out->ok = false;
    }
    // The line is reset even when the write failed, so later lines still try to write.
    TextInit(&out->line, out->buffer, sizeof out->buffer);
}

// ---- Local date ----------------------------------------------------------

struct Stamp {
    int64_t year;
    unsigned month, day, hour, minute, second;
};

// Civil date from days since 1970-01-01 (H. Hinnant's days_from_civil inverse).
Stamp StampFromSeconds(int64_t seconds)
{
    // Floor division, so a second before 1970 lands on the day before rather than on day 0.
    int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    int64_t rest = seconds - days * 86400;
    Stamp stamp{};
    stamp.hour = static_cast<unsigned>(rest / 3600);
    stamp.minute = static_cast<unsigned>(rest / 60 % 60);
    stamp.second = static_cast<unsigned>(rest % 60);
    // Shifts to eras whose years start in March, so a leap day falls at a year's end. Example: 0
    // seconds gives era 4, day of year 306 and mp 10, hence month 1, day 1 and year 1970.
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t dayOfEra = z - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t mp = (5 * dayOfYear + 2) / 153;
    stamp.day = static_cast<unsigned>(dayOfYear - (153 * mp + 2) / 5 + 1);
    stamp.month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the previous March-based year, hence the added 1.
    stamp.year = yearOfEra + era * 400 + (stamp.month <= 2 ? 1 : 0);
    return stamp;
}

// ---- The dump file ---------------------------------------------------

// folder "/" "%d%02d%02d_%02d%02d%02d%03d" "_" name ".dmp"
bool BuildPath(char* path, size_t size, const Stamp& stamp, unsigned tick)
{
    // Any cut refuses the whole path, so a truncated name is never opened.
    Text text;
    TextInit(&text, path, size);
    TextPut(&text, g_settings.folder);
    TextPutChar(&text, '/');
    TextPutSigned(&text, stamp.year);
    TextPutNumber(&text, stamp.month, 10, 2);
    TextPutNumber(&text, stamp.day, 10, 2);
    TextPutChar(&text, '_');
    TextPutNumber(&text, stamp.hour, 10, 2);
    TextPutNumber(&text, stamp.minute, 10, 2);
    TextPutNumber(&text, stamp.second, 10, 2);
    // tick is already below 1000 and is padded to three digits.
    TextPutNumber(&text, tick, 10, 3);
    TextPutChar(&text, '_');
    TextPut(&text, g_settings.name);
    TextPut(&text, ".dmp");
    return !text.cut;
}

// Creates the first free name from the tick on; -1 when none can be made.
int CreateDumpFile(const Stamp& stamp, unsigned tick)
{
    char path[SYS_CRASH_PATH_MAX];
    // Tries up to 1000 names from the tick on, wrapping around: after tick 999 comes 000.
    for (unsigned i = 0; i < kTickNames; ++i) {
        if (!BuildPath(path, sizeof path, stamp, (tick + i) % kTickNames)) {
            return -1;
        }
        int fd;
        do {
            // O_EXCL never reuses an existing dump, O_NOFOLLOW refuses a symbolic link at the
            // name, and 0600 keeps the file to its owner.
            fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            return fd;
        }
        // Only a taken name moves on to the next tick; any other error ends the search.
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

const char* SignalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        // Any signal outside the installed set.
        return "signal";
    }
}

void WriteRegisters(Out* out, const void* context)
{
    TextPut(&out->line, "registers:");
    OutEndLine(out);
#if defined(__x86_64__)
    // Ordered as glibc's REG_ indices into gregs on x86-64.
    static const char* const kNames[NGREG] = {
        "r8",  "r9",  "r10", "r11", "r12", "r13", "r14",    "r15", "rdi",    "rsi",     "rbp", "rbx",
        "rdx", "rax", "rcx", "rsp", "rip", "efl", "csgsfs", "err", "trapno", "oldmask", "cr2"};
    // A null context prints none instead of the registers.
    if (context == nullptr) {
        TextPut(&out->line, "  none");
        OutEndLine(out);
        return;
    }
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    for (int i = 0; i < NGREG; ++i) {
        TextPut(&out->line, "  ");
        TextPut(&out->line, kNames[i]);
        TextPutChar(&out->line, ' ');
        TextPutHex(&out->line, static_cast<uint64_t>(uc->uc_mcontext.gregs[i]));
        OutEndLine(out);
    }
#else
    (void)context;
    TextPut(&out->line, "  not read on this machine");
    OutEndLine(out);
#endif
}

void CopyFile(Out* out, const char* path)
{
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    // An unreadable file leaves a note in place of its contents.
    if (fd < 0) {
        TextPut(&out->line, "  cannot be read");
        OutEndLine(out);
        return;
    }
    // The file's bytes go straight to the dump, bypassing the line buffer, so long lines are not
    // cut.
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of file and read errors both just end the copy.
        if (n <= 0) {
            break;
        }
        if (!WriteAll(out->fd, chunk, static_cast<size_t>(n))) {
            out->ok = false;
            break;
        }
    }
    close(fd);
}

bool WriteDump(int fd, int signalNumber, const siginfo_t* info, const void* context, const Stamp& stamp)
{
    Out out;
    OutInit(&out, fd);
    Text* line = &out.line;
    TextPut(line, g_settings.name);
    TextPut(line, " crash dump");
    OutEndLine(&out);

    TextPut(line, "time: ");
    TextPutSigned(line, stamp.year);
    TextPutChar(line, '-');
    TextPutNumber(line, stamp.month, 10, 2);
    TextPutChar(line, '-');
    TextPutNumber(line, stamp.day, 10, 2);
    TextPutChar(line, ' ');
    TextPutNumber(line, stamp.hour, 10, 2);
    TextPutChar(line, ':');
    TextPutNumber(line, stamp.minute, 10, 2);
    TextPutChar(line, ':');
    TextPutNumber(line, stamp.second, 10, 2);
    TextPut(line, " local");
    OutEndLine(&out);

    TextPut(line, "signal: ");
    TextPutSigned(line, signalNumber);
    TextPutChar(line, ' ');
    TextPut(line, SignalName(signalNumber));
    OutEndLine(&out);
    // info may be null, and then the code and sender lines are left out.
    if (info != nullptr) {
        TextPut(line, "code: ");
        TextPutSigned(line, info->si_code);
        OutEndLine(&out);
        // A code above 0 comes from the kernel for a fault; otherwise the
        // signal was sent (kill, raise, abort) and si_addr means nothing.
        if (info->si_code > 0) {
            TextPut(line, "fault address: ");
            TextPutHex(line, reinterpret_cast<uintptr_t>(info->si_addr));
        } else {
            TextPut(line, "sent by process: ");
            TextPutSigned(line, info->si_pid);
        }
        OutEndLine(&out);
    }
    TextPut(line, "process: ");
    TextPutSigned(line, getpid());
    OutEndLine(&out);
    // The kernel gives at most 16 bytes, terminator included; the 17th zero keeps the text
    // terminated in any case.
    char threadName[17] = {};
    prctl(PR_GET_NAME, threadName, 0, 0, 0);
    TextPut(line, "thread: ");
    TextPutSigned(line, gettid());
    TextPutChar(line, ' ');
    TextPut(line, threadName);
    OutEndLine(&out);
    // The note is printed only for SIGABRT, the signal that OnTerminate's abort raises.
    if (signalNumber == SIGABRT && g_terminateNoted.load(std::memory_order_acquire)) {
        TextPut(line, "terminate: ");
        TextPut(line, g_terminateNote);
        OutEndLine(&out);
    }

    WriteRegisters(&out, context);

    TextPut(line, "backtrace:");
    OutEndLine(&out);
    void* frames[kBacktraceDepth];
    // backtrace_symbols_fd writes straight to fd, around Out, so its lines do not affect the
    // result.
    int count = backtrace(frames, kBacktraceDepth);
    backtrace_symbols_fd(frames, count, fd);

    TextPut(line, "memory map:");
    OutEndLine(&out);
    CopyFile(&out, "/proc/self/maps");
    // true only when every line written through Out and every copied byte went out.
    return out.ok;
}

// ---- Handlers -------------------------------------------------------------

[[noreturn]] void DieBySignal(int signalNumber)
{
    // The default action is restored first, so the re-raise ends the process instead of coming
    // back here.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signalNumber);
    // The signal is blocked while its own handler runs, so it is unblocked for raise to deliver it
    // at once.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signalNumber);
    // Reached only if the raised signal does not end the process; the exit status follows the
    // shell's form of 128 plus the signal.
    _exit(128 + signalNumber);
}

void OnCrashSignal(int signalNumber, siginfo_t* info, void* context)
{
    pid_t self = gettid();
    pid_t writer = 0;
    // Only the first thread to store its id writes a dump. g_writer is never cleared, so at most
    // one dump is written per process.
    if (!g_writer.compare_exchange_strong(writer, self)) {
        if (writer == self) {
            DieBySignal(signalNumber);  // the writer itself crashed
        }
        // Another thread is writing; its re-raise ends the process.
        for (;;) {
            // pause waits until the writer's re-raise ends the process.
            pause();
        }
    }
    // The filter's result is ignored: with or without a dump, the process dies by the same signal.
    SysUtility_CrashFilter(signalNumber, info, context);
    DieBySignal(signalNumber);
}

void NoteCurrentException()
{
    // Rethrowing the current exception is how its type and message are reached.
    std::exception_ptr current = std::current_exception();
    if (!current) {
        SysUtility_Strncpy(g_terminateNote, "called without an active exception", sizeof g_terminateNote);
        return;
    }
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        // typeid's name is the implementation's type name, which GCC and Clang give mangled.
        SysUtility_Snprintf(g_terminateNote, sizeof g_terminateNote, "uncaught exception %s: %s",
                            typeid(e).name(), e.what());
    } catch (...) {
        // Types not derived from std::exception get their name from the C++ ABI.
        const std::type_info* type = abi::__cxa_current_exception_type();
        SysUtility_Snprintf(g_terminateNote, sizeof g_terminateNote, "uncaught exception %s",
                            type != nullptr ? type->name() : "of unknown type");
    }
}

[[noreturn]] void OnTerminate()
{
    bool noted = false;
    // Only the first terminate writes the note, so a second thread cannot overwrite it while the
    // dump reads it.
    if (g_terminateNoted.compare_exchange_strong(noted, true)) {
        NoteCurrentException();
    }
    // abort raises SIGABRT, which OnCrashSignal turns into a dump with the note.
    abort();
}

bool PathExists(const char* path)
{
    struct stat st;
    // Any existing entry counts, whatever its type.
    return stat(path, &st) == 0;
}

}  // namespace

#ifdef VM_CRASH_DUMP_TESTING
// Lets the tests make two dumps with the same stamp.
extern "C" void SysCrashDumpTesting_FixClock(int64_t localSeconds, uint32_t tick);
extern "C" void SysCrashDumpTesting_FixClock(int64_t localSeconds, uint32_t tick)
{
    // The values are stored before the release, so the acquire in SysUtility_CrashFilter sees
    // them.
    g_fixedLocalSeconds = localSeconds;
    g_fixedTick = tick;
    g_fixedClock.store(true, std::memory_order_release);
}
#endif

int32_t SysUtility_InstallCrashHandler(const char* name, const char* folder)
{
    if (name == nullptr || folder == nullptr) {
        return SYS_E_BAD_ARGUMENT;
    }
    SysUtility_Strncpy(g_settings.name, name, sizeof g_settings.name);
    // An empty folder name falls back to ./Logs.
    SysUtility_Strncpy(g_settings.folder, folder[0] != '\0' ? folder : "./Logs", sizeof g_settings.folder);

    // Neither the zone nor the first tick can be read from a signal handler.
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff is fixed here, so dumps use this offset even after a later change of zone or
    // daylight time.
    g_settings.utcOffset = local.tm_gmtoff;
    // Reading the tick once here does its set-up outside the handler.
    SysUtility_GetTickMs(nullptr);
    // The first backtrace loads the unwinder, which allocates.
    void* frames[1];
    backtrace(frames, 1);

    // A second install reuses the mapping. A failed mmap leaves the handlers on the normal stack.
    if (g_altStack == nullptr) {
        void* stack =
            mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (stack != MAP_FAILED) {
            g_altStack = stack;
        }
    }
    if (g_altStack != nullptr) {
        stack_t altStack{};
        altStack.ss_sp = g_altStack;
        altStack.ss_size = kAltStackSize;
        // sigaltstack applies to the calling thread, and SA_ONSTACK switches to the alternate
        // stack only on threads that have one.
        sigaltstack(&altStack, nullptr);
    }

    // Stored before the handlers, so a signal during installation already writes a dump.
    g_installed.store(true, std::memory_order_release);
    for (int signalNumber : kCrashSignals) {
        struct sigaction action {};
        action.sa_sigaction = OnCrashSignal;
        // SA_SIGINFO passes siginfo and the context to the handler. With an empty mask, only the
        // signal being handled is blocked meanwhile.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
    // An uncaught exception goes through OnTerminate, which notes it before aborting.
    std::set_terminate(OnTerminate);
    return SYS_OK;
}

int32_t SysUtility_SetCrashOptions(SysHandle* event, SysLock* lock, int32_t fullMemory, int32_t reserved)
{
    (void)fullMemory;
    (void)reserved;
    // A null argument keeps the earlier value, and fullMemory and reserved are ignored.
    if (event != nullptr) {
        g_settings.event = event;
    }
    if (lock != nullptr) {
        g_settings.lock = lock;
    }
    return SYS_OK;
}

int32_t SysUtility_CrashFilter(int signalNumber, const siginfo_t* info, const void* context)
{
    // Returns 0 and writes no dump before the first install.
    if (!g_installed.load(std::memory_order_acquire)) {
        return 0;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Local time comes from the install-time offset, computed without the time-zone code.
    int64_t localSeconds = static_cast<int64_t>(now.tv_sec) + g_settings.utcOffset;
    unsigned tick = SysUtility_GetTickMs(nullptr) % kTickNames;
#ifdef VM_CRASH_DUMP_TESTING
    if (g_fixedClock.load(std::memory_order_acquire)) {
        localSeconds = g_fixedLocalSeconds;
        tick = g_fixedTick % kTickNames;
    }
#endif
    Stamp stamp = StampFromSeconds(localSeconds);
    char path[SYS_CRASH_PATH_MAX];
    // The path is checked with the first tick before any directory is made, so a folder too long
    // for a path makes nothing.
    if (!BuildPath(path, sizeof path, stamp, tick)) {
        return 0;
    }
    // Its result is not checked: a missing folder shows up as a failed open in CreateDumpFile.
    SysUtility_MakeDirPath(g_settings.folder);
    int fd = CreateDumpFile(stamp, tick);
    if (fd < 0) {
        return 0;
    }
    bool written = WriteDump(fd, signalNumber, info, context, stamp);
    // A close interrupted by a signal counts as done.
    if (close(fd) != 0 && errno != EINTR) {
        written = false;
    }
    // 1 only when the file was created and every line reached it.
    return written ? 1 : 0;
}

int32_t SysUtility_MakeDirPath(const char* path)
{
    if (path == nullptr) {
        return SYS_E_BAD_ARGUMENT;
    }
    // Paths of SYS_CRASH_PATH_MAX or more bytes are refused, so each prefix below fits in its
    // buffer.
    size_t length = strnlen(path, SYS_CRASH_PATH_MAX);
    if (length >= SYS_CRASH_PATH_MAX) {
        return SYS_E_BAD_ARGUMENT;
    }
    // The dump folder is private: dumps show memory and registers.
    char prefix[SYS_CRASH_PATH_MAX];
    // Starts at 1, so the root slash of an absolute path is not tried as an empty prefix. Example:
    // "a/b/c" creates "a" and "a/b" here, then "a/b/c" below.
    for (size_t i = 1; i < length; ++i) {
        if (path[i] != '/') {
            continue;
        }
        memcpy(prefix, path, i);
        prefix[i] = '\0';
        // New directories get mode 0700, and an existing prefix is left as it is, whatever its
        // mode.
        if (!PathExists(prefix) && mkdir(prefix, 0700) != 0) {
            return SYS_E_MAKE_DIR;
        }
    }
    // For a path with a trailing slash, the loop already made the directory, so it exists here.
    if (!PathExists(path)) {
        return mkdir(path, 0700) == 0 ? SYS_OK : SYS_E_MAKE_DIR;
    }
    return SYS_OK;
}
