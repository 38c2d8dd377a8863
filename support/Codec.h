/* Base64 (standard alphabet, "=" padding) and MD5 with a helper that hashes
 * a list of texts into lowercase hex. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Room for the hex digest of Codec_MD5HexOfStrings, its NUL included. */
#define CODEC_MD5_HEX_SIZE 33
#define CODEC_MD5_DIGEST_SIZE 16

/* Value 0..63 of a base64 character; anything else ("=" too) gives 0. */
int Codec_Base64DecodeChar(char c);

/* Decodes a NUL-terminated text into out and writes a NUL behind the bytes.
 * Returns the byte count, or -1 when (L/4)*3 > size-1 or the text is not
 * base64 (a character outside the alphabet, or "=" anywhere but the padding
 * of the last group). A trailing group of fewer than 4 characters is ignored. */
int32_t Codec_Base64Decode(const char* text, uint8_t* out, size_t size);

/* Encodes a NUL-terminated text; -1 when 4*(L/3 + L%3) > size-1. Writes no
 * terminator: the caller ends the text. */
int32_t Codec_Base64EncodeString(const char* text, char* out, size_t size);

/* Encodes length bytes; -1 when the 4*ceil(length/3) characters do not fit
 * size. Writes no terminator. */
int32_t Codec_Base64EncodeBuffer(const uint8_t* data, size_t length, char* out, size_t size);

/* 3 bytes in, 4 characters out. */
void Codec_Base64EncodeGroup(const uint8_t in[3], char out[4]);

/* RFC 1321 context, in 32-bit words whatever the platform's long is. */
typedef struct CodecMD5Context {
    uint32_t state[4];
    uint32_t count[2]; /* bits, low word first */
    uint8_t buffer[64];
} CodecMD5Context;

void Codec_MD5Init(CodecMD5Context* context);
void Codec_MD5Update(CodecMD5Context* context, const uint8_t* input, size_t length);
/* Writes the digest and wipes the context. */
void Codec_MD5Final(uint8_t digest[CODEC_MD5_DIGEST_SIZE], CodecMD5Context* context);
void Codec_MD5Transform(uint32_t state[4], const uint8_t block[64]);
void Codec_MD5Encode(uint8_t* output, const uint32_t* input, size_t length);
void Codec_MD5Decode(uint32_t* output, const uint8_t* input, size_t length);

/* MD5 of the concatenation of the texts (the list ends with a null pointer)
 * as 32 lowercase hex digits and a NUL into out[CODEC_MD5_HEX_SIZE]. */
#if defined(__GNUC__)
__attribute__((sentinel))
#endif
void Codec_MD5HexOfStrings(char* out, ...);

#ifdef __cplusplus
}
#endif
