/* HTTP client: tunnel mode. A GET channel and a POST channel tied together
 * by a session cookie; the server answers the GET channel with an accept
 * line and the client writes on the POST channel. */
#include "Codec.h"
#include "HttpClient_Private.h"
#include "SupportHeap.h"
#include "SysUtility.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/socket.h>

#define HTTP_ACCEPT_LINE_SIZE 20
#define HTTP_COOKIE_LENGTH 22
#define HTTP_CHANNEL_BODY_SIZE 16
#define HTTP_HOST_LINE_SIZE 64
#define HTTP_RETRY_SLEEP_MS 100

/* Channel types and the kind of a separate tunnel POST in HttpTunnelData. */
#define HTTP_CHANNEL_RTSP 0u
#define HTTP_CHANNEL_HLVN 1u
#define HTTP_TUNNEL_POST 0u

static const char kAcceptYes[] = "http tunnel accept=1";
static const char kAcceptNo[] = "http tunnel accept=0";
static const char kChannelMessage[] = "channel=1";

/* Random, so nobody can guess it and write into the tunnel; the format (22
 * base64 characters) is what servers expect. */
static int32_t MakeCookie(char* out)
{
    uint8_t bytes[CODEC_MD5_DIGEST_SIZE];
    char text[32];
    if (getrandom(bytes, sizeof(bytes), 0) != (ssize_t)sizeof(bytes)) {
        return HTTP_E_NO_MEMORY;
    }
    int32_t n = Codec_Base64EncodeBuffer(bytes, sizeof(bytes), text, sizeof(text));
    if (n < HTTP_COOKIE_LENGTH) {
        return HTTP_E_NO_MEMORY;
    }
    memcpy(out, text, HTTP_COOKIE_LENGTH);
    out[HTTP_COOKIE_LENGTH] = '\0';
    return HTTP_OK;
}

static void CloseChannels(HttpClientHandle* h, HttpRequest* r)
{
    HttpClient_CloseSocket(&h->tunnelGet);
    HttpClient_CloseSocket(&h->tunnelPost);
    if (r) {
        r->getSocket = -1;
        r->postSocket = -1;
    }
}

/* Takes the run's wall time off the caller's time-out, never below 0. */
static void ChargeTimeout(HttpRequest* r, uint32_t startTick)
{
    uint64_t elapsedUs = (uint64_t)(SysUtility_GetTickMs(NULL) - startTick) * 1000u;
    r->timeoutUs = elapsedUs >= r->timeoutUs ? 0 : r->timeoutUs - (uint32_t)elapsedUs;
}

static int32_t TunnelOpenGet(HttpClientHandle* h, HttpRequest* r)
{
    h->tunnel = 1;
    int32_t rc = MakeCookie(h->cookie);
    if (rc != HTTP_OK) {
        return rc;
    }
    if (!h->haveTunnelCopy) {
        h->tunnelCopy = *r;
        h->haveTunnelCopy = 1;
    }
    uint32_t start = SysUtility_GetTickMs(NULL);
    rc = HttpClient_RunRequest(h, r, HTTP_METHOD_GET);
    ChargeTimeout(r, start);
    if (rc == HTTP_OK && h->tunnelGet < 0) {
        rc = HTTP_E_NO_SOCKET;
    }
    return rc;
}

static int32_t TunnelOpenPost(HttpClientHandle* h, HttpRequest* r)
{
    char body[HTTP_CHANNEL_BODY_SIZE];
    const char* query = strchr(r->path, '?');
    SysUtility_Strncpy(body, query ? query + 1 : "", sizeof(body));
    const void* savedBody = r->body;
    uint32_t savedLength = r->bodyLength;
    r->body = body;
    r->bodyLength = (uint32_t)strlen(body);
    h->tunnel = 1;
    uint32_t start = SysUtility_GetTickMs(NULL);
    int32_t rc = HttpClient_RunRequest(h, r, HTTP_METHOD_POST);
    r->body = savedBody;
    r->bodyLength = savedLength;
    if (rc == HTTP_OK) {
        ChargeTimeout(r, start);
    }
    return rc;
}

/* Waits until a channel socket is ready for events, at most until limitMs
 * after start (no limit unless limited); 1 ready, 0 the time is up, -1 the
 * wait failed. */
static int WaitChannel(int socket, short events, uint32_t start, uint32_t limitMs, int limited,
                       short* revents)
{
    for (;;) {
        int waitMs = -1;
        if (limited) {
            uint32_t elapsed = SysUtility_GetTickMs(NULL) - start;
            if (elapsed >= limitMs) {
                return 0;
            }
            waitMs = (int)(limitMs - elapsed);
        }
        int ready = HttpClient_Poll(socket, events, waitMs, revents);
        if (ready != 0) {
            return ready;
        }
    }
}

/* Exactly 20 bytes from the GET channel, never more: what follows is the
 * stream. */
static int32_t TunnelRecv(HttpClientHandle* h, char* line)
{
    if (h->tunnelGet < 0) {
        return HTTP_E_NO_SOCKET;
    }
    uint32_t start = SysUtility_GetTickMs(NULL);
    uint32_t limitMs = h->tunnelAcceptUs / 1000u;
    size_t n = 0;
    while (n < HTTP_ACCEPT_LINE_SIZE) {
        short revents = 0;
        int ready = WaitChannel(h->tunnelGet, POLLIN, start, limitMs, 1, &revents);
        if (ready == 0) {
            HttpClient_CloseSocket(&h->tunnelGet);
            return HTTP_E_RECV_TIMEOUT;
        }
        if (ready < 0) {
            HttpClient_CloseSocket(&h->tunnelGet);
            return HTTP_E_WAIT;
        }
        if (!(revents & (POLLIN | POLLERR | POLLHUP))) {
            return HTTP_E_TUNNEL_NOT_READY;
        }
        ssize_t got = recv(h->tunnelGet, line + n, HTTP_ACCEPT_LINE_SIZE - n, 0);
        if (got == 0) {
            HttpClient_CloseSocket(&h->tunnelGet);
            return HTTP_E_TUNNEL_CLOSED;
        }
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                SysUtility_Sleep(HTTP_RETRY_SLEEP_MS);
                continue;
            }
            HttpClient_CloseSocket(&h->tunnelGet);
            return HTTP_E_RECV;
        }
        n += (size_t)got;
    }
    return HTTP_OK;
}

static int32_t TunnelReadAccept(HttpClientHandle* h, HttpRequest* r)
{
    char line[HTTP_ACCEPT_LINE_SIZE];
    int32_t rc = TunnelRecv(h, line);
    if (rc == HTTP_OK && strncasecmp(line, kAcceptYes, HTTP_ACCEPT_LINE_SIZE) == 0) {
        r->getSocket = h->tunnelGet;
        r->postSocket = h->tunnelPost;
        if (h->cookie[0] != '\0') {
            SysUtility_Strncpy(r->tunnelCookie, h->cookie, sizeof(r->tunnelCookie));
        }
        return HTTP_I_TUNNEL_ACCEPTED;
    }
    CloseChannels(h, r);
    if (rc == HTTP_OK) {
        return strncasecmp(line, kAcceptNo, HTTP_ACCEPT_LINE_SIZE) == 0 ? HTTP_E_TUNNEL_REFUSED
                                                                        : HTTP_I_TUNNEL_NO_ACCEPT;
    }
    return rc == HTTP_E_RECV_TIMEOUT ? HTTP_I_TUNNEL_SILENT : rc;
}

/* A separate POST on a new connection, on the handle's copy of the first
 * tunnel request. */
static int32_t TunnelPost(HttpClientHandle* h, const HttpTunnelData* d)
{
    if (!h->haveTunnelCopy) {
        return HTTP_E_NO_SOCKET;
    }
    HttpRequest* copy = (HttpRequest*)SupportHeap_Calloc(1, sizeof(HttpRequest));
    if (!copy) {
        return HTTP_E_NO_MEMORY;
    }
    *copy = h->tunnelCopy;
    copy->timeoutUs = d->timeoutUs;
    copy->body = d->data;
    copy->bodyLength = d->length;
    h->tunnel = 0;
    int32_t rc = HTTP_OK;
    if (copy->rawHeader[0] == '\0') {
        const char* type =
            d->channelType == HTTP_CHANNEL_RTSP   ? "Content-Type: application/x-rtsp-tunnelled\r\n"
            : d->channelType == HTTP_CHANNEL_HLVN ? "Content-Type: application/x-hlvn-tunnelled\r\n"
                                                  : "";
        char dotted[16] = "";
        const HttpHostInfo* s = &copy->server;
        if (s->hostName[0] == '\0') {
            uint32_t a = s->address;
            const uint8_t* b = (const uint8_t*)&a;
            SysUtility_Snprintf(dotted, sizeof(dotted), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        }
        /* Room for the longest host name: the line keeps its CR LF. */
        char host[HTTP_HOST_LINE_SIZE];
        SysUtility_Snprintf(host, sizeof(host), "Host: %s:%d\r\n",
                            s->hostName[0] != '\0' ? s->hostName : dotted, (int)s->port);
        int n =
            SysUtility_Snprintf(copy->rawHeader, sizeof(copy->rawHeader),
                                "%sExpires: Sun, 9 Jan 1972 00:00:00 GMT\r\nx-sessioncookie: %s\r\n%s"
                                "User-Agent: HLVN (ver=%d.%d.%d.%d)\r\nPragma: no-cache\r\nCache-Control: "
                                "no-cache\r\nConnection: Keep-Alive\r\nContent-Length: %d\r\n",
                                type, h->cookie, host, 1, 5, 0, 1, (int)d->length);
        if (n < 0 || (size_t)n >= sizeof(copy->rawHeader)) {
            rc = HTTP_E_HEADER_TOO_LONG;
        }
    }
    if (rc == HTTP_OK) {
        /* The answer goes into a buffer of the handle's, never into one named
         * by a caller's record long gone. */
        copy->responseBuffer = h->tunnelResponse;
        copy->responseSize = sizeof(h->tunnelResponse);
        rc = HttpClient_RunRequest(h, copy, HTTP_METHOD_POST);
    }
    explicit_bzero(copy, sizeof(*copy));
    SupportHeap_Free(copy);
    return rc;
}

static int32_t TunnelSendChannel(HttpClientHandle* h)
{
    HttpTunnelData d;
    memset(&d, 0, sizeof(d));
    d.kind = HTTP_TUNNEL_POST;
    d.timeoutUs = h->tunnelChannelUs;
    d.data = kChannelMessage;
    d.length = (uint32_t)strlen(kChannelMessage);
    d.socket = -1;
    d.channelType = HTTP_CHANNEL_HLVN;
    return TunnelPost(h, &d);
}

int32_t HttpClient_TunnelOpen(HttpClientHandle* h, HttpRequest* r)
{
    if (!h) {
        return HTTP_E_BAD_HANDLE;
    }
    h->statusIndex = HTTP_INDEX_NONE;
    if (!r) {
        return HTTP_E_NULL_REQUEST;
    }
    if (!memchr(r->path, '?', strnlen(r->path, sizeof(r->path)))) {
        return HTTP_E_NO_PATH;
    }
    if (h->state != HTTP_STATE_IDLE) {
        return HTTP_E_BUSY;
    }
    r->getSocket = -1;
    r->postSocket = -1;
    CloseChannels(h, NULL);

    int32_t rc = TunnelOpenGet(h, r);
    if (rc == HTTP_OK) {
        rc = TunnelOpenPost(h, r);
    }
    if (rc != HTTP_OK) {
        CloseChannels(h, r);
        return rc;
    }
    rc = TunnelReadAccept(h, r);
    if (rc != HTTP_I_TUNNEL_NO_ACCEPT && rc != HTTP_I_TUNNEL_SILENT) {
        return rc;
    }

    /* Fallback: a new GET channel (a channel request, so the flag is set
     * again), the channel message, and one more accept line. */
    rc = TunnelOpenGet(h, r);
    if (rc != HTTP_OK) {
        CloseChannels(h, r);
        return rc;
    }
    r->getSocket = h->tunnelGet;
    SysUtility_Strncpy(r->tunnelCookie, h->cookie, sizeof(r->tunnelCookie));
    (void)TunnelSendChannel(h);
    rc = TunnelReadAccept(h, r);
    if (rc == HTTP_I_TUNNEL_ACCEPTED) {
        return HTTP_I_TUNNEL_FALLBACK;
    }
    /* The sockets are closed now: never hand them back with success. */
    CloseChannels(h, r);
    if (rc == HTTP_I_TUNNEL_NO_ACCEPT) {
        return HTTP_E_RECV;
    }
    if (rc == HTTP_I_TUNNEL_SILENT) {
        return HTTP_E_RECV_TIMEOUT;
    }
    return rc;
}

static int32_t TunnelSendData(HttpClientHandle* h, const HttpTunnelData* d)
{
    const uint8_t* data = (const uint8_t*)d->data;
    uint32_t start = SysUtility_GetTickMs(NULL);
    uint32_t limitMs = d->timeoutUs / 1000u;
    size_t sent = 0;
    while (sent < d->length) {
        short revents = 0;
        int ready = WaitChannel(h->tunnelPost, POLLOUT, start, limitMs, d->timeoutUs != 0, &revents);
        if (ready == 0) {
            return HTTP_E_SEND_TIMEOUT; /* the socket stays open */
        }
        if (ready < 0) {
            HttpClient_CloseSocket(&h->tunnelPost);
            return HTTP_E_WAIT;
        }
        if (!(revents & (POLLOUT | POLLERR | POLLHUP))) {
            return HTTP_E_TUNNEL_NOT_READY;
        }
        ssize_t n = send(h->tunnelPost, data + sent, d->length - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                SysUtility_Sleep(HTTP_RETRY_SLEEP_MS);
                continue;
            }
            HttpClient_CloseSocket(&h->tunnelPost);
            return HTTP_E_SEND;
        }
        sent += (size_t)n;
    }
    return HTTP_OK;
}

int32_t HttpClient_TunnelSend(HttpClientHandle* h, void* unused, const HttpTunnelData* d)
{
    (void)unused;
    if (!h) {
        return HTTP_E_BAD_HANDLE;
    }
    h->statusIndex = HTTP_INDEX_NONE;
    if (!d) {
        return HTTP_E_NULL_REQUEST;
    }
    if (!d->data || d->length == 0) {
        return HTTP_E_TUNNEL_NO_DATA;
    }
    if (d->kind == HTTP_TUNNEL_WRITE) {
        /* Only the handle's own open POST channel: a zeroed record's socket 0
         * is stdin, and a stale number may name someone else's file. */
        if (d->socket < 0 || h->tunnelPost < 0 || d->socket != h->tunnelPost) {
            return HTTP_E_NO_SOCKET;
        }
        return TunnelSendData(h, d);
    }
    if (h->state != HTTP_STATE_IDLE) {
        return HTTP_E_BUSY;
    }
    int32_t rc = TunnelPost(h, d);
    return rc < 0 ? rc : HTTP_OK;
}
