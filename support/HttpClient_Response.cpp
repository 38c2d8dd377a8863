/* HTTP client: reading the response header (status line, body length,
 * chunked transfer, Digest challenges) and moving the body into the caller's
 * buffer. */
#include "HttpClient_Private.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>

/* The code stands behind "HTTP/1.x " and has at most four characters. */
#define HTTP_STATUS_CODE_AT 9
#define HTTP_STATUS_CODE_CHARS 4
/* Content-Length digits read at most. */
#define HTTP_LENGTH_DIGITS 15

/* ReadHeaderLines: a tunnel GET took its connection as the channel. */
#define HTTP_CHANNEL_TAKEN ((int32_t)0x700100ff)

// The match ignores case. A line shorter than the prefix never matches, so the comparison never
// reads past the line.
static int HasPrefix(const char* line, size_t length, const char* prefix)
{
    size_t n = strlen(prefix);
    return length >= n && strncasecmp(line, prefix, n) == 0;
}

// Drops the first start bytes of the first size bytes and zero-fills the freed tail. For example,
// start 5 and size 12 move bytes 5 to 11 down to 0 to 6 and zero bytes 7 to 11. When start is at
// least size, all size bytes are cleared.
void HttpClient_ShiftBuffer(char* buffer, size_t start, size_t size)
{
    if (start >= size) {
        memset(buffer, 0, size);
        return;
    }
    memmove(buffer, buffer + start, size - start);
    memset(buffer + (size - start), 0, start);
}

// Gives the free part of the caller's response buffer, which lies behind the bytes already
// received.
void HttpClient_GetReceiveBuffer(HttpClientHandle* h, char** where, size_t* room)
{
    *where = h->response + h->received;
    *room = h->responseSize - h->received;
}

// Reads up to four leading digits and keeps only codes from 100 to 599. Anything else leaves
// statusIndex unchanged. For example, "200 " gives 200, "99" gives a hundreds digit of 0, and
// "1000" gives 10; the last two are dropped.
void HttpClient_ParseStatusCode(HttpClientHandle* h, const char* text, size_t length)
{
    if (length == 0 || text[0] < '0' || text[0] > '9') {
        return;
    }
    int32_t value = 0;
    for (size_t i = 0; i < length && i < HTTP_STATUS_CODE_CHARS && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    if (value < 1 || value / 100 < 1 || value / 100 > 5) {
        return;
    }
    h->statusIndex = HttpClient_StatusIndex(value);
}

// Copies each header line, with CR LF added, into the caller's header buffer if there is one, and
// keeps it zero-terminated.
static void AppendToCaller(HttpClientHandle* h, const char* line, size_t length)
{
    char* out = h->responseHeaderOut;
    if (!out) {
        return;
    }
    size_t used = strnlen(out, HTTP_HEADER_SIZE);
    /* Only whole lines: one that no longer fits is left out. */
    if (used + length + 2 > HTTP_HEADER_MAX) {
        return;
    }
    memcpy(out + used, line, length);
    memcpy(out + used + length, "\r\n", 2);
    out[used + length + 2] = '\0';
}

// Skips leading spaces, then reads at most 15 digits and stops at the first non-digit. For
// example, "  1234x" gives 1234, and no digits give 0. Fifteen digits stay below 10^15, so the
// value cannot overflow.
static uint64_t ParseDecimal(const char* text, size_t length)
{
    uint64_t value = 0;
    size_t i = 0;
    while (i < length && text[i] == ' ') {
        ++i;
    }
    for (size_t digits = 0; i < length && digits < HTTP_LENGTH_DIGITS && text[i] >= '0' && text[i] <= '9';
         ++i, ++digits) {
        value = value * 10 + (uint64_t)(text[i] - '0');
    }
    return value;
}

// Every line goes to the caller first and is then matched by prefix, ignoring case. The first
// match wins, so a line is taken as the status line only when it matches none of the four
// prefixes.
int32_t HttpClient_ParseHeaderLine(HttpClientHandle* h, const char* line, size_t length)
{
    static const char kLength[] = "Content-Length: ";
    static const char kChunked[] = "Transfer-Encoding: chunked";
    static const char kServer[] = "WWW-Authenticate: Digest ";
    static const char kProxy[] = "Proxy-Authenticate: Digest ";

    AppendToCaller(h, line, length);
    if (HasPrefix(line, length, kLength)) {
        // A repeated Content-Length overwrites the earlier value.
        h->contentDue = ParseDecimal(line + strlen(kLength), length - strlen(kLength));
        h->hasContentLength = 1;
    } else if (HasPrefix(line, length, kChunked)) {
        h->chunked = 1;
    } else if (HasPrefix(line, length, kServer)) {
        // A challenge that fails to parse sets challengeRefused, but the scheme is still recorded
        // as Digest.
        if (HttpClient_ParseChallenge(&h->server, line + strlen(kServer), length - strlen(kServer)) != 0) {
            h->challengeRefused = 1;
        }
        h->server.host.scheme = HTTP_AUTH_DIGEST;
    } else if (HasPrefix(line, length, kProxy)) {
        if (HttpClient_ParseChallenge(&h->proxy, line + strlen(kProxy), length - strlen(kProxy)) != 0) {
            h->challengeRefused = 1;
        }
        h->proxy.host.scheme = HTTP_AUTH_DIGEST;
    } else if (h->expectStatus &&
               (h->statusIndex == HTTP_INDEX_NONE || h->statusIndex == HTTP_INDEX_CONTINUE)) {
        /* Only the first line of a header is its status line; the code
         * stands behind "HTTP/1.x ". */
        h->expectStatus = 0;
        // The line must be longer than 9 characters. For example, "HTTP/1.1 200 OK" has length 15,
        // which leaves 6 characters, so "200 " (4 characters) is parsed to 200.
        if (length > HTTP_STATUS_CODE_AT) {
            size_t rest = length - HTTP_STATUS_CODE_AT;
            size_t n = rest < HTTP_STATUS_CODE_CHARS ? rest : HTTP_STATUS_CODE_CHARS;
            HttpClient_ParseStatusCode(h, line + HTTP_STATUS_CODE_AT, n);
        }
        // When a tunnel GET gets a 200, the connection becomes the GET channel. The handle's
        // socket is set to -1 so a later close cannot touch the channel, and HTTP_CHANNEL_TAKEN
        // stops the header loop.
        if (h->tunnel && h->method == HTTP_METHOD_GET && h->statusIndex == HTTP_INDEX_OK) {
            h->tunnelGet = h->socket;
            h->socket = -1;
            h->state = HTTP_STATE_FINISH;
            h->command = HTTP_CMD_STOP;
            return HTTP_CHANNEL_TAKEN;
        }
    }
    return HTTP_OK;
}

// Called after the blank line. Moves the bytes that follow the header, such as the start of the
// body, to offset 0. held becomes their count.
int32_t HttpClient_CheckStatus(HttpClientHandle* h)
{
    HttpClient_ShiftBuffer(h->recvHeader, h->parseOffset, h->held);
    h->held -= h->parseOffset;
    h->parseOffset = 0;

    uint32_t index = h->statusIndex;
    // On a 100, another status line is expected. statusIndex stays CONTINUE, which lets the next
    // first line be accepted as a status line.
    if (index == HTTP_INDEX_CONTINUE) {
        h->expectStatus = 1;
        return HTTP_OK;
    }
    /* The final answer is in: the rest of a POST's body is never sent, so
     * the receive waits must block again rather than take turns with it. */
    h->postInFlight = 0;
    // The scheme is recorded as Basic unless this header carried a Digest challenge. The run then
    // ends with an authorization error.
    if (index == HTTP_INDEX_UNAUTHORIZED) {
        if (h->server.host.scheme != HTTP_AUTH_DIGEST) {
            h->server.host.scheme = HTTP_AUTH_BASIC;
        }
        return HTTP_E_UNAUTHORIZED;
    }
    if (index == HTTP_INDEX_PROXY_AUTH) {
        if (h->proxy.host.scheme != HTTP_AUTH_DIGEST) {
            h->proxy.host.scheme = HTTP_AUTH_BASIC;
        }
        return HTTP_E_PROXY_UNAUTHORIZED;
    }
    // A header with no valid status line, or an index beyond the table, is refused.
    if (index == HTTP_INDEX_NONE || index > HTTP_INDEX_LAST) {
        return HTTP_E_STATUS;
    }
    h->state = HTTP_STATE_RECV_BODY;
    h->phase = HTTP_PHASE_RECV_BODY;
    if (h->chunked) {
        /* Chunked framing wins over a Content-Length (RFC 7230 3.3.3). */
        h->hasContentLength = 0;
        h->contentDue = 0;
        h->chunkPending = 1;
        h->chunkStep = HTTP_CHUNK_SIZE_LINE;
        return HttpClient_ReadChunkHeader(h);
    }
    // With a Content-Length of 0, the body is complete at once.
    if (h->hasContentLength && h->contentDue == 0) {
        return HTTP_I_LENGTH_REACHED;
    }
    return HTTP_OK;
}

// The new bytes already sit at recvHeader + held. Whole lines are parsed from parseOffset, and a
// line with no CR LF yet waits for the next call. The loop returns at the blank line that ends the
// final header.
int32_t HttpClient_ReadHeaderLines(HttpClientHandle* h, size_t received)
{
    h->held += (uint32_t)received;
    while (h->parseOffset < h->held) {
        const char* p = h->recvHeader + h->parseOffset;
        size_t avail = h->held - h->parseOffset;
        if (avail >= 2 && p[0] == '\r' && p[1] == '\n') {
            h->parseOffset += 2;
            int32_t rc = HttpClient_CheckStatus(h);
            if (rc != HTTP_OK) {
                return rc;
            }
            // After a 100 the state is still RECV_HEADER, so parsing goes on through the bytes
            // that follow it.
            if (h->state == HTTP_STATE_RECV_HEADER) {
                continue; /* a 100: the final header may already be here */
            }
            return HTTP_OK;
        }
        const char* end = (const char*)memmem(p, avail, "\r\n", 2);
        if (!end) {
            // When a chunked body has no chunk due, the unfinished line is moved to offset 0 to
            // wait for the rest of its bytes.
            if (h->chunked && h->chunkDue == 0) {
                HttpClient_ShiftBuffer(h->recvHeader, h->parseOffset, h->held);
                h->held -= h->parseOffset;
                h->parseOffset = 0;
            }
            break;
        }
        size_t length = (size_t)(end - p);
        // parseOffset also skips the CR LF, so the next line starts right behind it.
        h->parseOffset += (uint32_t)(length + 2);
        int32_t rc = HttpClient_ParseHeaderLine(h, p, length);
        if (rc != HTTP_OK) {
            return rc;
        }
    }
    return HTTP_OK;
}

/* The tunnel POST channel: one look for an answer once the request is out.
 * Silence makes the connection the channel; a status line makes the run go
 * on as a plain request. */
static int32_t TunnelPostAttempt(HttpClientHandle* h)
{
    short revents = 0;
    // The timeout is 0, so this only looks and never waits.
    int ready = HttpClient_Poll(h->socket, POLLIN, 0, &revents);
    if (ready < 0) {
        HttpClient_CloseSocket(&h->socket);
        return HTTP_E_WAIT;
    }
    if (ready > 0) {
        size_t room = HTTP_HEADER_MAX - h->held;
        ssize_t n = recv(h->socket, h->recvHeader + h->held, room, 0);
        // The peer closed the connection, so no POST channel is kept.
        if (n == 0) {
            HttpClient_CloseSocket(&h->socket);
            h->tunnelPost = -1;
            h->state = HTTP_STATE_FINISH;
            h->command = HTTP_CMD_STOP;
            return HTTP_OK;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            HttpClient_CloseSocket(&h->socket);
            return HTTP_E_RECV;
        }
        if (n > 0) {
            int32_t rc = HttpClient_ReadHeaderLines(h, (size_t)n);
            // A status line arrived, so the run goes on as a plain request. If no whole first line
            // has arrived yet, the code falls through and the connection is still taken as the
            // channel.
            if (!h->expectStatus) {
                h->tunnel = 0; /* a status: the rest is a plain request */
                return rc;
            }
        }
    }
    h->tunnelPost = h->socket;
    h->socket = -1;
    h->state = HTTP_STATE_FINISH;
    h->command = HTTP_CMD_STOP;
    return HTTP_OK;
}

int32_t HttpClient_StateReceiveHeader(HttpClientHandle* h)
{
    if (h->socket < 0) {
        return HTTP_E_STATE_NO_SOCKET;
    }
    if (h->command == HTTP_CMD_STOP) {
        h->state = HTTP_STATE_FINISH;
        return HTTP_OK;
    }
    if (h->phase == HTTP_PHASE_RECV_HEADER) {
        h->phase = 0;
    }
    // A tunnel POST whose bytes are all sent only gets the single look done by TunnelPostAttempt.
    if (h->tunnel && h->method == HTTP_METHOD_POST && h->sendDone) {
        return TunnelPostAttempt(h);
    }
    // A full buffer with no blank line means the header is too long.
    if (h->held >= HTTP_HEADER_MAX) {
        return HTTP_E_RESPONSE_HEADER_TOO_LONG;
    }
    size_t n = HTTP_HEADER_MAX - h->held;
    int32_t rc = HttpClient_Recv(h, h->recvHeader + h->held, &n);
    // A close before the header ends is an error here, not the end of a body.
    if (rc == HTTP_I_CLOSED) {
        return HTTP_E_CLOSED_EARLY;
    }
    if (rc < 0) {
        return rc;
    }
    // An informational code such as not-ready brings no bytes, so there is nothing to parse.
    if (rc == HTTP_OK && n > 0) {
        rc = HttpClient_ReadHeaderLines(h, n);
        // The GET channel was taken, which is a success for the caller.
        if (rc == HTTP_CHANNEL_TAKEN) {
            return HTTP_OK;
        }
        if (rc != HTTP_OK) {
            return rc;
        }
    }
    if (h->state != HTTP_STATE_RECV_HEADER) {
        return HTTP_OK;
    }
    // A POST still sending goes back to the send state, so sending and reading take turns.
    if (h->method == HTTP_METHOD_POST && !h->sendDone) {
        h->state = HTTP_STATE_SEND_BODY;
        return HTTP_OK;
    }
    return rc;
}

int32_t HttpClient_AccountBody(HttpClientHandle* h, size_t piece)
{
    h->received += (uint32_t)piece;
    /* A full buffer fails even at the exact end of the body: callers rely on
     * the zero byte behind a body that was taken. */
    if (h->received >= h->responseSize) {
        return HTTP_E_BUFFER_FULL;
    }
    // The announced length has been reached, so the body is complete.
    if (h->hasContentLength && h->contentDue == 0) {
        return HTTP_I_LENGTH_REACHED;
    }
    // The current chunk is finished, so the next chunk header is read.
    if (h->chunked && h->chunkDue == 0) {
        h->chunkPending = 1;
        return HttpClient_ReadChunkHeader(h);
    }
    return HTTP_OK;
}

// The amount is capped at HTTP_BODY_STEP only when nothing is due. Otherwise it is capped by
// contentDue or chunkDue. For example, contentDue 300 with room 1000 gives 300. Bytes left behind
// the header in recvHeader are taken before the socket is read.
int32_t HttpClient_ReceiveBody(HttpClientHandle* h)
{
    if (h->chunkPending) {
        int32_t rc = HttpClient_ReadChunkHeader(h);
        if (rc != HTTP_OK) {
            return rc;
        }
    }
    char* where = NULL;
    size_t room = 0;
    HttpClient_GetReceiveBuffer(h, &where, &room);
    if (room == 0) {
        return HTTP_E_BUFFER_FULL;
    }
    size_t amount = room < HTTP_BODY_STEP ? room : HTTP_BODY_STEP;
    int byLength = h->hasContentLength && h->contentDue > 0;
    int byChunk = !byLength && h->chunked && h->chunkDue > 0;
    if (byLength) {
        amount = h->contentDue < room ? (size_t)h->contentDue : room;
    } else if (byChunk) {
        amount = h->chunkDue < room ? (size_t)h->chunkDue : room;
    }
    size_t taken = 0;
    if (h->held > 0) {
        taken = amount < h->held ? amount : h->held;
        memcpy(where, h->recvHeader, taken);
        HttpClient_ShiftBuffer(h->recvHeader, taken, h->held);
        h->held -= (uint32_t)taken;
    } else {
        taken = amount;
        int32_t rc = HttpClient_Recv(h, where, &taken);
        // Without a length or chunked framing, HTTP_I_CLOSED is returned as it is and marks the
        // end of the body.
        if (rc == HTTP_I_CLOSED && (h->hasContentLength || h->chunked)) {
            return HTTP_E_CLOSED_EARLY; /* the body is shorter than announced */
        }
        if (rc != HTTP_OK) {
            return rc;
        }
    }
    // The due count drops only by the bytes actually taken, which may be fewer than the amount
    // asked for.
    if (byLength) {
        h->contentDue -= taken;
    } else if (byChunk) {
        h->chunkDue -= taken;
    }
    return HttpClient_AccountBody(h, taken);
}

int32_t HttpClient_StateReceiveBody(HttpClientHandle* h)
{
    if (h->socket < 0) {
        return HTTP_E_STATE_NO_SOCKET;
    }
    if (h->command == HTTP_CMD_STOP) {
        h->state = HTTP_STATE_FINISH;
        return HTTP_OK;
    }
    // The phase marks the first entry into this state and is cleared here.
    if (h->phase == HTTP_PHASE_RECV_BODY) {
        h->phase = 0;
    }
    return HttpClient_ReceiveBody(h);
}
