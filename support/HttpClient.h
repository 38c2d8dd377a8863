/* HTTP/1.x client: one request at a time on one non-blocking TCP socket,
 * directly or through a proxy, with Basic and Digest (MD5) authentication and
 * a tunnel mode. Synchronous in the calling thread; one time-out covers the
 * whole request, authentication retries included. There is no TLS. */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Interface version callers pass to HttpClient_Create. */
#define HTTP_CLIENT_VERSION 0x1000501u

/* Field widths, terminating NUL included. */
#define HTTP_HOST_NAME_SIZE 36
#define HTTP_USER_SIZE 65
#define HTTP_PASSWORD_SIZE 65
#define HTTP_PATH_SIZE 1025
#define HTTP_HEADER_SIZE 1281 /* request header, raw header, response header */
#define HTTP_REFERER_SIZE 129
#define HTTP_USER_AGENT_SIZE 33
#define HTTP_CONTENT_TYPE_SIZE 257
#define HTTP_COOKIE_SIZE 33
#define HTTP_PART_HEADER_SIZE 256
#define HTTP_TRAILER_SIZE 64
#define HTTP_PREFIX_SIZE 1024

/* Methods of HttpClient_RunRequest. */
#define HTTP_METHOD_GET 1u
#define HTTP_METHOD_POST 2u

/* Authentication schemes of HttpHostInfo. */
#define HTTP_AUTH_NONE 0u
#define HTTP_AUTH_BASIC 1u
#define HTTP_AUTH_DIGEST 2u

/* Results. Failures are negative; the 0x7001xxxx codes are informational and
 * count as success (callers take any result >= 0 as success). */
#define HTTP_OK 0
/* The general bad-argument code: a line break in a text that goes into a
 * header line, a quote in a Digest field, or a body file whose size differs
 * from the declared body length. */
#define HTTP_E_BAD_ARGUMENT ((int32_t)0x80000003)
#define HTTP_E_BAD_HANDLE ((int32_t)0x80010001)
#define HTTP_E_BAD_VERSION ((int32_t)0x80010002)
#define HTTP_E_NO_MEMORY ((int32_t)0x80010003)
#define HTTP_E_BUSY_DESTROY ((int32_t)0x80010004)
#define HTTP_E_NULL_REQUEST ((int32_t)0x80010007)
#define HTTP_E_BUSY ((int32_t)0x80010008)
#define HTTP_E_NO_TIMEOUT ((int32_t)0x8001000c)
#define HTTP_E_NO_BUFFER ((int32_t)0x8001000d)
#define HTTP_E_NO_BUFFER_SIZE ((int32_t)0x8001000e)
#define HTTP_E_HEADER_TOO_LONG ((int32_t)0x8001000f)
#define HTTP_E_PROXY_PORT ((int32_t)0x80010010)
#define HTTP_E_PROXY_ADDRESS ((int32_t)0x80010011)
#define HTTP_E_SERVER_PORT ((int32_t)0x80010012)
#define HTTP_E_SERVER_ADDRESS ((int32_t)0x80010013)
#define HTTP_E_NO_PATH ((int32_t)0x80010014)
#define HTTP_E_NO_BODY ((int32_t)0x80010015)
#define HTTP_E_NO_SOCKET ((int32_t)0x80010016)
#define HTTP_E_NONBLOCKING ((int32_t)0x80010017)
#define HTTP_E_WAIT ((int32_t)0x80010018)
#define HTTP_E_SEND ((int32_t)0x80010019)
#define HTTP_E_RECV ((int32_t)0x8001001a)
#define HTTP_E_CONNECT_TIMEOUT ((int32_t)0x8001001b)
#define HTTP_E_RECV_ARGS ((int32_t)0x8001001c)
#define HTTP_E_RECV_TIMEOUT ((int32_t)0x8001001d)
#define HTTP_E_SEND_ARGS ((int32_t)0x8001001e)
#define HTTP_E_SEND_TIMEOUT ((int32_t)0x8001001f)
#define HTTP_E_RESOLVE ((int32_t)0x80010020)
#define HTTP_E_SOCKET ((int32_t)0x80010021)
#define HTTP_E_STATE_NO_SOCKET ((int32_t)0x80010022)
#define HTTP_E_RESET_STATE ((int32_t)0x80010023)
#define HTTP_E_CHUNK ((int32_t)0x80010024)
/* The connection closed before the response was complete: before the status
 * line, inside the header, before Content-Length or before the last chunk. */
#define HTTP_E_CLOSED_EARLY ((int32_t)0x80010025)
#define HTTP_E_BUFFER_FULL ((int32_t)0x80010026)
/* The response header did not fit its 1,280-byte buffer. */
#define HTTP_E_RESPONSE_HEADER_TOO_LONG ((int32_t)0x80010027)
#define HTTP_E_NO_BODY_LENGTH ((int32_t)0x80010028)
/* The connection was refused or failed (seen through SO_ERROR). */
#define HTTP_E_CONNECT ((int32_t)0x80010029)
#define HTTP_E_TUNNEL_NO_DATA ((int32_t)0x80010032)
#define HTTP_E_TUNNEL_NOT_READY ((int32_t)0x80010033)
#define HTTP_E_TUNNEL_CLOSED ((int32_t)0x80010034)
#define HTTP_E_TUNNEL_REFUSED ((int32_t)0x80010035)
#define HTTP_E_STATUS ((int32_t)0x80010100) /* plus the status index */
#define HTTP_E_UNAUTHORIZED ((int32_t)0x80010112)
#define HTTP_E_PROXY_UNAUTHORIZED ((int32_t)0x80010118)

#define HTTP_I_NOT_READY ((int32_t)0x70010001)
#define HTTP_I_NOT_IN_SET ((int32_t)0x70010002)
#define HTTP_I_WOULD_BLOCK ((int32_t)0x70010003)
#define HTTP_I_CLOSED ((int32_t)0x70010004)
#define HTTP_I_LAST_CHUNK ((int32_t)0x70010006)
#define HTTP_I_LENGTH_REACHED ((int32_t)0x70010007)
#define HTTP_I_TUNNEL_NO_ACCEPT ((int32_t)0x7001000a)
#define HTTP_I_TUNNEL_SILENT ((int32_t)0x7001000b)
#define HTTP_I_TUNNEL_ACCEPTED ((int32_t)0x7001000c)
#define HTTP_I_TUNNEL_FALLBACK ((int32_t)0x7001000d)

/* The result a response status gives: 0x80010100 plus its index. */
#define HTTP_STATUS_RESULT(index) ((int32_t)(0x80010100u + (uint32_t)(index)))

/* Server or proxy. No pointers, so the layout is pinned below. */
typedef struct HttpHostInfo {
    char hostName[HTTP_HOST_NAME_SIZE]; /* Host header; resolved when address is 0 */
    uint32_t address;                   /* IPv4, network order; 0: resolve the name */
    uint16_t port;
    uint32_t scheme; /* HTTP_AUTH_*; written back when a 401 or 407 arrives */
    char user[HTTP_USER_SIZE];
    char password[HTTP_PASSWORD_SIZE];
} HttpHostInfo;

#ifdef __cplusplus
static_assert(sizeof(HttpHostInfo) == 180, "HttpHostInfo layout");
static_assert(offsetof(HttpHostInfo, address) == 36, "HttpHostInfo layout");
static_assert(offsetof(HttpHostInfo, port) == 40, "HttpHostInfo layout");
static_assert(offsetof(HttpHostInfo, scheme) == 44, "HttpHostInfo layout");
static_assert(offsetof(HttpHostInfo, user) == 48, "HttpHostInfo layout");
static_assert(offsetof(HttpHostInfo, password) == 113, "HttpHostInfo layout");
#endif

/* A body read from an open file in pieces: prefix, part header, the file,
 * trailer. Used when part header, trailer and file are all set; the request's
 * body length is then the total of the four. */
typedef struct HttpBodyFile {
    char partHeader[HTTP_PART_HEADER_SIZE];
    char trailer[HTTP_TRAILER_SIZE];
    FILE* file;
    char prefix[HTTP_PREFIX_SIZE];
} HttpBodyFile;

/* The request record: the caller zeroes it, fills what it needs, and keeps
 * ownership of it and of everything it points to. */
typedef struct HttpRequest {
    HttpHostInfo server;
    HttpHostInfo proxy;
    uint32_t useProxy;
    char path[HTTP_PATH_SIZE];
    int32_t getSocket;  /* output of the tunnel operations; -1 when none */
    int32_t postSocket; /* output of the tunnel operations; -1 when none */
    char rawHeader[HTTP_HEADER_SIZE];
    char referer[HTTP_REFERER_SIZE];
    char userAgent[HTTP_USER_AGENT_SIZE];
    char contentType[HTTP_CONTENT_TYPE_SIZE];
    uint32_t keepAlive;
    const void* body;
    uint32_t bodyLength;
    uint32_t timeoutUs; /* the whole request, retries included */
    char* responseBuffer;
    uint32_t responseSize;                 /* in: capacity; out: body bytes */
    char responseHeader[HTTP_HEADER_SIZE]; /* output */
    char tunnelCookie[HTTP_COOKIE_SIZE];   /* output */
    HttpBodyFile bodyFile;
} HttpRequest;

/* Kinds of HttpTunnelData. */
#define HTTP_TUNNEL_WRITE 1u /* write on the open POST channel */

typedef struct HttpTunnelData {
    uint32_t kind;
    uint32_t timeoutUs; /* kind 1: 0 means no limit */
    const void* data;
    uint32_t length;
    int32_t socket;       /* kind 1: the POST channel socket */
    uint32_t channelType; /* other kinds: 0 rtsp, 1 hlvn */
} HttpTunnelData;

typedef struct HttpClientHandle HttpClientHandle;

int32_t HttpClient_Create(HttpClientHandle** out, uint32_t version);
int32_t HttpClient_Destroy(HttpClientHandle** handle);
int32_t HttpClient_Post(HttpClientHandle* handle, HttpRequest* request);
int32_t HttpClient_RunRequest(HttpClientHandle* handle, HttpRequest* request, uint32_t method);

int32_t HttpClient_TunnelOpen(HttpClientHandle* handle, HttpRequest* request);
int32_t HttpClient_TunnelSend(HttpClientHandle* handle, void* unused, const HttpTunnelData* data);

/* Index of a response status (100 -> 1, 200 -> 3, 404 -> 21 ...); 0 when
 * the status has none. */
uint32_t HttpClient_StatusIndex(int32_t status);

#ifdef __cplusplus
}
#endif
