// Tasquin stand-in: a job queue per agent served by worker threads. A start
// job runs the whole GET (the body is kept in memory; camera pictures are
// small), read jobs hand it out piece by piece.
#include "Tasquin.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CamHttp.h"

namespace {

// Stamped into every agent when it is built and cleared to 0 just before delete, so Release,
// RemoveToken and InitEx refuse any pointer that does not carry it.
const uint32_t kAgentMagic = 0x54415347u;
// With two workers, a GET that stalls up to its idle time-out still leaves one worker free to run
// other start and read jobs.
const int kWorkers = 2;
// Used when the token's budgetMs is 0; it becomes camhttp's whole-request time-out of 300000 ms.
const uint32_t kDefaultBudgetMs = 300000;
const uint32_t kDefaultIdleMs = 20000;

// Read once per transfer in InitEx, so TasquinStandIn_SetIdleTimeout only affects transfers
// started after it; atomic because the hook may run on any thread.
std::atomic<uint32_t> g_idleMs{kDefaultIdleMs};

struct Core;

// One GET and its buffered body, held by shared_ptr from the registry, the agent's transfers list
// and each queued job, so it stays alive until the last of these lets go, even after
// COMMON_TI_Release.
struct Transfer {
    uint32_t id = 0;
    Core* core = nullptr;  // for matching only; the agent outlives its jobs
    // Compared by address only, in RemoveToken; its budgetMs is copied once, at InitEx.
    const TasquinToken* token = nullptr;
    std::string url, user, password;
    uint32_t budgetMs = kDefaultBudgetMs;
    uint32_t idleMs = kDefaultIdleMs;
    // Set by RemoveToken, COMMON_TI_Release and SCHEAGENT_Release; camhttp gets it as the cancel
    // flag, and RunJob checks it before each callback.
    std::atomic<bool> withdrawn{false};
    // Written by the start job, then read by read jobs of the same transfer,
    // which are only queued after the start callback.
    std::atomic<bool> started{false};
    std::string body;
    // Offset of the next unread body byte; reads advance it until it equals body.size(), after
    // which a read reports TASQUIN_S_COMPLETE.
    size_t pos = 0;
};

// A start job runs the GET; a read job (start false) copies up to size bytes into block, which
// must stay valid until its callback.
struct Job {
    std::shared_ptr<Transfer> transfer;
    bool start = true;
    TasquinCallback callback = nullptr;
    void* context = nullptr;
    uint32_t size = 0;
    void* block = nullptr;
};

// Shared by the agent and by every worker thread, so a worker detached during Release still has a
// live core to lock.
struct Core {
    std::mutex lock;  // guards jobs, stopping, transfers
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;
    std::vector<std::shared_ptr<Transfer>> transfers;
    std::vector<std::thread> workers;
};

std::mutex g_lock;  // guards the registry
std::map<uint32_t, std::shared_ptr<Transfer>> g_registry;
// Transfer ids start at 1 and wrap from the top back to 1, keeping 0 free to mean no transfer.
uint32_t g_next = 1;

// Returns a shared copy, so the transfer stays alive after g_lock is dropped even if
// COMMON_TI_Release erases it meanwhile.
std::shared_ptr<Transfer> FindTransfer(uint32_t id)
{
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_registry.find(id);
    return it == g_registry.end() ? nullptr : it->second;
}

// Transport outcomes are mapped first; only an Ok answer looks at the HTTP status. An Ok answer
// with status 500 or 204 gives TASQUIN_E_TRANSFER, as does any outcome not listed.
int32_t StatusOf(const camhttp::Answer& a)
{
    switch (a.outcome) {
    case camhttp::Answer::Ok:
        break;
    case camhttp::Answer::Timeout:
        return TASQUIN_E_TIMEOUT;
    case camhttp::Answer::Connect:
        return TASQUIN_E_CONNECT;
    default:
        return TASQUIN_E_TRANSFER;
    }
    switch (a.status) {
    case 200:
        return 0;
    case 400:
        return TASQUIN_E_HTTP_400;
    case 401:
        return TASQUIN_E_HTTP_401;
    case 403:
        return TASQUIN_E_HTTP_403;
    case 404:
        return TASQUIN_E_HTTP_404;
    default:
        return TASQUIN_E_TRANSFER;
    }
}

// The notice's item is the transfer id as a pointer, e.g. id 7 gives (void*)7; ReadData compares
// against it to check the caller named the matching transfer.
void* ItemOf(const Transfer& t)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(t.id));
}

void RunJob(Core& core, Job& job)
{
    Transfer& t = *job.transfer;
    TasquinNotice notice{ItemOf(t), job.context, 0, 0, 0};
    if (job.start) {
        camhttp::Request req;
        req.url = t.url;
        req.user = t.user;
        req.password = t.password;
        req.timeoutMs = static_cast<long>(t.budgetMs);
        req.idleTimeoutMs = static_cast<long>(t.idleMs);
        // Lets a withdrawal during the GET reach camhttp, so the request can end before its
        // budget.
        req.cancel = &t.withdrawn;
        camhttp::Answer a;
        camhttp::Get(req, a);
        notice.status = StatusOf(a);
        // Only a 200 answer keeps the body and sets started; ReadData answers TASQUIN_E_STATE
        // until then, so no read job can run before the body is in place.
        if (notice.status == 0) {
            t.body = std::move(a.body);
            t.started = true;
        }
    } else {
        // Example: body 1000 bytes, pos 600, size 512: left 400, n 400, pos becomes 1000, bytes
        // 400; the next read finds left 0 and reports TASQUIN_S_COMPLETE with 0 bytes.
        size_t left = t.body.size() - t.pos;
        if (left == 0) {
            notice.status = TASQUIN_S_COMPLETE;
        } else {
            size_t n = left < job.size ? left : job.size;
            memcpy(job.block, t.body.data() + t.pos, n);
            t.pos += n;
            notice.bytes = static_cast<uint32_t>(n);
        }
    }
    {
        // Checked under the core lock after the work, so once Release has set stopping no new
        // callback begins; the callback itself then runs with no lock held, so it may call back
        // into this library.
        std::lock_guard<std::mutex> g(core.lock);
        if (core.stopping) {
            return;
        }
    }
    // A withdrawn transfer gets no callback, even though the GET or copy above has already run.
    if (!t.withdrawn) {
        job.callback(&notice);
    }
}

void Work(std::shared_ptr<Core> core)
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> g(core->lock);
            // Wakes for a new job or for stop; stopping wins even over queued jobs, which Release
            // clears anyway.
            core->wake.wait(g, [&] { return core->stopping || !core->jobs.empty(); });
            if (core->stopping) {
                return;
            }
            job = std::move(core->jobs.front());
            core->jobs.pop_front();
        }
        // Runs outside the core lock so the other worker can take jobs and callbacks can enqueue.
        RunJob(*core, job);
    }
}

// Refuses once Release has begun; notify_one wakes one waiting worker per queued job.
int32_t Enqueue(Core& core, Job job)
{
    std::lock_guard<std::mutex> g(core.lock);
    if (core.stopping) {
        return TASQUIN_E_STATE;
    }
    core.jobs.push_back(std::move(job));
    core.wake.notify_one();
    return 0;
}

// A null text copies as empty; the text must fit with its NUL, so a 256-byte field holds at most
// 255 characters, and on false the field is left as it was.
bool CopyText(char* field, size_t size, const char* text)
{
    if (text == nullptr) {
        text = "";
    }
    size_t n = strlen(text);
    if (n >= size) {
        return false;
    }
    memcpy(field, text, n + 1);
    return true;
}

}  // namespace

struct TasquinAgent {
    uint32_t magic = kAgentMagic;
    std::shared_ptr<Core> core = std::make_shared<Core>();
};

extern "C" {

int32_t SCHEAGENT_Initialize(TasquinAgent** agent, int32_t)
{
    if (agent == nullptr) {
        return TASQUIN_E_ARGUMENT;
    }
    // nothrow new lets an allocation failure come back as TASQUIN_E_MEMORY instead of an exception
    // through the C interface.
    TasquinAgent* a = new (std::nothrow) TasquinAgent;
    if (a == nullptr) {
        return TASQUIN_E_MEMORY;
    }
    try {
        for (int i = 0; i < kWorkers; i++) {
            a->core->workers.emplace_back(Work, a->core);
        }
    } catch (...) {
        // A thread that fails to start throws; Release then stops and joins the workers already
        // running.
        SCHEAGENT_Release(&a);
        return TASQUIN_E_MEMORY;
    }
    *agent = a;
    return 0;
}

int32_t SCHEAGENT_Release(TasquinAgent** agent)
{
    if (agent == nullptr || *agent == nullptr || (*agent)->magic != kAgentMagic) {
        return TASQUIN_E_HANDLE;
    }
    TasquinAgent* a = *agent;
    std::vector<std::shared_ptr<Transfer>> transfers;
    {
        std::lock_guard<std::mutex> g(a->core->lock);
        // Under one lock: stop, drop queued jobs, take the transfers list and wake every waiting
        // worker so it sees stopping and returns.
        a->core->stopping = true;
        a->core->jobs.clear();
        transfers.swap(a->core->transfers);
        a->core->wake.notify_all();
    }
    for (auto& t : transfers) {
        // Cancels any GET in progress through camhttp; its job then returns at the stopping check
        // without a callback.
        t->withdrawn = true;
    }
    for (auto& w : a->core->workers) {
        // A thread cannot join itself; when Release is called from a callback, that worker is
        // detached, finishes RunJob and exits, still holding its shared_ptr to the core.
        if (w.get_id() == std::this_thread::get_id()) {
            w.detach();  // released from inside a callback; the worker holds the core
        } else {
            w.join();
        }
    }
    {
        std::lock_guard<std::mutex> g(g_lock);
        // Only transfers still listed are erased here; one already passed to COMMON_TI_Release
        // left the registry there.
        for (auto& t : transfers) {
            g_registry.erase(t->id);
        }
    }
    a->magic = 0;
    delete a;
    *agent = nullptr;
    return 0;
}

// Withdraws every transfer under the token and drops its queued jobs; a job already running
// finishes its work but skips the callback. The transfers stay in the registry until released.
int32_t SCHEAGENT_RemoveToken(TasquinAgent* agent, int32_t, TasquinToken* token)
{
    if (agent == nullptr || agent->magic != kAgentMagic) {
        return TASQUIN_E_HANDLE;
    }
    if (token == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> g(agent->core->lock);
    for (auto& t : agent->core->transfers) {
        if (t->token == token) {
            t->withdrawn = true;
        }
    }
    auto& jobs = agent->core->jobs;
    for (auto it = jobs.begin(); it != jobs.end();) {
        // erase returns the following iterator, so the loop advances by one only when it keeps a
        // job.
        it = it->transfer->token == token ? jobs.erase(it) : it + 1;
    }
    return 0;
}

int32_t SMO_HttpRequest_SetConnURL(TasquinHttpRequest* request, const char* url, const char* user,
                                   const char* password, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    if (request == nullptr || url == nullptr) {
        return TASQUIN_E_ARGUMENT;
    }
    uint32_t https = 0;
    const char* rest = nullptr;
    if (strncmp(url, "http://", 7) == 0) {
        rest = url + 7;
    } else if (strncmp(url, "https://", 8) == 0) {
        rest = url + 8;
        https = 1;
    } else {
        return TASQUIN_E_ARGUMENT;
    }
    // host[:port]/path, with nothing that could end the request line.
    if (*rest == '\0' || *rest == '/' || strchr(rest, '/') == nullptr) {
        return TASQUIN_E_ARGUMENT;
    }
    // Spaces, control bytes, DEL, bytes above it and '@' are refused anywhere in the URL, so
    // nothing can split the request line or carry a login in the URL.
    for (const char* p = url; *p != '\0'; p++) {
        if (static_cast<unsigned char>(*p) <= ' ' || static_cast<unsigned char>(*p) >= 0x7f || *p == '@') {
            return TASQUIN_E_ARGUMENT;
        }
    }
    // Filled in a local copy so *request is untouched when any field is too long.
    TasquinHttpRequest r;
    memset(&r, 0, sizeof r);
    if (!CopyText(r.url, sizeof r.url, url) || !CopyText(r.user, sizeof r.user, user) ||
        !CopyText(r.password, sizeof r.password, password)) {
        return TASQUIN_E_ARGUMENT;
    }
    r.https = https;
    *request = r;
    return 0;
}

int32_t STATOKEN_TouchToken(TasquinToken* token)
{
    if (token == nullptr) {
        return TASQUIN_E_ARGUMENT;
    }
    token->library = 1;
    return 0;
}

int32_t SMO_HttpRequest_InitEx(TasquinAgent* agent, TasquinToken* token, TasquinCallback callback,
                               void* context, const TasquinHttpRequest* request, TasquinTransfer* transfer,
                               int32_t)
{
    if (agent == nullptr || agent->magic != kAgentMagic) {
        return TASQUIN_E_HANDLE;
    }
    // Each text field must hold a NUL within its array, so a request filled some other way is not
    // read past its end; an empty url is refused too.
    if (token == nullptr || callback == nullptr || request == nullptr || transfer == nullptr ||
        memchr(request->url, '\0', sizeof request->url) == nullptr || request->url[0] == '\0' ||
        memchr(request->user, '\0', sizeof request->user) == nullptr ||
        memchr(request->password, '\0', sizeof request->password) == nullptr) {
        return TASQUIN_E_ARGUMENT;
    }
    auto t = std::make_shared<Transfer>();
    t->core = agent->core.get();
    t->token = token;
    t->url = request->url;
    t->user = request->user;
    t->password = request->password;
    t->budgetMs = token->budgetMs != 0 ? token->budgetMs : kDefaultBudgetMs;
    t->idleMs = g_idleMs.load();
    {
        std::lock_guard<std::mutex> g(g_lock);
        // The id is registered before *transfer is written and before the job is queued, so
        // *transfer is set before any callback can run.
        t->id = g_next++;
        if (g_next == 0) {
            g_next = 1;
        }
        g_registry[t->id] = t;
    }
    *transfer = t->id;
    {
        std::lock_guard<std::mutex> g(agent->core->lock);
        // After Release has begun the transfer is not listed; Enqueue then fails and the registry
        // entry is removed below, so nothing was started.
        if (!agent->core->stopping) {
            agent->core->transfers.push_back(t);
        }
    }
    Job job;
    job.transfer = t;
    job.callback = callback;
    job.context = context;
    int32_t r = Enqueue(*agent->core, std::move(job));
    if (r != 0) {
        std::lock_guard<std::mutex> g(g_lock);
        g_registry.erase(t->id);
        *transfer = 0;
    }
    return r;
}

int32_t COMMON_TI_ReadData(TasquinTransfer transfer, void* item, TasquinCallback callback, void* context,
                           uint32_t size, void* block, int32_t)
{
    auto t = FindTransfer(transfer);
    if (t == nullptr) {
        return TASQUIN_E_HANDLE;
    }
    // item must be this transfer's ItemOf value, as handed out in its notices.
    if (item != ItemOf(*t) || callback == nullptr || block == nullptr || size == 0) {
        return TASQUIN_E_ARGUMENT;
    }
    // Reads are accepted only after a successful start and before withdrawal.
    if (!t->started || t->withdrawn) {
        return TASQUIN_E_STATE;
    }
    Job job;
    job.transfer = t;
    job.start = false;
    job.callback = callback;
    job.context = context;
    job.size = size;
    job.block = block;
    return Enqueue(*t->core, std::move(job));
}

// Erasing from the registry makes later ReadData calls answer TASQUIN_E_HANDLE; withdrawn makes
// queued or running jobs skip their callbacks, and those jobs keep the Transfer alive until they
// end.
int32_t COMMON_TI_Release(TasquinTransfer* transfer)
{
    if (transfer == nullptr) {
        return TASQUIN_E_ARGUMENT;
    }
    std::shared_ptr<Transfer> t;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_registry.find(*transfer);
        if (it == g_registry.end()) {
            return TASQUIN_E_HANDLE;
        }
        t = it->second;
        g_registry.erase(it);
    }
    t->withdrawn = true;
    {
        std::lock_guard<std::mutex> g(t->core->lock);
        auto& v = t->core->transfers;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (*it == t) {
                v.erase(it);
                break;
            }
        }
    }
    *transfer = 0;
    return 0;
}

void TasquinStandIn_SetIdleTimeout(uint32_t ms)
{
    // 0 restores the default of 20000 ms.
    g_idleMs = ms != 0 ? ms : kDefaultIdleMs;
}

}  // extern "C"
