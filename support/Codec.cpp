// Base64 and MD5.
#include "Codec.h"

#include <stdarg.h>
#include <string.h>

namespace {

// A character's position in this string is the 6-bit value it encodes.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 for a character outside the alphabet, so the decoder can refuse it.
int ValueOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

extern "C" int Codec_Base64DecodeChar(char c)
{
    int v = ValueOf(c);
    // Characters outside the alphabet read as 0 here, the same as 'A'. The decoder below uses
    // ValueOf so it can refuse them.
    return v < 0 ? 0 : v;
}

extern "C" int32_t Codec_Base64Decode(const char* text, uint8_t* out, size_t size)
{
    if (text == nullptr || out == nullptr || size == 0)
        return -1;
    size_t length = strlen(text);
    // Only whole groups of four are decoded: a text of 7 characters yields one group, and its last
    // 3 characters are ignored.
    size_t groups = length / 4;
    // Each group needs up to 3 bytes, plus the terminating zero at out[written]. A size of 4 takes
    // one group, and so does a size of 6.
    if (groups * 3 > size - 1 || groups * 3 > INT32_MAX)
        return -1;
    size_t written = 0;
    for (size_t g = 0; g < groups; g++) {
        const char* p = text + g * 4;
        int a = ValueOf(p[0]);
        int b = ValueOf(p[1]);
        if (a < 0 || b < 0)
            return -1;
        // The first byte is made of a's 6 bits and the top 2 bits of b.
        out[written++] = (uint8_t)((a << 2) | (b >> 4));
        bool last = g + 1 == groups;
        if (p[2] == '=') {
            // Padding only ends the text: "==" in the last group, nothing after it.
            if (p[3] != '=' || !last)
                return -1;
            break;
        }
        int c = ValueOf(p[2]);
        if (c < 0)
            return -1;
        out[written++] = (uint8_t)(((b & 0x0f) << 4) | (c >> 2));
        // "TWE=" stops here with 2 bytes ("Ma"), while "TQ==" stops at the check above with 1 byte
        // ("M").
        if (p[3] == '=') {
            if (!last)
                return -1;
            break;
        }
        int d = ValueOf(p[3]);
        if (d < 0)
            return -1;
        out[written++] = (uint8_t)(((c & 0x03) << 6) | d);
    }
    // The terminator is written but not counted in the result.
    out[written] = 0;
    return (int32_t)written;
}

extern "C" void Codec_Base64EncodeGroup(const uint8_t in[3], char out[4])
{
    // The 24 input bits split into four 6-bit indices: bytes 4D 61 6E ("Man") give 19, 22, 5 and
    // 46, that is "TWFu".
    out[0] = kAlphabet[in[0] >> 2];
    out[1] = kAlphabet[((in[0] & 0x03) << 4) | (in[1] >> 4)];
    out[2] = kAlphabet[((in[1] & 0x0f) << 2) | (in[2] >> 6)];
    out[3] = kAlphabet[in[2] & 0x3f];
}

namespace {

// Caller has checked the room: 4 * ceil(length / 3) characters.
size_t Encode(const uint8_t* data, size_t length, char* out)
{
    size_t n = 0;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        Codec_Base64EncodeGroup(data + i, out + n);
        n += 4;
    }
    // One or two leftover bytes are padded with zero bytes and encoded, then the unused characters
    // are overwritten by '='. "M" gives "TQ==".
    size_t left = length - i;
    if (left > 0) {
        uint8_t tail[3] = {data[i], left == 2 ? data[i + 1] : (uint8_t)0, 0};
        Codec_Base64EncodeGroup(tail, out + n);
        if (left == 1)
            out[n + 2] = '=';
        out[n + 3] = '=';
        n += 4;
    }
    // The result is the count of characters written; no terminator is added.
    return n;
}

}  // namespace

extern "C" int32_t Codec_Base64EncodeString(const char* text, char* out, size_t size)
{
    if (text == nullptr || out == nullptr || size == 0)
        return -1;
    size_t length = strlen(text);
    // This bound counts 4 characters per leftover byte; callers size their
    // buffers by it (a 128-byte Basic buffer takes 91 characters and 93).
    if (length > (size_t)INT32_MAX / 2 || 4 * (length / 3 + length % 3) > size - 1)
        return -1;
    // Encode adds no terminator, so the byte kept free by size - 1 stays as it was.
    return (int32_t)Encode((const uint8_t*)text, length, out);
}

extern "C" int32_t Codec_Base64EncodeBuffer(const uint8_t* data, size_t length, char* out, size_t size)
{
    // Null data is accepted only for an empty buffer, which encodes to nothing and returns 0.
    if ((data == nullptr && length > 0) || out == nullptr)
        return -1;
    // This bound is exact and leaves no room for a terminator: 5 bytes need 8 characters and fit a
    // size of 8.
    if (length > (size_t)INT32_MAX / 2 || 4 * ((length + 2) / 3) > size)
        return -1;
    return (int32_t)Encode(data, length, out);
}

// MD5 after RFC 1321, with every word 32 bits wide.
namespace {

inline uint32_t Rotl(uint32_t x, int n)
{
    // n must be 1..31, since a shift by 32 is undefined; every step below uses 4..23.
    return (x << n) | (x >> (32 - n));
}

#define MD5_F(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define MD5_G(x, y, z) (((x) & (z)) | ((y) & ~(z)))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Each step adds the round function, a message word and a constant to a, rotates a and adds b. a
// is named several times, so the arguments must be plain variables.
#define MD5_STEP(f, a, b, c, d, x, s, ac)               \
    do {                                                \
        (a) += f((b), (c), (d)) + (x) + (uint32_t)(ac); \
        (a) = Rotl((a), (s));                           \
        (a) += (b);                                     \
    } while (0)

// The padding is a single 1 bit followed by zeros; Final takes only as much of it as the last
// block needs.
const uint8_t kPadding[64] = {0x80};

}  // namespace

// Words go out lowest byte first. length counts bytes and is a multiple of 4 in every call in this
// file.
extern "C" void Codec_MD5Encode(uint8_t* output, const uint32_t* input, size_t length)
{
    for (size_t i = 0, j = 0; j < length; i++, j += 4) {
        output[j] = (uint8_t)(input[i] & 0xff);
        output[j + 1] = (uint8_t)((input[i] >> 8) & 0xff);
        output[j + 2] = (uint8_t)((input[i] >> 16) & 0xff);
        output[j + 3] = (uint8_t)((input[i] >> 24) & 0xff);
    }
}

extern "C" void Codec_MD5Decode(uint32_t* output, const uint8_t* input, size_t length)
{
    // This is the reverse step: four bytes, lowest first, make each word.
    for (size_t i = 0, j = 0; j < length; i++, j += 4)
        output[i] = (uint32_t)input[j] | ((uint32_t)input[j + 1] << 8) | ((uint32_t)input[j + 2] << 16) |
                    ((uint32_t)input[j + 3] << 24);
}

extern "C" void Codec_MD5Transform(uint32_t state[4], const uint8_t block[64])
{
    // The rounds work on copies, and the block's result is added back to the state at the end.
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t x[16];
    Codec_MD5Decode(x, block, 64);

    // Round 1 takes the words in order with shifts 7, 12, 17 and 22. Round 2 takes word (1 + 5i)
    // mod 16, round 3 takes (5 + 3i) mod 16, and round 4 takes 7i mod 16.
    MD5_STEP(MD5_F, a, b, c, d, x[0], 7, 0xd76aa478);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 12, 0xe8c7b756);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 17, 0x242070db);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 22, 0xc1bdceee);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 7, 0xf57c0faf);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 12, 0x4787c62a);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 17, 0xa8304613);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 22, 0xfd469501);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 7, 0x698098d8);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 12, 0x8b44f7af);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 17, 0xffff5bb1);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 22, 0x895cd7be);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 7, 0x6b901122);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 12, 0xfd987193);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 17, 0xa679438e);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 22, 0x49b40821);

    MD5_STEP(MD5_G, a, b, c, d, x[1], 5, 0xf61e2562);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 9, 0xc040b340);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 14, 0x265e5a51);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 5, 0xd62f105d);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 9, 0x02441453);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 14, 0xd8a1e681);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 5, 0x21e1cde6);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 9, 0xc33707d6);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 14, 0xf4d50d87);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 20, 0x455a14ed);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 5, 0xa9e3e905);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 9, 0xfcefa3f8);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 14, 0x676f02d9);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

    MD5_STEP(MD5_H, a, b, c, d, x[5], 4, 0xfffa3942);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 11, 0x8771f681);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 16, 0x6d9d6122);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 23, 0xfde5380c);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 4, 0xa4beea44);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 23, 0xbebfbc70);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 4, 0x289b7ec6);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 11, 0xeaa127fa);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 16, 0xd4ef3085);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 23, 0x04881d05);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 4, 0xd9d4d039);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 11, 0xe6db99e5);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 23, 0xc4ac5665);

    MD5_STEP(MD5_I, a, b, c, d, x[0], 6, 0xf4292244);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 10, 0x432aff97);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 15, 0xab9423a7);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 21, 0xfc93a039);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 6, 0x655b59c3);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 15, 0xffeff47d);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 21, 0x85845dd1);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 15, 0xa3014314);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 21, 0x4e0811a1);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 6, 0xf7537e82);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 10, 0xbd3af235);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 21, 0xeb86d391);

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    // Key material from the input must not linger on the stack.
    memset(x, 0, sizeof x);
}

extern "C" void Codec_MD5Init(CodecMD5Context* context)
{
    // count holds the message length in bits as 64 bits, low word first.
    context->count[0] = 0;
    context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    memset(context->buffer, 0, sizeof context->buffer);
}

extern "C" void Codec_MD5Update(CodecMD5Context* context, const uint8_t* input, size_t length)
{
    // index is the number of bytes already waiting in the buffer: the bit count divided by 8,
    // modulo 64.
    size_t index = (context->count[0] >> 3) & 0x3f;
    // The 64-bit sum carries from the low count word into the high one.
    uint64_t bits = ((uint64_t)context->count[1] << 32 | context->count[0]) + ((uint64_t)length << 3);
    context->count[0] = (uint32_t)bits;
    context->count[1] = (uint32_t)(bits >> 32);
    size_t partLength = 64 - index;
    size_t i = 0;
    // With 60 bytes buffered and 100 new ones, 4 complete the buffer, one whole block comes
    // straight from input[4..68), and the last 32 wait at buffer offset 0.
    if (length >= partLength) {
        memcpy(context->buffer + index, input, partLength);
        Codec_MD5Transform(context->state, context->buffer);
        for (i = partLength; i + 63 < length; i += 64)
            Codec_MD5Transform(context->state, input + i);
        index = 0;
    }
    if (length > i)
        memcpy(context->buffer + index, input + i, length - i);
}

extern "C" void Codec_MD5Final(uint8_t digest[CODEC_MD5_DIGEST_SIZE], CodecMD5Context* context)
{
    uint8_t bits[8];
    // The length is captured before padding, because the padding updates add to it.
    Codec_MD5Encode(bits, context->count, 8);
    size_t index = (context->count[0] >> 3) & 0x3f;
    // Padding leaves 56 bytes in the last block so the 8 length bytes end it. 10 buffered bytes
    // take 46 bytes of padding, and 60 take 60.
    size_t padLength = index < 56 ? 56 - index : 120 - index;
    Codec_MD5Update(context, kPadding, padLength);
    Codec_MD5Update(context, bits, 8);
    Codec_MD5Encode(digest, context->state, 16);
    // The context is wiped and must be passed to Codec_MD5Init again before reuse.
    memset(context, 0, sizeof *context);
}

extern "C" void Codec_MD5HexOfStrings(char* out, ...)
{
    static const char hex[] = "0123456789abcdef";
    CodecMD5Context context;
    Codec_MD5Init(&context);
    va_list args;
    va_start(args, out);
    // The argument list ends at a null pointer. The strings are hashed as one run, so ("a", "bc")
    // and ("abc") give the same digest.
    for (const char* s = va_arg(args, const char*); s != nullptr; s = va_arg(args, const char*))
        Codec_MD5Update(&context, (const uint8_t*)s, strlen(s));
    va_end(args);
    uint8_t digest[CODEC_MD5_DIGEST_SIZE];
    Codec_MD5Final(digest, &context);
    for (int i = 0; i < CODEC_MD5_DIGEST_SIZE; i++) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 0x0f];
    }
    // out needs 33 bytes: 32 hex digits, high nibble first, and the terminator.
    out[32] = 0;
}
