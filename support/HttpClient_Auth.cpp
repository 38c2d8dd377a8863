/* HTTP client: Basic and Digest (MD5, RFC 2617) authorization lines and the
 * reading of a Digest challenge. */
#include "Codec.h"
#include "HttpClient_Private.h"
#include "SysUtility.h"

#include <string.h>
#include <strings.h>
#include <sys/random.h>

#define HTTP_BASIC_TEXT_SIZE 129
#define HTTP_BASIC_CODE_SIZE 128

int HttpClient_RandomHex(char* out, size_t size)
{
    static const char kHex[] = "0123456789abcdef";
    uint8_t bytes[64];
    // For size 33 this gives 32 digits from 16 random bytes (two digits per byte, high nibble
    // first); the 64-byte pool caps size at 129, and size 0 is refused before digits is used.
    size_t digits = size - 1;
    size_t need = (digits + 1) / 2;
    if (size == 0 || need > sizeof(bytes)) {
        return -1;
    }
    // A short read from the random source counts as failure, so the output never holds digits from
    // unfilled bytes.
    if (getrandom(bytes, need, 0) != (ssize_t)need) {
        return -1;
    }
    for (size_t i = 0; i < digits; ++i) {
        uint8_t b = bytes[i / 2];
        out[i] = kHex[(i % 2) == 0 ? (b >> 4) : (b & 0x0F)];
    }
    out[digits] = '\0';
    // Wiped after use because the digits feed the Digest cnonce.
    explicit_bzero(bytes, sizeof(bytes));
    return 0;
}

void HttpClient_DigestResponse(char* out, const char* user, const char* realm, const char* password,
                               const char* nonce, const char* nc, const char* cnonce, const char* qop,
                               const char* method, const char* uri)
{
    char ha1[CODEC_MD5_HEX_SIZE];
    char ha2[CODEC_MD5_HEX_SIZE];
    // HA1 is MD5 of "user:realm:password" and HA2 is MD5 of "method:uri"; both are 32-digit hex
    // texts that are hashed again below.
    Codec_MD5HexOfStrings(ha1, user, ":", realm, ":", password, (const char*)NULL);
    Codec_MD5HexOfStrings(ha2, method, ":", uri, (const char*)NULL);
    // With a qop, nc, cnonce and qop join the final hash; without one, the result is MD5 of
    // "HA1:nonce:HA2".
    if (qop && qop[0] != '\0') {
        Codec_MD5HexOfStrings(out, ha1, ":", nonce, ":", nc, ":", cnonce, ":", qop, ":", ha2,
                              (const char*)NULL);
    } else {
        Codec_MD5HexOfStrings(out, ha1, ":", nonce, ":", ha2, (const char*)NULL);
    }
    explicit_bzero(ha1, sizeof(ha1));
}

/* "auth" when the offered list holds it (RFC 7616 lets a server offer
 * several); otherwise the text as the server gave it. */
static void ChooseQop(const char* offered, char* out, size_t size)
{
    const char* p = offered;
    while (*p != '\0') {
        // Tokens are split on spaces, tabs and commas. For "auth-int, auth" the second token
        // matches; for "auth-int" alone the whole offered text is copied, truncated to size.
        while (*p == ' ' || *p == '\t' || *p == ',') {
            ++p;
        }
        const char* start = p;
        while (*p != '\0' && *p != ',' && *p != ' ' && *p != '\t') {
            ++p;
        }
        if (p - start == 4 && strncasecmp(start, "auth", 4) == 0) {
            SysUtility_Strncpy(out, "auth", size);
            return;
        }
    }
    SysUtility_Strncpy(out, offered, size);
}

static int32_t AddBasic(HttpClientHandle* h, const HttpSide* side, int proxy)
{
    char text[HTTP_BASIC_TEXT_SIZE];
    char code[HTTP_BASIC_CODE_SIZE + 1];
    // user and password are at most 64 characters each, so "user:password" fits the 129-byte text;
    // a truncated text leaves length at -1.
    int n = SysUtility_Snprintf(text, sizeof(text), "%s:%s", side->host.user, side->host.password);
    int32_t rc = HTTP_OK;
    int32_t length = -1;
    if (n >= 0 && (size_t)n < sizeof(text)) {
        length = Codec_Base64EncodeString(text, code, HTTP_BASIC_CODE_SIZE);
    }
    // A negative length from the encoder, or an over-long text, gives HTTP_E_HEADER_TOO_LONG and
    // no line is appended.
    if (length < 0) {
        /* Credentials the encoder refuses must not go out without them. */
        rc = HTTP_E_HEADER_TOO_LONG;
    } else {
        // code has one byte more than the encoder's limit, so this terminator always fits.
        code[length] = '\0';
        if (HttpClient_Append(h->requestHeader, sizeof(h->requestHeader), "%sAuthorization: Basic %s\r\n",
                              proxy ? "Proxy-" : "", code) != 0) {
            rc = HTTP_E_HEADER_TOO_LONG;
        }
    }
    explicit_bzero(text, sizeof(text));
    explicit_bzero(code, sizeof(code));
    return rc;
}

static int32_t AddDigest(HttpClientHandle* h, const HttpSide* side, int proxy)
{
    /* A quote would end the quoted field early and change its meaning. */
    if (strchr(side->host.user, '"') || strchr(h->path, '"')) {
        return HTTP_E_BAD_ARGUMENT;
    }
    const char* method = h->method == HTTP_METHOD_POST ? "POST" : "GET";
    char nc[9];
    // The nonce count goes out as eight lowercase hex digits, for example 1 becomes "00000001",
    // and it is hashed as that same text.
    SysUtility_Snprintf(nc, sizeof(nc), "%08x", side->nonceCount);
    char response[CODEC_MD5_HEX_SIZE];
    char* out = h->requestHeader;
    const size_t size = sizeof(h->requestHeader);
    const char* prefix = proxy ? "Proxy-Authorization" : "Authorization";
    // The proxy line puts a space before algorithm and the server line does not.
    const char* algorithm = proxy ? ", algorithm=MD5" : ",algorithm=MD5";
    int rc = 0;
    if (side->qop[0] != '\0') {
        char qop[HTTP_QOP_SIZE];
        char cnonce[CODEC_MD5_HEX_SIZE];
        ChooseQop(side->qop, qop, sizeof(qop));
        // A failing random source is reported as HTTP_E_NO_MEMORY and no line is written.
        if (HttpClient_RandomHex(cnonce, sizeof(cnonce)) != 0) {
            return HTTP_E_NO_MEMORY;
        }
        HttpClient_DigestResponse(response, side->host.user, side->realm, side->host.password, side->nonce,
                                  nc, cnonce, qop, method, h->path);
        // Each append adds all of its text or none of it, so the results are OR-ed and any failure
        // turns into HTTP_E_HEADER_TOO_LONG.
        rc |= HttpClient_Append(
            out, size,
            "%s: Digest username=\"%s\",realm=\"%s\",nonce=\"%s\",uri=\"%s\",qop=\"%s\",nc=%s,"
            "cnonce=\"%s\",response=\"%s\"%s",
            prefix, side->host.user, side->realm, side->nonce, h->path, qop, nc, cnonce, response, algorithm);
    } else {
        HttpClient_DigestResponse(response, side->host.user, side->realm, side->host.password, side->nonce,
                                  nc, "", "", method, h->path);
        rc |= HttpClient_Append(
            out, size, "%s: Digest username=\"%s\",realm=\"%s\",nonce=\"%s\",uri=\"%s\",response=\"%s\"%s",
            prefix, side->host.user, side->realm, side->nonce, h->path, response, algorithm);
    }
    // opaque is echoed only when the last challenge carried one; the parser empties it on every
    // challenge.
    if (side->opaque[0] != '\0') {
        rc |= HttpClient_Append(out, size, ",opaque=\"%s\"", side->opaque);
    }
    rc |= HttpClient_Append(out, size, "\r\n");
    return rc != 0 ? HTTP_E_HEADER_TOO_LONG : HTTP_OK;
}

int32_t HttpClient_AddAuthorization(HttpClientHandle* h, int proxy)
{
    const HttpSide* side = proxy ? &h->proxy : &h->server;
    // A side with neither user nor password adds nothing whatever its scheme. So does
    // HTTP_AUTH_NONE or any unknown scheme.
    if (side->host.user[0] == '\0' && side->host.password[0] == '\0') {
        return HTTP_OK;
    }
    if (side->host.scheme == HTTP_AUTH_BASIC) {
        return AddBasic(h, side, proxy);
    }
    if (side->host.scheme == HTTP_AUTH_DIGEST) {
        return AddDigest(h, side, proxy);
    }
    return HTTP_OK;
}

/* These would end the quoted value or the header line when the value is
 * written back into the Authorization line. */
static int ValueSafe(const char* value, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        // Only CR, LF and the double quote are refused; other control characters pass.
        if (value[i] == '\r' || value[i] == '\n' || value[i] == '"') {
            return 0;
        }
    }
    return 1;
}

static void ClearChallenge(HttpSide* side)
{
    side->qop[0] = '\0';
    side->realm[0] = '\0';
    side->nonce[0] = '\0';
    side->opaque[0] = '\0';
}

static void CopyValue(char* out, size_t size, const char* value, size_t length)
{
    // Keeps at most size-1 characters and always terminates, so an over-long value is cut rather
    // than refused.
    size_t n = length < size - 1 ? length : size - 1;
    memcpy(out, value, n);
    out[n] = '\0';
}

/* Walks name=value and name="value" pairs within the line only; a value is
 * taken for a name, never for a word found inside another value. */
int HttpClient_ParseChallenge(HttpSide* side, const char* text, size_t length)
{
    size_t i = 0;
    // Only opaque is emptied up front; qop, realm and nonce keep their earlier values unless the
    // new challenge names them.
    side->opaque[0] = '\0';
    while (i < length) {
        while (i < length && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) {
            ++i;
        }
        size_t name = i;
        // A name ends at '=', ',' or a space. A word with no '=' after it is skipped.
        while (i < length && text[i] != '=' && text[i] != ',' && text[i] != ' ') {
            ++i;
        }
        size_t nameLength = i - name;
        while (i < length && text[i] == ' ') {
            ++i;
        }
        if (i >= length || text[i] != '=') {
            continue;
        }
        ++i;
        while (i < length && text[i] == ' ') {
            ++i;
        }
        size_t value = i;
        size_t valueLength = 0;
        // A quoted value runs to the next quote, so commas inside it stay in the value:
        // qop="auth,auth-int" stores "auth,auth-int". An unclosed quote takes the rest of the
        // text.
        if (i < length && text[i] == '"') {
            value = ++i;
            while (i < length && text[i] != '"') {
                ++i;
            }
            valueLength = i - value;
            if (i < length) {
                ++i;
            }
        } else {
            while (i < length && text[i] != ',' && text[i] != ' ') {
                ++i;
            }
            valueLength = i - value;
        }
        const char* n = text + name;
        int wanted =
            (nameLength == 5 && (strncasecmp(n, "nonce", 5) == 0 || strncasecmp(n, "realm", 5) == 0)) ||
            (nameLength == 3 && strncasecmp(n, "qop", 3) == 0) ||
            (nameLength == 6 && strncasecmp(n, "opaque", 6) == 0);
        // Only the four stored names are checked. An unsafe value elsewhere is ignored, but one
        // here empties all four fields and stops the parse.
        if (wanted && !ValueSafe(text + value, valueLength)) {
            ClearChallenge(side);
            return -1;
        }
        if (nameLength == 5 && strncasecmp(n, "nonce", 5) == 0) {
            // nonce and opaque are passed one byte less than their arrays, so each keeps at most
            // 128 characters.
            CopyValue(side->nonce, sizeof(side->nonce) - 1, text + value, valueLength);
        } else if (nameLength == 5 && strncasecmp(n, "realm", 5) == 0) {
            CopyValue(side->realm, sizeof(side->realm), text + value, valueLength);
        } else if (nameLength == 3 && strncasecmp(n, "qop", 3) == 0) {
            CopyValue(side->qop, sizeof(side->qop), text + value, valueLength);
        } else if (nameLength == 6 && strncasecmp(n, "opaque", 6) == 0) {
            CopyValue(side->opaque, sizeof(side->opaque) - 1, text + value, valueLength);
        }
    }
    return 0;
}
