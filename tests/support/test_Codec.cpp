// Base64 and MD5 against the RFC vectors and against OpenSSL.
#include "Codec.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Decodes into size plus eight spare bytes preset to 0xAA while telling the decoder only size.
// After a success, the byte after the data must be NUL and every later byte must still be 0xAA. A
// negative result gives an empty string and skips these checks.
std::string decode(const char* text, size_t size, int32_t* result)
{
    std::vector<uint8_t> out(size + 8, 0xAA);
    *result = Codec_Base64Decode(text, out.data(), size);
    if (*result < 0)
        return std::string();
    // The NUL follows the bytes, and nothing is touched past it.
    EXPECT_EQ(out[*result], 0);
    for (size_t i = *result + 1; i < out.size(); i++)
        EXPECT_EQ(out[i], 0xAA) << "byte " << i << " written";
    return std::string(out.begin(), out.begin() + *result);
}

// Same guard for the string encoder, with '#' as filler. The check starts at the returned count,
// so a success must leave the byte after its characters unwritten, and a refusal (used is 0) must
// write nothing at all.
std::string encodeString(const std::string& text, size_t size, int32_t* result)
{
    std::vector<char> out(size + 8, '#');
    *result = Codec_Base64EncodeString(text.c_str(), out.data(), size);
    int32_t used = *result < 0 ? 0 : *result;
    for (size_t i = used; i < out.size(); i++)
        EXPECT_EQ(out[i], '#') << "byte " << i << " written";
    return std::string(out.data(), used);
}

struct Rfc4648Case {
    const char* plain;
    const char* encoded;
};

// Every started group of three bytes gives four characters, and a short last group is padded with
// '='. For example, 'fo' is one group of two bytes, so 'Zm8=' has one pad.
const Rfc4648Case kRfc4648[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {"Man", "TWFu"},
    {"Ma", "TWE="},
    {"M", "TQ=="},
    {"abc", "YWJj"},
    {"ab", "YWI="},
    {"a", "YQ=="},
};

// Each row is checked three ways: string encode and decode with a limit of 64, and buffer encode
// into 16 characters. The 16 is enough because the longest encoding here has 8.
TEST(Codec, Rfc4648VectorsBothWays)
{
    for (const auto& c : kRfc4648) {
        int32_t r;
        EXPECT_EQ(encodeString(c.plain, 64, &r), c.encoded) << c.plain;
        EXPECT_EQ(r, (int32_t)strlen(c.encoded));
        std::string plain = decode(c.encoded, 64, &r);
        EXPECT_EQ(r, (int32_t)strlen(c.plain)) << c.encoded;
        EXPECT_EQ(plain, c.plain);
        char buf[16];
        EXPECT_EQ(Codec_Base64EncodeBuffer((const uint8_t*)c.plain, strlen(c.plain), buf, sizeof buf),
                  (int32_t)strlen(c.encoded));
        EXPECT_EQ(std::string(buf, strlen(c.encoded)), c.encoded);
    }
}

// Letters, digits, '+' and '/' give their alphabet index. '=', '-' and a byte above 0x7F all give
// 0, the same as 'A', so this value alone cannot tell padding or a foreign character from 'A'.
TEST(Codec, DecodeChar)
{
    EXPECT_EQ(Codec_Base64DecodeChar('A'), 0);
    EXPECT_EQ(Codec_Base64DecodeChar('z'), 51);
    EXPECT_EQ(Codec_Base64DecodeChar('9'), 61);
    EXPECT_EQ(Codec_Base64DecodeChar('+'), 62);
    EXPECT_EQ(Codec_Base64DecodeChar('/'), 63);
    EXPECT_EQ(Codec_Base64DecodeChar('='), 0);
    EXPECT_EQ(Codec_Base64DecodeChar('-'), 0);
    EXPECT_EQ(Codec_Base64DecodeChar('\xC3'), 0);
}

struct DecodeCase {
    const char* text;
    size_t size;
    int32_t result;
    const char* bytes;
};

TEST(Codec, DecodeTable)
{
    // Room is counted per whole group of three bytes plus the NUL: 'TWE=' yields two bytes but
    // needs 3 + 1 = 4, so size 3 fails, and empty text still needs size 1. 'TWF' gives 0 bytes,
    // and '=' in the first two places of a group is refused.
    const DecodeCase cases[] = {
        {"TWFuTWFu", 6, -1, ""},  // 6 bytes need room for the NUL too
        {"TWFuTWFu", 7, 6, "ManMan"},
        {"TWE=", 4, 2, "Ma"},  // room checked on whole groups
        {"TWE=", 3, -1, ""},
        {"TWFuT", 4, 3, "Man"},  // a trailing partial group is ignored
        {"TWF", 4, 0, ""},
        {"", 1, 0, ""},
        {"", 0, -1, ""},
        {"TQ==TWFu", 16, -1, ""},  // padding inside the text is corrupt
        {"TQ=u", 16, -1, ""},
        {"=QAA", 16, -1, ""},
        {"T=AA", 16, -1, ""},
        {"TW-u", 16, -1, ""},  // outside the alphabet
        {"TW u", 16, -1, ""},
        {"TWFu\n", 16, 3, "Man"},  // lone trailing character: partial group
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const auto& c = cases[i];
        int32_t r;
        std::string bytes = decode(c.text, c.size, &r);
        EXPECT_EQ(r, c.result) << "row " << i << " " << c.text;
        if (r >= 0) {
            EXPECT_EQ(bytes, c.bytes) << "row " << i;
        }
    }
}

// Worked at size 128: 92 bytes count 120 + 8 = 128 and are refused, though they encode to 124. 91
// counts 120 + 4 = 124 and fits, and 93 is 31 whole groups, 124, and fits. 94 counts 124 + 4 = 128
// and is refused.
TEST(Codec, EncodeStringSizeRuleAt128)
{
    // The bound counts 4 characters per leftover byte: 92 and 94 up are refused.
    const struct {
        size_t length;
        bool fits;
    } cases[] = {{90, true}, {91, true}, {92, false}, {93, true}, {94, false}, {95, false}, {96, false}};
    for (const auto& c : cases) {
        int32_t r;
        std::string text(c.length, 'x');
        encodeString(text, 128, &r);
        int32_t expected = c.fits ? (int32_t)(4 * ((c.length + 2) / 3)) : -1;
        EXPECT_EQ(r, expected) << c.length;
    }
    int32_t r;
    encodeString("", 1, &r);
    EXPECT_EQ(r, 0);
    encodeString("a", 0, &r);
    EXPECT_EQ(r, -1);
}

// Five bytes encode to 8 characters. Sizes 0 to 7 must be refused with nothing written, and sizes
// 8 and 9 must return 8 and leave every byte from index 8 on untouched.
TEST(Codec, EncodeBufferNeverWritesPastSize)
{
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    for (size_t size = 0; size <= 9; size++) {
        char out[16];
        memset(out, '#', sizeof out);
        int32_t r = Codec_Base64EncodeBuffer(data, sizeof data, out, size);
        EXPECT_EQ(r, size >= 8 ? 8 : -1) << size;
        for (size_t i = r < 0 ? 0 : r; i < sizeof out; i++)
            EXPECT_EQ(out[i], '#') << "size " << size << " byte " << i;
    }
}

// Each length from 0 to 300, with a fixed seed so a failure repeats, is checked against OpenSSL's
// EVP_EncodeBlock, which adds a NUL after its n characters. Our encoder gets exactly n as its size
// and must return n and leave ours[n] as '#'.
TEST(Codec, RandomBuffersAgainstOpenSsl)
{
    std::mt19937 rng(1234);
    for (size_t length = 0; length <= 300; length++) {
        std::vector<uint8_t> data(length);
        for (auto& b : data)
            b = (uint8_t)rng();
        std::vector<unsigned char> expected(4 * ((length + 2) / 3) + 1);
        int n = EVP_EncodeBlock(expected.data(), data.data(), (int)length);
        std::vector<char> ours(n + 1, '#');
        ASSERT_EQ(Codec_Base64EncodeBuffer(data.data(), length, ours.data(), n), n);
        ASSERT_EQ(std::string(ours.data(), n), std::string((const char*)expected.data(), n));
        EXPECT_EQ(ours[n], '#');

        // Rounding the last group up adds at most two bytes and the NUL one more, so length + 3 is
        // the most decode can need.
        std::vector<uint8_t> back(length + 4);
        ASSERT_EQ(Codec_Base64Decode((const char*)expected.data(), back.data(), back.size()),
                  (int32_t)length);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin())) << length;
    }
}

// Hashes data in two Update calls cut at split, clamped to length, and returns 32 lowercase hex
// digits. Each snprintf writes two digits and a NUL that the next call overwrites, and the last
// NUL ends the string at hex[32].
std::string md5Hex(const uint8_t* data, size_t length, size_t split)
{
    CodecMD5Context context;
    Codec_MD5Init(&context);
    if (split > length)
        split = length;
    Codec_MD5Update(&context, data, split);
    Codec_MD5Update(&context, data + split, length - split);
    uint8_t digest[16];
    Codec_MD5Final(digest, &context);
    char hex[33];
    for (int i = 0; i < 16; i++)
        snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

TEST(Codec, Rfc1321Suite)
{
    const struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(md5Hex((const uint8_t*)c.text, strlen(c.text), 0), c.digest) << c.text;
        char hex[CODEC_MD5_HEX_SIZE];
        Codec_MD5HexOfStrings(hex, c.text, (const char*)nullptr);
        EXPECT_STREQ(hex, c.digest);
    }
}

// MD5 padding adds a 0x80 byte and an 8-byte length, so 55 bytes fit one 64-byte block, 56 need
// two, and 119 and 120 cross the next edge the same way. Splits past the length are clamped to it
// by md5Hex.
TEST(Codec, BlockBoundariesAndSplitsAgainstOpenSsl)
{
    std::mt19937 rng(99);
    for (size_t length : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 121, 128, 1000}) {
        std::vector<uint8_t> data(length);
        for (auto& b : data)
            b = (uint8_t)rng();
        unsigned char expected[MD5_DIGEST_LENGTH];
        unsigned int n = 0;
        EVP_Digest(data.data(), length, expected, &n, EVP_md5(), nullptr);
        char hex[33];
        for (int i = 0; i < 16; i++)
            snprintf(hex + 2 * i, 3, "%02x", expected[i]);
        for (size_t split : {(size_t)0, (size_t)1, (size_t)63, (size_t)64, length / 2, length})
            EXPECT_EQ(md5Hex(data.data(), length, split), hex) << length << "/" << split;
    }
}

TEST(Codec, HexOfStringsConcatenates)
{
    char one[CODEC_MD5_HEX_SIZE];
    char three[CODEC_MD5_HEX_SIZE];
    Codec_MD5HexOfStrings(one, "abc", (const char*)nullptr);
    Codec_MD5HexOfStrings(three, "a", "b", "c", (const char*)nullptr);
    EXPECT_STREQ(one, "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_STREQ(one, three);
}

// The hex text written into ha1 and ha2 goes back in as plain string arguments, so each result
// must be NUL-terminated lowercase hex.
TEST(Codec, Rfc2617DigestExample)
{
    char ha1[CODEC_MD5_HEX_SIZE];
    char ha2[CODEC_MD5_HEX_SIZE];
    char response[CODEC_MD5_HEX_SIZE];
    Codec_MD5HexOfStrings(ha1, "Mufasa", ":", "testrealm@host.com", ":", "Circle Of Life",
                          (const char*)nullptr);
    EXPECT_STREQ(ha1, "939e7578ed9e3c518a452acee763bce9");
    Codec_MD5HexOfStrings(ha2, "GET", ":", "/dir/index.html", (const char*)nullptr);
    EXPECT_STREQ(ha2, "39aff3a2bab6126f332b942af96d3366");
    Codec_MD5HexOfStrings(response, ha1, ":", "dcd98b7102dd2f0e8b11d0f600bfb0c093", ":", "00000001", ":",
                          "0a4f113b", ":", "auth", ":", ha2, (const char*)nullptr);
    EXPECT_STREQ(response, "6629fae49393a05397450978507c4ef1");
}

// Every byte of the context, read through a uint8_t pointer, must be zero after Final.
TEST(Codec, FinalWipesContext)
{
    CodecMD5Context context;
    Codec_MD5Init(&context);
    Codec_MD5Update(&context, (const uint8_t*)"secret", 6);
    uint8_t digest[16];
    Codec_MD5Final(digest, &context);
    const uint8_t* p = (const uint8_t*)&context;
    for (size_t i = 0; i < sizeof context; i++)
        EXPECT_EQ(p[i], 0) << i;
}

}  // namespace
