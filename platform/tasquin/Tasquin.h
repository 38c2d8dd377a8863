/* Tasquin: HTTP scheduling (stand-in for the camera maker's library).
 *
 * An agent runs GET transfers on worker threads of its own and reports each
 * step through a callback on one of them: the start (status 0 for a 200
 * answer), then one callback per ReadData with the bytes read, and at the
 * end of the body TASQUIN_S_COMPLETE with no bytes. Callbacks may call
 * ReadData, Release, InitEx and RemoveToken; no lock is held during them.
 * HTTPS trusts the CA bundle named by CAMERA_CA_BUNDLE when it is set, else
 * any camera certificate. After SCHEAGENT_Release has returned, no callback
 * of the agent arrives.
 *
 * A transfer fails with TASQUIN_E_TIMEOUT when its token's budget is spent,
 * or when no byte has arrived for the idle time-out (20 s), so a camera that
 * stalls holds a worker for seconds, not for the whole budget.
 */
#ifndef TASQUIN_H
#define TASQUIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TASQUIN_API __attribute__((visibility("default")))

typedef struct TasquinAgent TasquinAgent;
typedef uint32_t TasquinTransfer; /* 0: none */

/* Words 0 and 1 are the caller's (0, and the transfer's time budget in ms);
   word 2 the token's own address; word 3 the library's. */
typedef struct TasquinToken {
    uint32_t reserved;
    uint32_t budgetMs;
    struct TasquinToken* self;
    uintptr_t library;
} TasquinToken;

/* Zeroed by the caller, filled by SMO_HttpRequest_SetConnURL. */
typedef struct TasquinHttpRequest {
    char url[3392];
    char user[256];
    char password[256];
    uint32_t reserved[6];
    uint32_t https;
} TasquinHttpRequest;

typedef struct TasquinNotice {
    void* item; /* hand back to COMMON_TI_ReadData */
    void* context;
    uint32_t bytes; /* read into the block by this step */
    uint32_t reserved;
    int32_t status; /* 0, an end code, or a failure */
} TasquinNotice;

#ifdef __cplusplus
static_assert(sizeof(TasquinHttpRequest) == 3932, "TasquinHttpRequest layout");
#endif

typedef void (*TasquinCallback)(const TasquinNotice* notice);

/* End codes: the body is complete (by its length) or the peer closed. */
#define TASQUIN_S_COMPLETE ((int32_t)0x800700F4)
#define TASQUIN_S_CLOSED ((int32_t)0x80070071)
/* Failures. */
#define TASQUIN_E_HANDLE ((int32_t)0x80070006)
#define TASQUIN_E_MEMORY ((int32_t)0x8007000E)
#define TASQUIN_E_TRANSFER ((int32_t)0x8007001F) /* broken answer, other status, TLS */
#define TASQUIN_E_ARGUMENT ((int32_t)0x80070057)
#define TASQUIN_E_STATE ((int32_t)0x8007139F) /* not ready for that call */
#define TASQUIN_E_CONNECT ((int32_t)0x800704C9)
#define TASQUIN_E_TIMEOUT ((int32_t)0x800705B4)
#define TASQUIN_E_HTTP_401 ((int32_t)0x80070082)
#define TASQUIN_E_HTTP_404 ((int32_t)0x80070083)
#define TASQUIN_E_HTTP_403 ((int32_t)0x80070084)
#define TASQUIN_E_HTTP_400 ((int32_t)0x8007008F)

TASQUIN_API int32_t SCHEAGENT_Initialize(TasquinAgent** agent, int32_t mode);
/* Ends every transfer, waits for running callbacks; *agent becomes null. */
TASQUIN_API int32_t SCHEAGENT_Release(TasquinAgent** agent);
/* Withdraws the transfers started under the token: no further callbacks
   for them. A null token does nothing. */
TASQUIN_API int32_t SCHEAGENT_RemoveToken(TasquinAgent* agent, int32_t mode, TasquinToken* token);
/* url: http:// or https://host:port/path; the login is Basic or Digest, as
   the camera asks. */
TASQUIN_API int32_t SMO_HttpRequest_SetConnURL(TasquinHttpRequest* request, const char* url, const char* user,
                                               const char* password, int32_t r1, int32_t r2, int32_t r3,
                                               int32_t r4, int32_t r5, int32_t r6);
TASQUIN_API int32_t STATOKEN_TouchToken(TasquinToken* token);
/* Copies the request and starts the GET; *transfer is written before any
   callback can run. Negative: nothing started, no callback. */
TASQUIN_API int32_t SMO_HttpRequest_InitEx(TasquinAgent* agent, TasquinToken* token, TasquinCallback callback,
                                           void* context, const TasquinHttpRequest* request,
                                           TasquinTransfer* transfer, int32_t https);
/* Reads up to `size` body bytes into block; the callback gets the count, or
   TASQUIN_S_COMPLETE with no bytes at the end. Negative: no read started. */
TASQUIN_API int32_t COMMON_TI_ReadData(TasquinTransfer transfer, void* item, TasquinCallback callback,
                                       void* context, uint32_t size, void* block, int32_t mode);
TASQUIN_API int32_t COMMON_TI_Release(TasquinTransfer* transfer);

/* Test hook: the idle time-out of transfers started from now on, in ms;
   0 restores the default. */
TASQUIN_API void TasquinStandIn_SetIdleTimeout(uint32_t ms);

#ifdef __cplusplus
}
#endif

#endif
