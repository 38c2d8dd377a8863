/* Inside the HTTP client: the handle and the functions its files share.
 * Not for callers; tests include it to reach the seams. Its functions keep
 * the HttpClient_ prefix of the public ones; file-local helpers are
 * unprefixed. */
#pragma once

#include "HttpClient.h"

#include <stdarg.h>

/* States of the run loop. */
enum {
    HTTP_STATE_IDLE = 0,
    HTTP_STATE_CONNECT = 1,
    HTTP_STATE_BUILD = 2,
    HTTP_STATE_AUTHORIZE = 3,
    HTTP_STATE_SEND_HEADER = 4,
    HTTP_STATE_RECV_HEADER = 5,
    HTTP_STATE_SEND_BODY = 6,
    HTTP_STATE_RECV_BODY = 7,
    HTTP_STATE_FINISH = 8,
};

/* Command word. */
enum { HTTP_CMD_NONE = 0, HTTP_CMD_REQUEST = 1, HTTP_CMD_STOP = 2 };

/* Phase word: set on entering a phase, cleared by its first pass. */
enum {
    HTTP_PHASE_CONNECT = 1,
    HTTP_PHASE_SEND_HEADER = 2,
    HTTP_PHASE_SEND_BODY = 3,
    HTTP_PHASE_RECV_HEADER = 4,
    HTTP_PHASE_RECV_BODY = 5,
};

/* Status indexes (HttpClient_StatusIndex) the client acts on. */
enum {
    HTTP_INDEX_NONE = 0,          /* no status line yet, or a status without one */
    HTTP_INDEX_CONTINUE = 1,      /* 100: the final header follows */
    HTTP_INDEX_OK = 3,            /* 200 */
    HTTP_INDEX_UNAUTHORIZED = 18, /* 401 */
    HTTP_INDEX_PROXY_AUTH = 24,   /* 407 */
    HTTP_INDEX_LAST = 41,         /* 506 and 510 */
};

/* The use-proxy and keep-alive words of a request: only 1 switches them on. */
#define HTTP_FLAG_ON 1u

/* Which side an authorization line is for. */
enum { HTTP_SIDE_SERVER = 0, HTTP_SIDE_PROXY = 1 };

/* The next piece of a body read from a file. */
enum { HTTP_PIECE_HEAD = 0, HTTP_PIECE_FILE = 1, HTTP_PIECE_TRAILER = 2, HTTP_PIECE_DONE = 3 };

#define HTTP_HEADER_MAX (HTTP_HEADER_SIZE - 1)
#define HTTP_QOP_SIZE 17
#define HTTP_REALM_SIZE 65
#define HTTP_NONCE_SIZE 130
#define HTTP_OPAQUE_SIZE 130
#define HTTP_BODY_STEP 14600u
#define HTTP_TUNNEL_RESPONSE_SIZE 4096u

/* One side (server or proxy): its descriptor and the Digest challenge learned. */
typedef struct HttpSide {
    HttpHostInfo host;
    char qop[HTTP_QOP_SIZE];
    char realm[HTTP_REALM_SIZE];
    char nonce[HTTP_NONCE_SIZE];
    uint32_t nonceCount;
    char opaque[HTTP_OPAQUE_SIZE];
} HttpSide;

/* Chunk reader: where the next chunk-size line stands. */
enum { HTTP_CHUNK_SIZE_LINE = 0, HTTP_CHUNK_DATA_END = 1, HTTP_CHUNK_TRAILER = 2 };

struct HttpClientHandle {
    HttpSide server;
    HttpSide proxy;

    uint32_t useProxy;
    char path[HTTP_PATH_SIZE];
    uint32_t method;

    int socket; /* -1 when none */
    uint32_t statusIndex;

    char rawHeader[HTTP_HEADER_SIZE];
    char referer[HTTP_REFERER_SIZE];
    char userAgent[HTTP_USER_AGENT_SIZE];
    char contentType[HTTP_CONTENT_TYPE_SIZE];
    uint32_t keepAlive;
    const uint8_t* body;

    uint32_t budgetUs;
    uint32_t state;
    uint32_t command;
    uint32_t phase;
    uint32_t phaseTick; /* ms; the budget is charged from here */

    char* response;
    uint32_t responseSize;
    uint32_t received;

    char requestHeader[HTTP_HEADER_SIZE];
    uint32_t requestSent;

    char recvHeader[HTTP_HEADER_SIZE];
    uint32_t parseOffset;
    uint32_t held;
    uint32_t hasContentLength;
    uint64_t contentDue;
    uint32_t chunked;
    uint64_t chunkDue;
    uint32_t chunkPending; /* a chunk-size line must be read before more body */
    uint32_t chunkStep;    /* HTTP_CHUNK_* */
    uint32_t expectStatus; /* the next header line is a status line */

    uint8_t* sendBuffer;
    size_t sendCapacity;
    size_t sendLength;
    size_t sendSent;
    uint32_t bodyLength;
    uint32_t postInFlight;
    uint32_t sendFilled; /* the header (and memory body) are in the send buffer */
    uint32_t sendDone;   /* every byte of the request has gone out */

    char* responseHeaderOut;
    uint32_t challengeRefused; /* a challenge held a character that would inject */

    HttpBodyFile bodyFile;
    uint32_t useBodyFile;
    uint32_t filePiece; /* HTTP_PIECE_* */

    uint32_t tunnel;
    int tunnelGet;  /* -1 when none */
    int tunnelPost; /* -1 when none */
    char cookie[HTTP_COOKIE_SIZE];
    uint32_t haveTunnelCopy;
    HttpRequest tunnelCopy;
    uint32_t tunnelAcceptUs;  /* accept-line wait */
    uint32_t tunnelChannelUs; /* time-out of the channel=1 message */
    uint32_t idleSleepMs;     /* before each attempt */
    char tunnelResponse[HTTP_TUNNEL_RESPONSE_SIZE];
};

/* Bounded append into a NUL-terminated text of capacity size (NUL included).
 * Appends nothing and returns -1 when the whole text does not fit. */
int HttpClient_Append(char* text, size_t size, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

/* Time budget. */
int HttpClient_CheckBudget(HttpClientHandle* h); /* 0 ok, -1 spent */
int HttpClient_RemainingMs(HttpClientHandle* h);

/* Sockets. */
int32_t HttpClient_Send(HttpClientHandle* h, const void* data, size_t* length);
int32_t HttpClient_Recv(HttpClientHandle* h, void* buffer, size_t* length);
void HttpClient_CloseSocket(int* socket);
/* One poll; 1 ready, 0 nothing (EINTR included), -1 failed. */
int HttpClient_Poll(int fd, short events, int timeoutMs, short* revents);
int32_t HttpClient_ResolveHosts(HttpClientHandle* h, uint32_t seconds);

/* States. */
int32_t HttpClient_StateIdle(HttpClientHandle* h);
int32_t HttpClient_StateConnect(HttpClientHandle* h);
int32_t HttpClient_StateBuildRequest(HttpClientHandle* h);
int32_t HttpClient_StateAuthorize(HttpClientHandle* h);
int32_t HttpClient_StateSendHeader(HttpClientHandle* h);
int32_t HttpClient_StateReceiveHeader(HttpClientHandle* h);
int32_t HttpClient_StateSendBody(HttpClientHandle* h);
int32_t HttpClient_StateReceiveBody(HttpClientHandle* h);
int32_t HttpClient_StateFinish(HttpClientHandle* h);

int32_t HttpClient_ResetHandle(HttpClientHandle* h);

/* Request side. */
/* The Authorization line of one side (HTTP_SIDE_*), when it has credentials. */
int32_t HttpClient_AddAuthorization(HttpClientHandle* h, int proxy);
void HttpClient_HeaderSent(HttpClientHandle* h);
int32_t HttpClient_FillFileBody(HttpClientHandle* h);
/* RFC 2617 response digest into out[33]; qop null or empty for the short form. */
void HttpClient_DigestResponse(char* out, const char* user, const char* realm, const char* password,
                               const char* nonce, const char* nc, const char* cnonce, const char* qop,
                               const char* method, const char* uri);
/* Fills out with size-1 hex digits from the system's random source. */
int HttpClient_RandomHex(char* out, size_t size);
/* Reads a Digest challenge (the text after "Digest ") into a side; -1, with
 * the side's challenge emptied, when a value holds a CR, an LF or a quote. */
int HttpClient_ParseChallenge(HttpSide* side, const char* text, size_t length);

/* Response side. */
int32_t HttpClient_ReadHeaderLines(HttpClientHandle* h, size_t received);
int32_t HttpClient_ParseHeaderLine(HttpClientHandle* h, const char* line, size_t length);
void HttpClient_ParseStatusCode(HttpClientHandle* h, const char* text, size_t length);
int32_t HttpClient_CheckStatus(HttpClientHandle* h);
int32_t HttpClient_ReceiveBody(HttpClientHandle* h);
int32_t HttpClient_AccountBody(HttpClientHandle* h, size_t piece);
int32_t HttpClient_ReadChunkHeader(HttpClientHandle* h);
uint64_t HttpClient_ParseHex(const char* text, size_t length);
void HttpClient_ShiftBuffer(char* buffer, size_t start, size_t size);
void HttpClient_GetReceiveBuffer(HttpClientHandle* h, char** where, size_t* room);

/* Tunnel: the accept-line wait and the channel message time-out (defaults
 * 15 s and 5 s), for tests. */
void HttpClient_SetTunnelWaits(HttpClientHandle* h, uint32_t acceptUs, uint32_t channelUs);
/* The pause before each attempt (default 100 ms), for tests that run many. */
void HttpClient_SetIdleSleep(HttpClientHandle* h, uint32_t milliseconds);
