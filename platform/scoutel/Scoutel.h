/* Scoutel: camera discovery (stand-in for the camera maker's library).
 *
 * A discovery handle owns a UDP socket on 127.0.0.1, a receiver thread that
 * drains it and a thread that reports each camera that answers through the
 * callback, so a burst of answers is kept whole while callbacks run. Probes go only to the targets named by
 * the environment variable SCOUTEL_TARGETS ("127.0.0.1:19750,127.0.0.2:19750"), or those set with
 * ScoutelStandIn_SetTargets; the default is 127.0.0.1:19750, camsim's
 * default discovery port. Targets and answers outside 127.0.0.0/8 are
 * refused: this stand-in never sends to a LAN or broadcast address.
 *
 * After Scoutel_Stop and Scoutel_Close have returned, no callback of the
 * handle arrives. Each handle is used by one thread; several may live at
 * once.
 */
#ifndef SCOUTEL_H
#define SCOUTEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SCOUTEL_API __attribute__((visibility("default")))

/* The camera record as discovery delivers it: 276 bytes, byte-packed. */
#pragma pack(push, 1)
typedef struct ScoutelRecord {
    char firmware[44]; /* NUL-terminated, 8-bit */
    uint8_t mac[6];
    char ip[20];    /* dotted IPv4, NUL-terminated */
    char model[44]; /* UTF-8, may be empty */
    uint16_t httpPort;
    uint8_t reserved[160];
} ScoutelRecord;

typedef struct ScoutelCreateParams {
    uint32_t reserved0;
    uint16_t localPort; /* UDP port on 127.0.0.1; 0 is refused */
    uint16_t reserved1;
    uint32_t reserved2;
} ScoutelCreateParams;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ScoutelRecord) == 276, "ScoutelRecord layout");
static_assert(__builtin_offsetof(ScoutelRecord, mac) == 44, "ScoutelRecord layout");
static_assert(__builtin_offsetof(ScoutelRecord, ip) == 50, "ScoutelRecord layout");
static_assert(__builtin_offsetof(ScoutelRecord, model) == 70, "ScoutelRecord layout");
static_assert(__builtin_offsetof(ScoutelRecord, httpPort) == 114, "ScoutelRecord layout");
static_assert(__builtin_offsetof(ScoutelRecord, reserved) == 116, "ScoutelRecord layout");
static_assert(sizeof(ScoutelCreateParams) == 12, "ScoutelCreateParams layout");
static_assert(__builtin_offsetof(ScoutelCreateParams, localPort) == 4, "ScoutelCreateParams layout");
#endif

/* Event code of a camera found. */
#define SCOUTEL_EVENT_FOUND 1

/* Result codes: 0 success, negative failure (a family of its own). */
#define SCOUTEL_E_ARGUMENT ((int32_t)0x80F10001)
#define SCOUTEL_E_HANDLE ((int32_t)0x80F10002)
#define SCOUTEL_E_SOCKET ((int32_t)0x80F10003)
#define SCOUTEL_E_PORT_IN_USE ((int32_t)0x80F10004)
#define SCOUTEL_E_NOT_STARTED ((int32_t)0x80F10005)
#define SCOUTEL_E_THREAD ((int32_t)0x80F10006)
#define SCOUTEL_E_NO_TARGET ((int32_t)0x80F10007)
#define SCOUTEL_E_FULL ((int32_t)0x80F10008)

/* The record is valid only during the call; the result is ignored. */
typedef int (*ScoutelCallback)(void* context, int32_t event, const ScoutelRecord* record);

/* Binds 127.0.0.1:localPort; on success writes a non-zero handle. When the
   port is taken the result is SCOUTEL_E_PORT_IN_USE and *handle is kept. */
SCOUTEL_API int32_t Scoutel_Create(uint32_t* handle, const ScoutelCreateParams* params);
SCOUTEL_API int32_t Scoutel_SetCallback(uint32_t handle, void* context, ScoutelCallback callback);
/* Starts the receiving threads; a second Start does nothing and returns 0. */
SCOUTEL_API int32_t Scoutel_Start(uint32_t handle);
/* Sends one probe to each target; reports every camera that answers.
   Needs Start first. */
SCOUTEL_API int32_t Scoutel_Discovery(uint32_t handle);
/* mac: 12 hex digits, dashes or colons allowed, any case. From then on only
   records with those six MAC bytes are reported. Needs Start first. */
SCOUTEL_API int32_t Scoutel_DiscoveryByMAC(uint32_t handle, const char* mac);
/* Joins the receiver: no callback after it returns. Safe twice. */
SCOUTEL_API int32_t Scoutel_Stop(uint32_t handle);
/* Stops if needed, closes the socket, frees the handle and sets *handle 0. */
SCOUTEL_API int32_t Scoutel_Close(uint32_t* handle);

/* Test and setup hook: a comma-separated list of host:port targets that
   replaces SCOUTEL_TARGETS; null returns to the environment. Non-loopback
   entries are refused (SCOUTEL_E_NO_TARGET when none is left). */
SCOUTEL_API int32_t ScoutelStandIn_SetTargets(const char* targets);

#ifdef __cplusplus
}
#endif

#endif
