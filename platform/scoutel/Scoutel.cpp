// Scoutel stand-in: discovery probes and answers over UDP on loopback.
#include "Scoutel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Used only when neither ScoutelStandIn_SetTargets nor a non-empty SCOUTEL_TARGETS gives a list;
// it must itself pass ParseTargets, so it stays on loopback.
const char* kDefaultTargets = "127.0.0.1:19750";
const size_t kRecordSize = sizeof(ScoutelRecord);
// A search answered by hundreds of cameras arrives as one burst; the kernel
// keeps about 1.3 KB per answer, so this holds some thousands.
const int kReceiveBuffer = 2 * 1024 * 1024;
// Answers received but not yet reported; beyond this they are dropped.
const size_t kMaxPending = 16384;

// One parsed answer waiting for the dispatcher: the event number from the "EVENT n" header, or
// SCOUTEL_EVENT_FOUND for the short form.
struct Found {
    int32_t event;
    ScoutelRecord record;
};

// One run of a started handle, from Start to Stop. The receiver only drains
// the socket into `pending`; the dispatcher reports from there, so a slow
// callback never leaves answers in the socket to overflow it.
struct Run {
    // Scoutel_Stop sets this under `lock`, so a dispatcher that has just tested its wait predicate
    // cannot miss the notify; the receiver sees it within one 50 ms poll.
    std::atomic<bool> stop{false};
    std::mutex lock;  // guards pending
    std::condition_variable wake;
    std::deque<Found> pending;
};

// Shared between g_instances and both threads of a run, so a thread keeps its instance alive even
// after Scoutel_Close has erased the map entry.
struct Instance {
    int fd = -1;
    std::mutex lock;  // guards callback, context, filter
    ScoutelCallback callback = nullptr;
    void* context = nullptr;
    // Set by every probe: a by-MAC probe turns it on, a plain Discovery turns it off again.
    bool filterByMac = false;
    uint8_t mac[6] = {};
    // Touched only by the handle's own thread.
    std::shared_ptr<Run> run;
    std::thread receiver;
    std::thread dispatcher;
    bool started = false;
};

std::mutex g_lock;  // guards the two below
std::map<uint32_t, std::shared_ptr<Instance>> g_instances;
// Next handle to hand out; it skips 0 on wrap-around, because Scoutel_Close writes 0 back as the
// closed value.
uint32_t g_next = 1;
std::mutex g_targetLock;
// False means the target list comes from the environment or kDefaultTargets, read anew at each
// probe.
bool g_targetsSet = false;
std::string g_targets;

// Returns a shared_ptr copy, so the instance outlives a concurrent erase from g_instances for as
// long as the caller holds it.
std::shared_ptr<Instance> Find(uint32_t handle)
{
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_instances.find(handle);
    return it == g_instances.end() ? nullptr : it->second;
}

bool IsLoopback(const in_addr& a)
{
    return (ntohl(a.s_addr) >> 24) == 127;
}

// Parses "host:port,host:port"; entries off loopback are refused and named
// on stderr, so a wrong setting is seen rather than silently sent to.
std::vector<sockaddr_in> ParseTargets(const std::string& text)
{
    std::vector<sockaddr_in> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        // An empty item, from ",," or a trailing comma, is skipped below rather than refused.
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? text.size() : comma + 1;
        if (item.empty()) {
            continue;
        }
        size_t colon = item.rfind(':');
        sockaddr_in a{};
        a.sin_family = AF_INET;
        char* end = nullptr;
        // Without a colon, strtol is not called and `end` stays null, which the test below
        // refuses.
        long port = colon == std::string::npos ? 0 : strtol(item.c_str() + colon + 1, &end, 10);
        if (colon == std::string::npos || end == nullptr || *end != '\0' || port < 1 || port > 65535 ||
            inet_pton(AF_INET, item.substr(0, colon).c_str(), &a.sin_addr) != 1 || !IsLoopback(a.sin_addr)) {
            fprintf(stderr, "Scoutel: discovery target '%s' refused (only 127.0.0.0/8 host:port)\n",
                    item.c_str());
            continue;
        }
        a.sin_port = htons(static_cast<uint16_t>(port));
        out.push_back(a);
    }
    return out;
}

std::vector<sockaddr_in> Targets()
{
    // The text is copied under the lock and parsed outside it.
    std::string text;
    {
        std::lock_guard<std::mutex> g(g_targetLock);
        if (g_targetsSet) {
            text = g_targets;
        } else {
            const char* env = getenv("SCOUTEL_TARGETS");
            text = env != nullptr && *env != '\0' ? env : kDefaultTargets;
        }
    }
    return ParseTargets(text);
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Twelve hex digits, optionally separated by dashes or colons.
bool ParseMac(const char* text, uint8_t mac[6])
{
    // High nibble first: "00-1A-2B-3C-4D-5E" puts 0 then 1 into mac[0] and 0x1A into mac[1];
    // separators may appear anywhere, and a thirteenth digit fails.
    int digits = 0;
    for (const char* p = text; *p != '\0'; p++) {
        if (*p == '-' || *p == ':') {
            continue;
        }
        int v = HexValue(*p);
        if (v < 0 || digits >= 12) {
            return false;
        }
        if (digits % 2 == 0) {
            mac[digits / 2] = static_cast<uint8_t>(v << 4);
        } else {
            mac[digits / 2] = static_cast<uint8_t>(mac[digits / 2] | v);
        }
        digits++;
    }
    return digits == 12;
}

// Answers: "SCTL" + record (event 1), or "SCTL EVENT n\n" + record.
bool ParseReply(const char* buf, size_t n, int32_t& event, ScoutelRecord& rec)
{
    if (n == 4 + kRecordSize && memcmp(buf, "SCTL", 4) == 0) {
        event = SCOUTEL_EVENT_FOUND;
        memcpy(&rec, buf + 4, kRecordSize);
        return true;
    }
    const char* head = "SCTL EVENT ";
    size_t headLen = strlen(head);
    // Shortest valid event form: the header, one digit, the newline, then the record.
    if (n < headLen + 2 + kRecordSize || memcmp(buf, head, headLen) != 0) {
        return false;
    }
    size_t i = headLen;
    long value = 0;
    size_t digits = 0;
    // At most nine digits, so the value, at most 999999999, fits an int32; a tenth digit leaves
    // buf[i] a digit instead of '\n' and the answer is refused.
    while (i < n && isdigit(static_cast<unsigned char>(buf[i])) && digits < 9) {
        value = value * 10 + (buf[i] - '0');
        i++;
        digits++;
    }
    // For "SCTL EVENT 3\n" plus a record, i stops at 12 on the '\n' and exactly kRecordSize bytes
    // must follow it.
    if (digits == 0 || i >= n || buf[i] != '\n' || n - i - 1 != kRecordSize) {
        return false;
    }
    event = static_cast<int32_t>(value);
    memcpy(&rec, buf + i + 1, kRecordSize);
    return true;
}

void Receive(std::shared_ptr<Instance> inst, std::shared_ptr<Run> run)
{
    char buf[1024];
    std::vector<Found> batch;
    while (!run->stop.load()) {
        pollfd p{inst->fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            continue;
        }
        // What is there (a bounded batch), then one hand-over.
        batch.clear();
        // At most 256 datagrams per pass, so the run lock is taken once per batch rather than once
        // per answer.
        while (batch.size() < 256) {
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            // Non-blocking: the inner loop ends when the socket is empty and recvfrom fails.
            ssize_t n = recvfrom(inst->fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                                 &fromLen);
            if (n < 0) {
                break;
            }
            // Datagrams from off loopback, or with an unexpected address length, are read and
            // dropped.
            if (n == 0 || fromLen != sizeof from || !IsLoopback(from.sin_addr)) {
                continue;
            }
            Found f;
            memset(&f.record, 0, sizeof f.record);
            if (ParseReply(buf, static_cast<size_t>(n), f.event, f.record)) {
                batch.push_back(f);
            }
        }
        if (batch.empty()) {
            continue;
        }
        {
            std::lock_guard<std::mutex> g(run->lock);
            for (const Found& f : batch) {
                // Once the queue is full, newer answers are dropped and older ones kept.
                if (run->pending.size() < kMaxPending) {
                    run->pending.push_back(f);
                }
            }
        }
        // Only the single dispatcher ever waits on `wake` during a run.
        run->wake.notify_one();
    }
}

void Dispatch(std::shared_ptr<Instance> inst, std::shared_ptr<Run> run)
{
    for (;;) {
        Found f;
        {
            std::unique_lock<std::mutex> g(run->lock);
            // Once stop is set the thread returns even with answers still queued; they are not
            // reported.
            run->wake.wait(g, [&] { return run->stop.load() || !run->pending.empty(); });
            if (run->stop.load()) {
                return;
            }
            f = run->pending.front();
            run->pending.pop_front();
        }
        ScoutelCallback cb;
        void* ctx;
        {
            std::lock_guard<std::mutex> g(inst->lock);
            // The filter is read when an answer is reported, not when it arrives, so queued
            // answers are judged by the newest probe's filter.
            if (inst->filterByMac && memcmp(f.record.mac, inst->mac, 6) != 0) {
                continue;
            }
            cb = inst->callback;
            ctx = inst->context;
        }
        // No lock is held during the call: the callback may take its time.
        if (cb != nullptr && !run->stop.load()) {
            cb(ctx, f.event, &f.record);
        }
    }
}

// The filter is set before anything is sent, so answers to this probe already meet it; it stays
// changed even when no target is left.
int32_t SendProbe(uint32_t handle, const std::string& probe, const uint8_t* mac)
{
    auto inst = Find(handle);
    if (inst == nullptr) {
        return SCOUTEL_E_HANDLE;
    }
    if (!inst->started) {
        return SCOUTEL_E_NOT_STARTED;
    }
    {
        std::lock_guard<std::mutex> g(inst->lock);
        inst->filterByMac = mac != nullptr;
        if (mac != nullptr) {
            memcpy(inst->mac, mac, 6);
        }
    }
    auto targets = Targets();
    if (targets.empty()) {
        return SCOUTEL_E_NO_TARGET;
    }
    for (const auto& t : targets) {
        // Best effort, as for any datagram: a target that is not there is not
        // an error.
        sendto(inst->fd, probe.data(), probe.size(), 0, reinterpret_cast<const sockaddr*>(&t), sizeof t);
    }
    return 0;
}

}  // namespace

extern "C" {

int32_t Scoutel_Create(uint32_t* handle, const ScoutelCreateParams* params)
{
    if (handle == nullptr || params == nullptr || params->localPort == 0) {
        return SCOUTEL_E_ARGUMENT;
    }
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return SCOUTEL_E_SOCKET;
    }
    // Past the system's limit with the privilege for it, else up to the limit.
    int size = kReceiveBuffer;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(params->localPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        int err = errno;
        close(fd);
        // errno is saved before close can overwrite it.
        return err == EADDRINUSE ? SCOUTEL_E_PORT_IN_USE : SCOUTEL_E_SOCKET;
    }
    auto inst = std::make_shared<Instance>();
    inst->fd = fd;
    std::lock_guard<std::mutex> g(g_lock);
    // At most 4096 live handles; the socket already opened is closed on refusal.
    if (g_instances.size() >= 4096) {
        close(fd);
        return SCOUTEL_E_FULL;
    }
    uint32_t h = g_next++;
    if (g_next == 0) {
        g_next = 1;
    }
    g_instances[h] = inst;
    *handle = h;
    return 0;
}

int32_t Scoutel_SetCallback(uint32_t handle, void* context, ScoutelCallback callback)
{
    auto inst = Find(handle);
    if (inst == nullptr) {
        return SCOUTEL_E_HANDLE;
    }
    std::lock_guard<std::mutex> g(inst->lock);
    inst->callback = callback;
    inst->context = context;
    return 0;
}

// A fresh Run each time, so nothing queued by an earlier run carries over.
int32_t Scoutel_Start(uint32_t handle)
{
    auto inst = Find(handle);
    if (inst == nullptr) {
        return SCOUTEL_E_HANDLE;
    }
    if (inst->started) {
        return 0;
    }
    auto run = std::make_shared<Run>();
    try {
        inst->receiver = std::thread(Receive, inst, run);
    } catch (...) {
        return SCOUTEL_E_THREAD;
    }
    try {
        inst->dispatcher = std::thread(Dispatch, inst, run);
    } catch (...) {
        // If the dispatcher cannot start, the receiver is stopped and joined and the handle stays
        // unstarted.
        run->stop = true;
        inst->receiver.join();
        return SCOUTEL_E_THREAD;
    }
    // The run is stored only once both threads exist.
    inst->run = run;
    inst->started = true;
    return 0;
}

int32_t Scoutel_Discovery(uint32_t handle)
{
    // A plain discovery clears any MAC filter left by DiscoveryByMAC.
    return SendProbe(handle, "SCTL DISCOVER\n", nullptr);
}

int32_t Scoutel_DiscoveryByMAC(uint32_t handle, const char* mac)
{
    uint8_t bytes[6];
    if (mac == nullptr || !ParseMac(mac, bytes)) {
        return SCOUTEL_E_ARGUMENT;
    }
    char probe[64];
    // The probe always carries twelve upper-case digits without separators: "00:1a:2b:3c:4d:5e"
    // becomes "MAC=001A2B3C4D5E".
    snprintf(probe, sizeof probe, "SCTL DISCOVER MAC=%02X%02X%02X%02X%02X%02X\n", bytes[0], bytes[1],
             bytes[2], bytes[3], bytes[4], bytes[5]);
    return SendProbe(handle, probe, bytes);
}

int32_t Scoutel_Stop(uint32_t handle)
{
    auto inst = Find(handle);
    if (inst == nullptr) {
        return SCOUTEL_E_HANDLE;
    }
    if (!inst->started) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> g(inst->run->lock);
        // Set under the run lock, matching the dispatcher's predicate wait.
        inst->run->stop = true;
    }
    inst->run->wake.notify_all();
    // The receiver is joined first; it notices stop within one 50 ms poll.
    inst->receiver.join();
    if (inst->dispatcher.get_id() == std::this_thread::get_id()) {
        // Stopped from inside its own callback: the thread ends when the
        // callback returns; it holds references to the instance and the run.
        inst->dispatcher.detach();
    } else {
        inst->dispatcher.join();
    }
    // Dropping the run here lets a later Scoutel_Start create a fresh one.
    inst->run.reset();
    inst->started = false;
    return 0;
}

int32_t Scoutel_Close(uint32_t* handle)
{
    if (handle == nullptr) {
        return SCOUTEL_E_ARGUMENT;
    }
    auto inst = Find(*handle);
    if (inst == nullptr) {
        return SCOUTEL_E_HANDLE;
    }
    // Threads are stopped before the descriptor is closed, so the receiver cannot poll a closed or
    // reused descriptor.
    Scoutel_Stop(*handle);
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_instances.erase(*handle);
    }
    close(inst->fd);
    *handle = 0;
    return 0;
}

int32_t ScoutelStandIn_SetTargets(const char* targets)
{
    // Targets are parsed under the lock, and refused entries are reported on stderr during that
    // parse.
    std::lock_guard<std::mutex> g(g_targetLock);
    if (targets == nullptr) {
        g_targetsSet = false;
        g_targets.clear();
        return 0;
    }
    // A list with no acceptable entry is refused and the previous setting kept; null returns to
    // the environment or the default.
    if (ParseTargets(targets).empty()) {
        return SCOUTEL_E_NO_TARGET;
    }
    g_targetsSet = true;
    g_targets = targets;
    return 0;
}

}  // extern "C"

// The answer reader alone, for the fuzz target; not exported.
bool ScoutelStandIn_ParseReply(const char* buf, size_t n, int32_t& event, ScoutelRecord& rec)
{
    return ParseReply(buf, n, event, rec);
}
