/* Grelm: point support (stand-in for the camera maker's library).
 *
 * A handle collects an area parameter and point pairs (a controller position
 * and the auxiliary position that shows the same spot), then answers two
 * queries:
 *   suggestions  spots of the controller picture far from every given pair,
 *                inside the square of side 16 * sqrt(area parameter) at the
 *                origin, within 0.85 of the radius of its inscribed circle
 *                (a fisheye picture's circle), each with its auxiliary
 *                position from a least-squares affine fit of the pairs
 *                (3 pairs or more; fewer give no suggestions); a spot whose
 *                auxiliary position falls outside that circle is passed over,
 *                so there may be fewer suggestions or none;
 *   outlines     the convex hull of the controller positions and of the
 *                auxiliary positions, as indices into the library's copy of
 *                the pairs, from the smallest (x, y) position round the hull;
 *                repeated positions and collinear ones on an edge are left
 *                out.
 * Everything is deterministic: the same pairs in the same order give the same
 * answer. The arrays a query returns belong to the handle and stay valid until
 * the next query of the same kind or Grelm_Release. A handle is used by one
 * thread at a time; several may live at once.
 */
#ifndef GRELM_H
#define GRELM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GRELM_API __attribute__((visibility("default")))

typedef struct GrelmHandle GrelmHandle;

/* One pair: the controller position, then the auxiliary position. */
typedef struct GrelmPair {
    int32_t x0, y0, x1, y1;
} GrelmPair;

/* Option kinds of Grelm_SetOptions. */
#define GRELM_OPTION_AREA 1 /* areaParameter */
#define GRELM_OPTION_PAIR 2 /* pair: copied, the caller keeps its own */

/* Query kinds of Grelm_GetOptions. */
#define GRELM_QUERY_SUGGESTIONS 4 /* suggestions, suggestionCount */
#define GRELM_QUERY_OUTLINES 18   /* pairs, the two index arrays and counts */

/* Every record is zeroed before it is filled; fields a kind does not name
   stay zero. The pointer fields are pointer-sized, in the order of the
   32-bit layout, each aligned after padding. */
typedef struct GrelmOption {
    int32_t kind;
    int32_t reserved0;
    const GrelmPair* pair;
    int32_t reserved1[2];
    int32_t areaParameter;
    int32_t reserved2;
} GrelmOption;

typedef struct GrelmQuery {
    int32_t kind;
    int32_t reserved0;
    const GrelmPair* pairs;
    const GrelmPair* suggestions;
    int32_t reserved1[2];
    const uint16_t* controllerOutline;
    const uint16_t* auxiliaryOutline;
    int32_t reserved2;
    int32_t suggestionCount;
    int32_t reserved3;
    int32_t controllerOutlineCount;
    int32_t auxiliaryOutlineCount;
    int32_t reserved4;
} GrelmQuery;

#ifdef __cplusplus
static_assert(sizeof(GrelmPair) == 16, "GrelmPair layout");
static_assert(sizeof(GrelmOption) == 32, "GrelmOption layout");
static_assert(offsetof(GrelmOption, pair) == 8, "GrelmOption layout");
static_assert(offsetof(GrelmOption, areaParameter) == 24, "GrelmOption layout");
static_assert(sizeof(GrelmQuery) == 72, "GrelmQuery layout");
static_assert(offsetof(GrelmQuery, pairs) == 8, "GrelmQuery layout");
static_assert(offsetof(GrelmQuery, suggestions) == 16, "GrelmQuery layout");
static_assert(offsetof(GrelmQuery, controllerOutline) == 32, "GrelmQuery layout");
static_assert(offsetof(GrelmQuery, auxiliaryOutline) == 40, "GrelmQuery layout");
static_assert(offsetof(GrelmQuery, suggestionCount) == 52, "GrelmQuery layout");
static_assert(offsetof(GrelmQuery, controllerOutlineCount) == 60, "GrelmQuery layout");
static_assert(offsetof(GrelmQuery, auxiliaryOutlineCount) == 64, "GrelmQuery layout");
#endif

/* Limits of the stand-in. */
#define GRELM_MAX_PAIRS 4096    /* a further pair is refused */
#define GRELM_MAX_SUGGESTIONS 8 /* suggestions of one query, at most */

/* Result codes: 0 success, negative failure (a family of its own). */
#define GRELM_E_ARGUMENT ((int32_t)0x80F30001) /* null record or address */
#define GRELM_E_HANDLE ((int32_t)0x80F30002)   /* null or foreign handle */
#define GRELM_E_KIND ((int32_t)0x80F30003)     /* unknown option or query kind */
#define GRELM_E_FULL ((int32_t)0x80F30004)     /* GRELM_MAX_PAIRS reached */
#define GRELM_E_MEMORY ((int32_t)0x80F30005)

/* Writes a new handle to *handle. */
GRELM_API int32_t Grelm_Initial(GrelmHandle** handle);
GRELM_API int32_t Grelm_SetOptions(GrelmHandle* handle, const GrelmOption* option);
/* 0 on success; the record's pointers then lead into the handle. */
GRELM_API int32_t Grelm_GetOptions(GrelmHandle* handle, GrelmQuery* query);
/* Frees the handle and sets *handle to null; nothing for a null handle. */
GRELM_API int32_t Grelm_Release(GrelmHandle** handle);

#ifdef __cplusplus
}
#endif

#endif
