/* HTTP client: chunked transfer decoding. Size lines, chunk extensions and
 * trailers are gathered in the header buffer, each bounded by its size. */
#include "HttpClient_Private.h"

#include <string.h>

static int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

/* Read the way a 32-bit strtol does (blanks, sign, "0x", saturating); a
 * result of 0 or outside 1..0x7FFFFFFE has every hex digit of the text,
 * taken as one number, added on top. The caller caps the result by room. */
uint64_t HttpClient_ParseHex(const char* text, size_t length)
{
    const int64_t kMax = 0x7FFFFFFF;
    const int64_t kMin = -kMax - 1;
    size_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    int negative = 0;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i + 2 < length && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        HexValue(text[i + 2]) >= 0) {
        i += 2;
    }
    int64_t value = 0;
    for (; i < length && HexValue(text[i]) >= 0; ++i) {
        value = value * 16 + HexValue(text[i]);
        if (value > kMax + 1) {
            value = kMax + 1;
        }
    }
    if (negative) {
        value = -value < kMin ? kMin : -value;
    } else if (value > kMax) {
        value = kMax;
    }
    if (value >= 1 && value <= 0x7FFFFFFE) {
        return (uint64_t)value;
    }
    uint64_t digits = 0;
    for (size_t j = 0; j < length; ++j) {
        int v = HexValue(text[j]);
        if (v >= 0) {
            digits = digits > (UINT64_MAX >> 4) ? UINT64_MAX : digits * 16 + (uint64_t)v;
        }
    }
    if (value < 0) {
        uint64_t magnitude = (uint64_t)(-value);
        return digits > magnitude ? digits - magnitude : 0;
    }
    uint64_t base = (uint64_t)value;
    return digits > UINT64_MAX - base ? UINT64_MAX : base + digits;
}

/* The size token: hex digits up to a chunk extension or the line end. */
static int SizeToken(const char* line, size_t length, size_t* tokenLength)
{
    size_t i = 0;
    while (i < length && HexValue(line[i]) >= 0) {
        ++i;
    }
    if (i == 0 || i > 16) {
        return -1;
    }
    size_t j = i;
    while (j < length && (line[j] == ' ' || line[j] == '\t')) {
        ++j;
    }
    if (j < length && line[j] != ';') {
        return -1;
    }
    *tokenLength = i;
    return 0;
}

static void Drop(HttpClientHandle* h, size_t n)
{
    HttpClient_ShiftBuffer(h->recvHeader, n, h->held);
    h->held -= (uint32_t)n;
    h->parseOffset = 0;
}

/* Reads what is due before the next chunk's data: the CR LF that ends the
 * previous data, the size line, and after the last chunk the trailers. More
 * bytes are received as needed, one receive per call. */
int32_t HttpClient_ReadChunkHeader(HttpClientHandle* h)
{
    for (;;) {
        const char* buf = h->recvHeader;
        if (h->chunkStep == HTTP_CHUNK_DATA_END) {
            if (h->held >= 2) {
                if (buf[0] != '\r' || buf[1] != '\n') {
                    return HTTP_E_CHUNK;
                }
                Drop(h, 2);
                h->chunkStep = HTTP_CHUNK_SIZE_LINE;
                continue;
            }
        } else {
            const char* end = h->held > 0 ? (const char*)memmem(buf, h->held, "\r\n", 2) : NULL;
            if (end) {
                size_t length = (size_t)(end - buf);
                if (h->chunkStep == HTTP_CHUNK_TRAILER) {
                    Drop(h, length + 2);
                    if (length == 0) {
                        h->chunkPending = 0;
                        return HTTP_I_LAST_CHUNK;
                    }
                    continue;
                }
                size_t token = 0;
                if (SizeToken(buf, length, &token) != 0) {
                    return HTTP_E_CHUNK;
                }
                uint64_t size = HttpClient_ParseHex(buf, token);
                Drop(h, length + 2);
                if (size == 0) {
                    h->chunkStep = HTTP_CHUNK_TRAILER;
                    continue;
                }
                h->chunkDue = size;
                h->chunkPending = 0;
                h->chunkStep = HTTP_CHUNK_DATA_END;
                return HTTP_OK;
            }
        }
        if (h->held >= HTTP_HEADER_MAX) {
            return HTTP_E_CHUNK; /* a size or trailer line longer than the buffer */
        }
        size_t n = HTTP_HEADER_MAX - h->held;
        int32_t rc = HttpClient_Recv(h, h->recvHeader + h->held, &n);
        if (rc == HTTP_I_CLOSED) {
            return HTTP_E_CLOSED_EARLY;
        }
        if (rc != HTTP_OK) {
            return rc;
        }
        h->held += (uint32_t)n;
        h->recvHeader[h->held] = '\0';
    }
}
