/* HTTP client: the handle, the run loop with its state table, the time budget
 * and the reset. */
#include "HttpClient_Private.h"
#include "SupportHeap.h"
#include "SysUtility.h"

#include <string.h>
#include <strings.h>

// HttpClient_RunRequest counts server and proxy retries separately, so a run can reconnect up to
// this many times for each side.
#define HTTP_MAX_RETRIES 3
#define HTTP_IDLE_SLEEP_MS 100
// These are defaults stored by HttpClient_Create; HttpClient_SetTunnelWaits can replace them.
#define HTTP_TUNNEL_ACCEPT_US 15000000u /* the wait for an accept line */
#define HTTP_TUNNEL_CHANNEL_US 5000000u /* the channel=1 message */
#define HTTP_ADDRESS_NONE 0xFFFFFFFFu

// Appends after the existing NUL-terminated text. If there is no NUL within size, or the output
// does not fit, this returns -1 and the text ends where it did before. Example: size 8 holding
// "abc" leaves 5 bytes; "defgh" needs 6 with its NUL, vsnprintf returns 5, which is not below 5,
// so the text is cut back to "abc".
int HttpClient_Append(char* text, size_t size, const char* format, ...)
{
    size_t used = strnlen(text, size);
    if (used >= size) {
        return -1;
    }
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text + used, size - used, format, args);
    va_end(args);
    if (n < 0 || (size_t)n >= size - used) {
        text[used] = '\0';
        return -1;
    }
    return 0;
}

/* Charges the whole milliseconds since the tick; the tick moves by what was
 * charged, so fractions are never lost however often this runs. */
int HttpClient_CheckBudget(HttpClientHandle* h)
{
    uint32_t now = SysUtility_GetTickMs(NULL);
    // Unsigned subtraction keeps elapsed right across a tick wrap. Example: a budget of 2500000 us
    // with 1000 ms elapsed leaves 1500000 us. Once elapsed reaches the whole milliseconds left,
    // the budget is zeroed and -1 returned.
    uint32_t elapsed = now - h->phaseTick;
    if (elapsed >= h->budgetUs / 1000u) {
        h->budgetUs = 0;
        h->phaseTick = now;
        return -1;
    }
    h->budgetUs -= elapsed * 1000u;
    h->phaseTick += elapsed;
    return 0;
}

// Reads the budget without charging it, and gives 0 once it is spent.
int HttpClient_RemainingMs(HttpClientHandle* h)
{
    uint32_t elapsed = SysUtility_GetTickMs(NULL) - h->phaseTick;
    uint32_t budgetMs = h->budgetUs / 1000u;
    if (elapsed >= budgetMs) {
        return 0;
    }
    return (int)(budgetMs - elapsed);
}

void HttpClient_SetTunnelWaits(HttpClientHandle* h, uint32_t acceptUs, uint32_t channelUs)
{
    if (h) {
        h->tunnelAcceptUs = acceptUs;
        h->tunnelChannelUs = channelUs;
    }
}

void HttpClient_SetIdleSleep(HttpClientHandle* h, uint32_t milliseconds)
{
    if (h) {
        h->idleSleepMs = milliseconds;
    }
}

// Zero from Calloc is a valid descriptor, so -1 marks each socket as not open.
static void InitSockets(HttpClientHandle* h)
{
    h->socket = -1;
    h->tunnelGet = -1;
    h->tunnelPost = -1;
}

int32_t HttpClient_Create(HttpClientHandle** out, uint32_t version)
{
    // A null out gives HTTP_E_BAD_HANDLE, and any version other than HTTP_CLIENT_VERSION is
    // refused before anything is allocated.
    if (!out) {
        return HTTP_E_BAD_HANDLE;
    }
    if (version != HTTP_CLIENT_VERSION) {
        return HTTP_E_BAD_VERSION;
    }
    HttpClientHandle* h = (HttpClientHandle*)SupportHeap_Calloc(1, sizeof(HttpClientHandle));
    if (!h) {
        return HTTP_E_NO_MEMORY;
    }
    InitSockets(h);
    h->tunnelAcceptUs = HTTP_TUNNEL_ACCEPT_US;
    h->tunnelChannelUs = HTTP_TUNNEL_CHANNEL_US;
    h->idleSleepMs = HTTP_IDLE_SLEEP_MS;
    *out = h;
    return HTTP_OK;
}

static void Wipe(void* p, size_t n)
{
    // explicit_bzero, unlike memset, is not dropped when the memory is freed right after.
    explicit_bzero(p, n);
}

static void FreeSendBuffer(HttpClientHandle* h)
{
    SupportHeap_Free(h->sendBuffer);
    h->sendBuffer = NULL;
    h->sendCapacity = 0;
}

int32_t HttpClient_Destroy(HttpClientHandle** handle)
{
    if (!handle || !*handle) {
        return HTTP_E_BAD_HANDLE;
    }
    HttpClientHandle* h = *handle;
    // A handle in the middle of a run is refused and left as it is. Otherwise the caller's pointer
    // is cleared first, then the socket is closed and the send buffer freed.
    if (h->state != HTTP_STATE_IDLE) {
        return HTTP_E_BUSY_DESTROY;
    }
    *handle = NULL;
    HttpClient_CloseSocket(&h->socket);
    FreeSendBuffer(h);
    /* Passwords and challenges must not linger in freed memory. */
    Wipe(h, sizeof(*h));
    SupportHeap_Free(h);
    return HTTP_OK;
}

int32_t HttpClient_Post(HttpClientHandle* handle, HttpRequest* request)
{
    if (!handle) {
        return HTTP_E_BAD_HANDLE;
    }
    if (!request) {
        return HTTP_E_NULL_REQUEST;
    }
    return HttpClient_RunRequest(handle, request, HTTP_METHOD_POST);
}

// Only HTTP_CMD_REQUEST leaves the idle state. Every call sleeps idleSleepMs, so each pass through
// idle costs that delay, including the first of a run and each authentication retry.
int32_t HttpClient_StateIdle(HttpClientHandle* h)
{
    if (h->command == HTTP_CMD_REQUEST) {
        h->state = HTTP_STATE_CONNECT;
        h->phase = HTTP_PHASE_CONNECT;
    }
    SysUtility_Sleep(h->idleSleepMs);
    return 0;
}

int32_t HttpClient_StateFinish(HttpClientHandle* h)
{
    // ResetHandle sets the command to HTTP_CMD_NONE, which ends the loop in HttpClient_RunRequest.
    h->command = HTTP_CMD_STOP;
    return HttpClient_ResetHandle(h);
}

int32_t HttpClient_ResetHandle(HttpClientHandle* h)
{
    // Only accepted between runs or at the end of one. This is why callers set the state to idle
    // or finish before calling.
    if (h->state != HTTP_STATE_IDLE && h->state != HTTP_STATE_FINISH) {
        return HTTP_E_RESET_STATE;
    }
    /* A socket handed to a tunnel channel has already left h->socket. */
    HttpClient_CloseSocket(&h->socket);

    // statusIndex and received outlive the wipe because EndRun reads them after the loop. The send
    // buffer pointer outlives it so the buffer is reused or freed later, not lost.
    uint32_t statusIndex = h->statusIndex;
    uint32_t received = h->received;
    uint8_t* sendBuffer = h->sendBuffer;
    size_t sendCapacity = h->sendCapacity;
    // Credentials and the proxy choice are kept only when either side's host has a nonzero scheme;
    // otherwise they are wiped with the rest.
    int keepAuth = h->server.host.scheme != 0 || h->proxy.host.scheme != 0;
    HttpSide server = h->server;
    HttpSide proxy = h->proxy;
    uint32_t useProxy = h->useProxy;

    /* The tunnel fields and the tunnel copy live at the end of the handle. */
    size_t tunnelStart = offsetof(HttpClientHandle, tunnel);
    Wipe(h, tunnelStart);

    h->statusIndex = statusIndex;
    h->received = received;
    h->sendBuffer = sendBuffer;
    h->sendCapacity = sendCapacity;
    if (keepAuth) {
        h->server = server;
        h->proxy = proxy;
        h->useProxy = useProxy;
    }
    // The local copies hold passwords too.
    Wipe(&server, sizeof(server));
    Wipe(&proxy, sizeof(proxy));
    // The wipe left 0 in socket, which is a valid descriptor, so -1 is put back.
    h->socket = -1;
    h->state = HTTP_STATE_IDLE;
    h->command = HTTP_CMD_NONE;
    return HTTP_OK;
}

/* A new connection for an authentication retry: the descriptors, the learned
 * scheme and challenge and the budget stay. */
static void PrepareRetry(HttpClientHandle* h)
{
    // Unlike ResetHandle, this keeps server, proxy, the budget and the send buffer. It sets the
    // command to request and the state to idle, so the next loop turn goes through StateIdle into
    // connect again.
    HttpClient_CloseSocket(&h->socket);
    h->statusIndex = HTTP_INDEX_NONE;
    h->received = 0;
    h->phase = 0;
    h->requestHeader[0] = '\0';
    h->requestSent = 0;
    memset(h->recvHeader, 0, sizeof(h->recvHeader));
    h->parseOffset = 0;
    h->held = 0;
    h->hasContentLength = 0;
    h->contentDue = 0;
    h->chunked = 0;
    h->chunkDue = 0;
    h->chunkPending = 0;
    h->chunkStep = 0;
    h->expectStatus = 1;
    h->sendLength = 0;
    h->sendSent = 0;
    h->postInFlight = 0;
    h->sendFilled = 0;
    h->sendDone = 0;
    // Body sending restarts from its first piece.
    h->filePiece = HTTP_PIECE_HEAD;
    h->command = HTTP_CMD_REQUEST;
    h->state = HTTP_STATE_IDLE;
}

typedef int32_t (*HttpStateFunction)(HttpClientHandle*);

// HttpClient_RunRequest calls kStates[h->state], so each function must sit at the index of its
// state.
static const HttpStateFunction kStates[] = {
    HttpClient_StateIdle,      HttpClient_StateConnect,     HttpClient_StateBuildRequest,
    HttpClient_StateAuthorize, HttpClient_StateSendHeader,  HttpClient_StateReceiveHeader,
    HttpClient_StateSendBody,  HttpClient_StateReceiveBody, HttpClient_StateFinish,
};

// Either a user or a password is enough to answer a challenge.
static int HasCredentials(const HttpHostInfo* host)
{
    return host->user[0] != '\0' || host->password[0] != '\0';
}

static int HasLineBreak(const char* text)
{
    return strpbrk(text, "\r\n") != NULL;
}

/* CR or LF in any text that goes into a header line would inject lines. */
static int RequestTextsSafe(const HttpRequest* r)
{
    return !HasLineBreak(r->path) && !HasLineBreak(r->server.hostName) && !HasLineBreak(r->server.user) &&
           !HasLineBreak(r->proxy.hostName) && !HasLineBreak(r->proxy.user) && !HasLineBreak(r->referer) &&
           !HasLineBreak(r->userAgent) && !HasLineBreak(r->contentType);
}

// Without a part header, a trailer and a file, the body stays in memory and useBodyFile is not
// set. Example: a 1000-byte file with a 40-byte prefix, a 100-byte part header and a 30-byte
// trailer needs bodyLength 1170. On success the file is left at its start.
static int32_t CheckBodyFile(HttpClientHandle* h, const HttpRequest* r)
{
    const HttpBodyFile* f = &r->bodyFile;
    if (f->partHeader[0] == '\0' || f->trailer[0] == '\0' || !f->file) {
        return HTTP_OK;
    }
    /* The file must be exactly what Content-Length promises, or the stream
     * is corrupted (too long) or the server waits (too short). */
    if (fseek(f->file, 0, SEEK_END) != 0) {
        return HTTP_E_BAD_ARGUMENT;
    }
    long fileSize = ftell(f->file);
    if (fileSize < 0 || fseek(f->file, 0, SEEK_SET) != 0) {
        return HTTP_E_BAD_ARGUMENT;
    }
    uint64_t total = (uint64_t)fileSize + strnlen(f->prefix, sizeof(f->prefix)) +
                     strnlen(f->partHeader, sizeof(f->partHeader)) + strnlen(f->trailer, sizeof(f->trailer));
    if (total != r->bodyLength) {
        return HTTP_E_BAD_ARGUMENT;
    }
    h->bodyFile = *f;
    // The copy gets its own terminators, whatever the caller's arrays held.
    h->bodyFile.partHeader[sizeof(f->partHeader) - 1] = '\0';
    h->bodyFile.trailer[sizeof(f->trailer) - 1] = '\0';
    h->bodyFile.prefix[sizeof(f->prefix) - 1] = '\0';
    h->useBodyFile = 1;
    return HTTP_OK;
}

static void CopyText(char* to, const char* from, size_t size)
{
    SysUtility_Strncpy(to, from, size);
}

static void CopyHost(HttpSide* side, const HttpHostInfo* from)
{
    side->host = *from;
    side->host.hostName[sizeof(side->host.hostName) - 1] = '\0';
    side->host.user[sizeof(side->host.user) - 1] = '\0';
    side->host.password[sizeof(side->host.password) - 1] = '\0';
}

/* Start-of-run checks; a failure leaves the handle idle. */
static int32_t StartRun(HttpClientHandle* h, HttpRequest* r, uint32_t method)
{
    // The command is set first. On any failure, HttpClient_RunRequest resets the handle, which
    // clears it again.
    h->command = HTTP_CMD_REQUEST;
    if (r->timeoutUs == 0) {
        return HTTP_E_NO_TIMEOUT;
    }
    // One budget covers the whole run, retries included.
    h->budgetUs = r->timeoutUs;
    h->phaseTick = SysUtility_GetTickMs(NULL);
    if (!h->tunnel) {
        if (!r->responseBuffer) {
            return HTTP_E_NO_BUFFER;
        }
        if (r->responseSize == 0) {
            return HTTP_E_NO_BUFFER_SIZE;
        }
        memset(r->responseBuffer, 0, r->responseSize);
        h->response = r->responseBuffer;
        h->responseSize = r->responseSize;
    } else {
        /* A channel request neither tests nor clears the caller's buffer
         * (the POST channel runs on the record the GET channel ran on), but
         * a channel answered with another status still reads its body
         * somewhere. */
        memset(h->tunnelResponse, 0, sizeof(h->tunnelResponse));
        h->response = h->tunnelResponse;
        h->responseSize = sizeof(h->tunnelResponse);
    }
    h->received = 0;

    // The proxy checks apply only when the proxy is turned on, but the proxy record is copied
    // either way.
    if (r->useProxy == HTTP_FLAG_ON) {
        if (r->proxy.port == 0) {
            return HTTP_E_PROXY_PORT;
        }
        int noName = r->proxy.hostName[0] == '\0';
        if (noName && (r->proxy.address == 0 || r->proxy.address == HTTP_ADDRESS_NONE)) {
            return HTTP_E_PROXY_ADDRESS;
        }
        // With a name present, the unusable address becomes 0 in the caller's record as well as in
        // the copy.
        if (r->proxy.address == HTTP_ADDRESS_NONE) {
            r->proxy.address = 0;
        }
    }
    h->useProxy = r->useProxy;
    CopyHost(&h->proxy, &r->proxy);

    if (r->server.port == 0) {
        return HTTP_E_SERVER_PORT;
    }
    /* 0xFFFFFFFF is what a failed dotted-quad parse gives; with no name it
     * would become 0.0.0.0, which is the local host here. */
    int noName = r->server.hostName[0] == '\0';
    if (noName && (r->server.address == 0 || r->server.address == HTTP_ADDRESS_NONE)) {
        return HTTP_E_SERVER_ADDRESS;
    }
    if (r->server.address == HTTP_ADDRESS_NONE) {
        r->server.address = 0;
    }
    CopyHost(&h->server, &r->server);

    if (r->path[0] == '\0') {
        return HTTP_E_NO_PATH;
    }
    if (!RequestTextsSafe(r)) {
        return HTTP_E_BAD_ARGUMENT;
    }
    CopyText(h->path, r->path, sizeof(h->path));

    // A raw header replaces the referer, user agent and content type, which are then not copied.
    if (r->rawHeader[0] != '\0') {
        CopyText(h->rawHeader, r->rawHeader, sizeof(h->rawHeader));
    } else {
        CopyText(h->referer, r->referer, sizeof(h->referer));
        CopyText(h->userAgent, r->userAgent, sizeof(h->userAgent));
        CopyText(h->contentType, r->contentType, sizeof(h->contentType));
    }
    h->keepAlive = r->keepAlive;
    // Both sides' nonceCount restart at 1 for each run.
    h->server.nonceCount = 1;
    h->proxy.nonceCount = 1;

    if (method == HTTP_METHOD_POST) {
        int32_t rc = CheckBodyFile(h, r);
        if (rc != HTTP_OK) {
            return rc;
        }
        if (!r->body && !h->useBodyFile) {
            return HTTP_E_NO_BODY;
        }
        if (r->bodyLength == 0) {
            return HTTP_E_NO_BODY_LENGTH;
        }
        h->body = (const uint8_t*)r->body;
        h->bodyLength = r->bodyLength;
        /* Room for the whole header plus the largest piece that can follow
         * it: the memory body, or one file piece (at most the body length,
         * or prefix and part header). */
        size_t piece = h->useBodyFile ? (r->bodyLength > HTTP_HEADER_SIZE ? r->bodyLength : HTTP_HEADER_SIZE)
                                      : r->bodyLength;
        // Example: a 5000-byte file body needs HTTP_HEADER_SIZE + 5000, a 100-byte file body needs
        // HTTP_HEADER_SIZE twice, and a 100-byte memory body needs HTTP_HEADER_SIZE + 100. An
        // existing buffer is kept if it is large enough and replaced otherwise.
        size_t need = (size_t)HTTP_HEADER_SIZE + piece;
        if (h->sendBuffer && h->sendCapacity < need) {
            FreeSendBuffer(h);
        }
        if (!h->sendBuffer) {
            h->sendBuffer = (uint8_t*)SupportHeap_Calloc(1, need);
            if (!h->sendBuffer) {
                return HTTP_E_NO_MEMORY;
            }
            h->sendCapacity = need;
        }
    }
    h->method = method;
    // The caller's response header starts empty for each run.
    r->responseHeader[0] = '\0';
    h->responseHeaderOut = r->responseHeader;
    h->statusIndex = HTTP_INDEX_NONE;
    h->expectStatus = 1;
    return HTTP_OK;
}

static void EndRun(HttpClientHandle* h, HttpRequest* r, int callerBuffer, int32_t* result)
{
    // With the caller's buffer, responseSize becomes the count of bytes received instead of the
    // buffer size.
    if (callerBuffer) {
        r->responseSize = h->received;
    }
    // The send buffer lives for one run. Authentication retries within that run keep it.
    FreeSendBuffer(h);
    /* After a 100 the final status never came: the real failure stands. */
    if (h->statusIndex != HTTP_INDEX_NONE && h->statusIndex != HTTP_INDEX_OK &&
        h->statusIndex != HTTP_INDEX_CONTINUE) {
        *result = HTTP_STATUS_RESULT(h->statusIndex);
    }
    h->statusIndex = HTTP_INDEX_NONE;
}

int32_t HttpClient_RunRequest(HttpClientHandle* h, HttpRequest* r, uint32_t method)
{
    if (!h) {
        return HTTP_E_BAD_HANDLE;
    }
    if (!r) {
        return HTTP_E_NULL_REQUEST;
    }
    if (h->state != HTTP_STATE_IDLE) {
        return HTTP_E_BUSY;
    }
    if (method != HTTP_METHOD_GET && method != HTTP_METHOD_POST) {
        return HTTP_E_BAD_ARGUMENT;
    }
    int32_t result = StartRun(h, r, method);
    if (result != HTTP_OK) {
        // The state goes to idle so ResetHandle accepts it. The send buffer is freed separately,
        // since the reset keeps it.
        h->state = HTTP_STATE_IDLE;
        h->response = NULL;
        h->responseHeaderOut = NULL;
        HttpClient_ResetHandle(h);
        FreeSendBuffer(h);
        h->statusIndex = HTTP_INDEX_NONE;
        return result;
    }

    // Tells EndRun whether the caller's buffer or the tunnel buffer was filled.
    int callerBuffer = h->response == r->responseBuffer;
    int serverRetries = 0;
    int proxyRetries = 0;
    result = HTTP_OK;
    // Each turn runs the current state, and a 0 result loops again with whatever state it set. The
    // loop ends only when a reset has set the command to none.
    while (h->command != HTTP_CMD_NONE) {
        int32_t rc = kStates[h->state](h);
        if (rc == HTTP_OK) {
            continue;
        }
        int terminal =
            rc < 0 || rc == HTTP_I_CLOSED || rc == HTTP_I_LAST_CHUNK || rc == HTTP_I_LENGTH_REACHED;
        if (!terminal) {
            continue; /* nothing ready, would block: the state runs again */
        }
        result = rc;
        // The scheme learned from the challenge is copied back to the caller's request. A retry
        // needs credentials, an unrefused challenge and fewer than three earlier retries for that
        // side; otherwise the handle is reset and the unauthorized code stays the result.
        if (rc == HTTP_E_UNAUTHORIZED || rc == HTTP_E_PROXY_UNAUTHORIZED) {
            int proxy = rc == HTTP_E_PROXY_UNAUTHORIZED;
            HttpSide* side = proxy ? &h->proxy : &h->server;
            int* retries = proxy ? &proxyRetries : &serverRetries;
            h->state = HTTP_STATE_IDLE;
            (proxy ? r->proxy : r->server).scheme = side->host.scheme;
            /* A challenge that would inject header lines gets no answer. */
            if (!h->challengeRefused && HasCredentials(&side->host) && *retries < HTTP_MAX_RETRIES) {
                ++*retries;
                PrepareRetry(h);
                continue;
            }
            HttpClient_ResetHandle(h);
            break;
        }
        if (rc < 0) {
            h->state = HTTP_STATE_FINISH;
            HttpClient_ResetHandle(h);
            break;
        }
        // A positive terminal code ends through the finish path. The reset sets the command to
        // none, so the loop condition stops the loop without a break.
        h->state = HTTP_STATE_FINISH;
        HttpClient_ResetHandle(h);
    }
    EndRun(h, r, callerBuffer, &result);
    h->response = NULL;
    h->responseHeaderOut = NULL;
    return result;
}

/* Each run of status codes numbered from its first index on; 307 and 510
 * share the index of the code before them. */
typedef struct HttpStatusRun {
    int32_t first;
    int32_t last;
    uint32_t index;
} HttpStatusRun;

// The first matching run wins. Example: 404 lies in 400..417 and gives 17 + 4 = 21; 503 gives 35 +
// 3 = 38.
static const HttpStatusRun kStatusRuns[] = {
    {100, 101, HTTP_INDEX_CONTINUE},
    {200, 206, HTTP_INDEX_OK},
    {300, 306, 10},
    {307, 307, 16},
    {400, 417, 17},
    {500, 506, 35},
    {510, 510, HTTP_INDEX_LAST},
};

// Codes outside every run, such as 207 or 418, give HTTP_INDEX_NONE.
uint32_t HttpClient_StatusIndex(int32_t status)
{
    for (const HttpStatusRun& run : kStatusRuns) {
        if (status >= run.first && status <= run.last) {
            return run.index + (uint32_t)(status - run.first);
        }
    }
    return HTTP_INDEX_NONE;
}
