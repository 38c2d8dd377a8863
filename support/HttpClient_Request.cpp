/* HTTP client: the request line and header lines, and sending the header and
 * the body (from memory or from a file in pieces). */
#include "HttpClient_Private.h"
#include "SysUtility.h"

#include <arpa/inet.h>
#include <string.h>

// Sent as the Content-Length of every tunnel POST in place of bodyLength, whatever the real body
// size is.
#define HTTP_TUNNEL_CONTENT_LENGTH 32767

// Goes out as the Content-Type of a tunnel POST and as the Accept value of a tunnel GET.
static const char kTunnelType[] = "application/x-hlvn-tunnelled";
// This is a whole header line with its CR LF, so it is appended right behind the tunnel
// Content-Type line with no separator.
static const char kExpires[] = "Expires: Sun, 9 Jan 1972 00:00:00 GMT\r\n";

// Turns a network-order IPv4 address into dotted text. If the conversion fails, out becomes an
// empty string, so a later %s prints nothing.
static void Dotted(uint32_t address, char* out, size_t size)
{
    struct in_addr a;
    a.s_addr = address;
    if (!inet_ntop(AF_INET, &a, out, (socklen_t)size)) {
        out[0] = '\0';
    }
}

// True only when the last two characters are CR LF. Strings shorter than two characters give
// false.
static int EndsWithCrLf(const char* text)
{
    size_t n = strlen(text);
    return n >= 2 && text[n - 2] == '\r' && text[n - 1] == '\n';
}

/* Every header line, appended in order; 0 or -1 when the header does not fit. */
static int BuildLines(HttpClientHandle* h)
{
    char* out = h->requestHeader;
    const size_t size = sizeof(h->requestHeader);
    // Tunnel requests use HTTP/1.0 and all others use HTTP/1.1. Any method other than POST is sent
    // as GET.
    const char* version = h->tunnel ? "HTTP/1.0" : "HTTP/1.1";
    const char* method = h->method == HTTP_METHOD_POST ? "POST" : "GET";
    char server[INET_ADDRSTRLEN];
    // The dotted server address is used for the absolute URI when going through a proxy, and for
    // the Host line when there is no host name.
    Dotted(h->server.host.address, server, sizeof(server));

    // Each append result is ORed into rc, so one failure marks the whole header as failed while
    // the later appends still run.
    int rc = 0;
    if (h->useProxy == HTTP_FLAG_ON) {
        rc |= HttpClient_Append(out, size, "%s http://%s:%u%s %s\r\n", method, server,
                                (unsigned)h->server.host.port, h->path, version);
    } else {
        rc |= HttpClient_Append(out, size, "%s %s %s\r\n", method, h->path, version);
    }
    // Without a request line, nothing else is worth adding.
    if (rc != 0) {
        return -1;
    }
    // A caller's raw header replaces every generated line, including Host, User-Agent and
    // Content-Length. Only a missing final CR LF is added. Authorization lines and the blank line
    // still follow in HttpClient_StateAuthorize.
    if (h->rawHeader[0] != '\0') {
        // The length is checked before copying, so the raw header is never copied in part. For
        // example, a 20-byte request line with a raw header of HTTP_HEADER_MAX - 20 bytes gives a
        // total above HTTP_HEADER_MAX - 1 and is refused.
        if (strlen(out) + strlen(h->rawHeader) > HTTP_HEADER_MAX - 1) {
            return -1;
        }
        rc |= HttpClient_Append(out, size, "%s", h->rawHeader);
        if (!EndsWithCrLf(h->rawHeader)) {
            rc |= HttpClient_Append(out, size, "\r\n");
        }
        return rc;
    }
    if (h->tunnel) {
        if (h->method == HTTP_METHOD_POST) {
            rc |= HttpClient_Append(out, size, "Content-Type: %s\r\n%s", kTunnelType, kExpires);
        } else {
            rc |= HttpClient_Append(out, size, "Accept: %s\r\n", kTunnelType);
        }
        // The session cookie is what ties the tunnel's GET and POST channels together.
        rc |= HttpClient_Append(out, size, "x-sessioncookie: %s\r\n", h->cookie);
    } else {
        rc |= HttpClient_Append(out, size, "Accept: */*\r\n");
        if (h->contentType[0] != '\0') {
            rc |= HttpClient_Append(out, size, "Content-Type: %s\r\n", h->contentType);
        }
    }
    // The Host line prefers the host name and falls back to the dotted address.
    const char* host = h->server.host.hostName[0] != '\0' ? h->server.host.hostName : server;
    rc |= HttpClient_Append(out, size, "Host: %s:%u\r\n", host, (unsigned)h->server.host.port);
    if (h->userAgent[0] != '\0') {
        rc |= HttpClient_Append(out, size, "User-Agent: %s\r\n", h->userAgent);
    } else {
        rc |= HttpClient_Append(out, size, "User-Agent: HLVN (ver=%d.%d.%d.%d)\r\n", 1, 5, 0, 1);
    }
    rc |= HttpClient_Append(out, size, "Pragma: no-cache\r\n");
    rc |= HttpClient_Append(out, size, "Cache-Control: no-cache\r\n");
    if (h->referer[0] != '\0') {
        rc |= HttpClient_Append(out, size, "Referer: %s\r\n", h->referer);
    }
    // Proxy-Connection is added only when the request goes through a proxy.
    if (h->keepAlive == HTTP_FLAG_ON) {
        rc |= HttpClient_Append(out, size, "Connection: Keep-Alive\r\n");
        if (h->useProxy == HTTP_FLAG_ON) {
            rc |= HttpClient_Append(out, size, "Proxy-Connection: Keep-Alive\r\n");
        }
    } else {
        rc |= HttpClient_Append(out, size, "Connection: close\r\n");
    }
    // Only a POST announces a length. A tunnel POST announces the fixed tunnel value, not
    // bodyLength.
    if (h->method == HTTP_METHOD_POST) {
        unsigned length = h->tunnel ? HTTP_TUNNEL_CONTENT_LENGTH : h->bodyLength;
        rc |= HttpClient_Append(out, size, "Content-Length: %u\r\n", length);
    }
    return rc;
}

// Builds the header without its closing blank line, then empties the receive header buffer so the
// next response is parsed from offset 0.
int32_t HttpClient_StateBuildRequest(HttpClientHandle* h)
{
    h->requestHeader[0] = '\0';
    /* A cut header (no Content-Length, no blank line) would corrupt the
     * request or leave the server waiting: refuse it instead. */
    if (BuildLines(h) != 0) {
        return HTTP_E_HEADER_TOO_LONG;
    }
    memset(h->recvHeader, 0, sizeof(h->recvHeader));
    h->held = 0;
    h->state = HTTP_STATE_AUTHORIZE;
    return HTTP_OK;
}

// The order matters: authorization lines must come before the blank CR LF that ends the header, so
// that line is appended last.
int32_t HttpClient_StateAuthorize(HttpClientHandle* h)
{
    int32_t rc = HttpClient_AddAuthorization(h, HTTP_SIDE_SERVER);
    if (rc != HTTP_OK) {
        return rc;
    }
    /* Proxy credentials go only to a proxy that is used. */
    if (h->useProxy == HTTP_FLAG_ON) {
        rc = HttpClient_AddAuthorization(h, HTTP_SIDE_PROXY);
        if (rc != HTTP_OK) {
            return rc;
        }
    }
    if (HttpClient_Append(h->requestHeader, sizeof(h->requestHeader), "\r\n") != 0) {
        return HTTP_E_HEADER_TOO_LONG;
    }
    h->state = HTTP_STATE_SEND_HEADER;
    // The phase marks the first entry into the send state, which that state clears.
    h->phase = HTTP_PHASE_SEND_HEADER;
    return HTTP_OK;
}

// Resets the send counters and the response parsing counters for the body step that follows. The
// receive side starts with no held bytes and nothing due.
void HttpClient_HeaderSent(HttpClientHandle* h)
{
    h->state = HTTP_STATE_SEND_BODY;
    h->phase = HTTP_PHASE_SEND_BODY;
    h->requestSent = 0;
    h->sendLength = 0;
    h->sendSent = 0;
    h->parseOffset = 0;
    h->held = 0;
    h->contentDue = 0;
    h->chunkDue = 0;
}

// Only a GET sends its header here, over as many calls as it takes, with requestSent keeping the
// place. A POST sends nothing in this state, because its header goes out together with the body in
// HttpClient_StateSendBody.
int32_t HttpClient_StateSendHeader(HttpClientHandle* h)
{
    if (h->socket < 0) {
        return HTTP_E_STATE_NO_SOCKET;
    }
    if (h->command == HTTP_CMD_STOP) {
        h->state = HTTP_STATE_FINISH;
        return HTTP_OK;
    }
    if (h->phase == HTTP_PHASE_SEND_HEADER) {
        h->phase = 0;
    }
    if (h->method == HTTP_METHOD_GET) {
        size_t total = strlen(h->requestHeader);
        if (h->requestSent < total) {
            size_t n = total - h->requestSent;
            int32_t rc = HttpClient_Send(h, h->requestHeader + h->requestSent, &n);
            if (rc != HTTP_OK) {
                return rc;
            }
            h->requestSent += (uint32_t)n;
            // After a partial send the state stays SEND_HEADER, so the next call continues from
            // requestSent.
            if (h->requestSent < total) {
                return HTTP_OK;
            }
        }
        // A GET has no body, so the request is complete once its header is out.
        h->sendDone = 1;
    }
    HttpClient_HeaderSent(h);
    return HTTP_OK;
}

int32_t HttpClient_StateSendBody(HttpClientHandle* h)
{
    if (h->socket < 0) {
        return HTTP_E_STATE_NO_SOCKET;
    }
    if (h->command == HTTP_CMD_STOP) {
        h->state = HTTP_STATE_FINISH;
        return HTTP_OK;
    }
    // On the first entry, a GET has nothing more to send and goes straight to reading the header.
    if (h->phase == HTTP_PHASE_SEND_BODY) {
        h->phase = 0;
        if (h->method == HTTP_METHOD_GET) {
            h->state = HTTP_STATE_RECV_HEADER;
            h->phase = HTTP_PHASE_RECV_HEADER;
            return HTTP_OK;
        }
    }
    // The header, and an in-memory body, are copied into sendBuffer only once. sendFilled stops
    // later calls from copying them again over bytes already being sent.
    if (!h->sendFilled) {
        size_t header = strlen(h->requestHeader);
        memcpy(h->sendBuffer, h->requestHeader, header);
        h->sendLength = header;
        // With a file body, only the header goes first. The file pieces follow through
        // HttpClient_FillFileBody.
        if (!h->useBodyFile) {
            memcpy(h->sendBuffer + header, h->body, h->bodyLength);
            h->sendLength += h->bodyLength;
        }
        h->sendSent = 0;
        h->sendFilled = 1;
    }
    if (h->sendSent < h->sendLength) {
        size_t n = h->sendLength - h->sendSent;
        int32_t rc = HttpClient_Send(h, h->sendBuffer + h->sendSent, &n);
        // Only negative codes are failures. An informational code such as HTTP_I_WOULD_BLOCK
        // leaves n at 0, so sendSent stays as it was.
        if (rc < 0) {
            return rc;
        }
        h->sendSent += n;
    }
    // Once the current buffer is out, a file body loads its next piece. That piece counts as sent
    // only when it is empty, because then sendLength and sendSent are both 0.
    int pieceSent = h->sendSent == h->sendLength;
    if (pieceSent && h->useBodyFile) {
        int32_t rc = HttpClient_FillFileBody(h);
        if (rc != HTTP_OK) {
            return rc;
        }
        pieceSent = h->sendSent == h->sendLength;
    }
    if (pieceSent) {
        h->sendDone = 1;
        h->postInFlight = 0;
        h->state = HTTP_STATE_RECV_HEADER;
        h->phase = HTTP_PHASE_RECV_HEADER;
        return HTTP_OK;
    }
    // While no status has arrived, the run switches to the receive state between sends, so an
    // early answer is caught. postInFlight makes the receive only poll. Once a status is known,
    // for example a 100, sending simply goes on.
    if (h->statusIndex == HTTP_INDEX_NONE) {
        /* Look for an early answer between two sends. */
        h->postInFlight = 1;
        h->state = HTTP_STATE_RECV_HEADER;
        if (h->phase == 0) {
            h->phase = HTTP_PHASE_RECV_HEADER;
        }
    }
    return HTTP_OK;
}

/* Puts the next piece of a file body into the send buffer; an empty piece
 * means the body is complete. */
int32_t HttpClient_FillFileBody(HttpClientHandle* h)
{
    HttpBodyFile* f = &h->bodyFile;
    size_t n = 0;
    uint8_t* out = h->sendBuffer;
    size_t room = h->sendCapacity;
    // The pieces are taken in order: HEAD, then FILE as often as needed, then TRAILER, then DONE.
    switch (h->filePiece) {
    case HTTP_PIECE_HEAD: {
        size_t prefix = strlen(f->prefix);
        size_t part = strlen(f->partHeader);
        if (prefix + part > room) {
            return HTTP_E_NO_MEMORY;
        }
        memcpy(out, f->prefix, prefix);
        memcpy(out + prefix, f->partHeader, part);
        n = prefix + part;
        // The head piece rewinds the file, so a repeated run sends it from the start.
        if (fseek(f->file, 0, SEEK_SET) != 0) {
            return HTTP_E_BAD_ARGUMENT;
        }
        h->filePiece = HTTP_PIECE_FILE;
        break;
    }
    case HTTP_PIECE_FILE: {
        // Each file piece holds at most the smaller of bodyLength and room. For example,
        // bodyLength 10000 and room 4096 give 4096 bytes per piece.
        size_t limit = h->bodyLength < room ? h->bodyLength : room;
        int c = 0;
        while (n < limit && (c = fgetc(f->file)) != EOF) {
            out[n++] = (uint8_t)c;
        }
        // A short read means end of file. This piece is still sent, and the trailer follows on the
        // next call.
        if (n < limit) {
            h->filePiece = HTTP_PIECE_TRAILER;
        }
        if (n > 0) {
            break;
        }
        // An empty read sends the trailer in this same call.
        h->filePiece = HTTP_PIECE_TRAILER;
        [[fallthrough]]; /* the file is done: the trailer follows at once */
    }
    case HTTP_PIECE_TRAILER: {
        size_t trailer = strlen(f->trailer);
        memcpy(out, f->trailer, trailer);
        n = trailer;
        h->filePiece = HTTP_PIECE_DONE;
        break;
    }
    // DONE, or any other value, gives an empty piece, which HttpClient_StateSendBody takes as the
    // end of the body.
    default:
        n = 0;
        break;
    }
    h->sendLength = n;
    h->sendSent = 0;
    return HTTP_OK;
}
