/* Mappel: relates a fisheye camera (camera 0) and a pan-tilt camera (camera 1)
 * through point pairs, builds the mapping table the fisheye camera uses to
 * steer the pan-tilt camera, and reads, writes and checks table files.
 *
 * Contexts: one MappingContext serves one thread at a time (it keeps its sort
 * scratch inside); different contexts may be used on different threads at once.
 * Every export returns 0 on success and -1 on failure, except
 * Mappel_VerifyMappingTableFile's error word (MAPPEL_VERIFY_*). */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(MAPPEL_BUILDING)
#define MAPPEL_API __attribute__((visibility("default")))
#else
#define MAPPEL_API
#endif

#if defined(__GNUC__)
#define MAPPEL_WARN_UNUSED __attribute__((warn_unused_result))
#else
#define MAPPEL_WARN_UNUSED
#endif

#define MAPPEL_MAX_PAIRS 256u
#define MAPPEL_NOTE_SIZE 256u
/* Grids larger than this are refused; it bounds what a file may make us allocate. */
#define MAPPEL_MAX_CELLS (4096u * 4096u)
#define MAPPEL_CELL_INVALID 0xFFFFFFFFu

/* MappingOptions.flags, applied lowest bit first. */
#define MAPPING_SET_CAMERA0 0x01u
#define MAPPING_SET_IDENTITY0 0x02u
#define MAPPING_SET_CAMERA1 0x04u
#define MAPPING_SET_IDENTITY1 0x08u
#define MAPPING_SET_GRID 0x10u
#define MAPPING_SET_STAMP 0x20u
#define MAPPING_SET_CLEAR_PAIRS 0x40u
#define MAPPING_SET_ADD_PAIRS 0x80u
#define MAPPING_SET_GENERATE 0x100u
#define MAPPING_SET_SAVE_BLOB 0x200u
#define MAPPING_SET_LOAD_BLOB 0x400u
#define MAPPING_SET_LOAD_FILE 0x800u

/* MappingQuery.flags, applied lowest bit first. */
#define MAPPING_GET_IDENTITY0 0x01u
#define MAPPING_GET_TYPE0 0x02u
#define MAPPING_GET_IDENTITY1 0x04u
#define MAPPING_GET_TYPE1 0x08u
#define MAPPING_GET_PAIR_COUNT 0x10u
#define MAPPING_GET_BLOB_SIZE 0x20u
#define MAPPING_GET_STAMP 0x40u

/* Mappel_FindMappingPnt: flags concern camera 0's picture; modes. */
#define MAPPING_FLAG_FLIP_Y 1u
#define MAPPING_FLAG_MIRROR_X 2u
#define MAPPING_MODE_TRIANGULATION 1

/* Mappel_VerifyMappingTableFile error words. */
#define MAPPEL_VERIFY_OPEN ((int32_t)0x80010001)
#define MAPPEL_VERIFY_SIZE ((int32_t)0x80010002)
#define MAPPEL_VERIFY_SIGNATURE ((int32_t)0x80010003)
#define MAPPEL_VERIFY_LENGTH ((int32_t)0x80010004)
#define MAPPEL_VERIFY_VERSION ((int32_t)0x80010005)

/* Table file layout (little-endian; N = columns x rows). */
#define MAPPEL_FILE_VERSION 0x0102u
#define MAPPEL_FILE_OFFSET_LENGTH 8u
#define MAPPEL_FILE_OFFSET_VERSION 12u
#define MAPPEL_FILE_OFFSET_STAMP 16u
#define MAPPEL_FILE_OFFSET_IDENTITY0 24u
#define MAPPEL_FILE_OFFSET_IDENTITY1 72u
#define MAPPEL_FILE_OFFSET_TYPE0 120u
#define MAPPEL_FILE_OFFSET_TYPE1 124u
#define MAPPEL_FILE_OFFSET_POLAR 128u
#define MAPPEL_FILE_OFFSET_COLUMNS 136u
#define MAPPEL_FILE_OFFSET_ROWS 140u
#define MAPPEL_FILE_OFFSET_CELLS 144u
#define MAPPEL_FILE_FIXED_SIZE 404u  /* total = 404 + 4 N */
#define MAPPEL_FILE_LENGTH_BASE 388u /* length field = 388 + 4 N */

typedef struct MappingContext MappingContext;

typedef struct PointPair {
    int32_t x0; /* camera 0 (fisheye) picture */
    int32_t y0;
    int32_t x1; /* camera 1 picture */
    int32_t y1;
    int32_t group; /* only the undistortion rule reads it; the program passes 2 */
} PointPair;

typedef struct CameraRecord {
    int32_t type;
    int32_t centreX;
    int32_t centreY;
    int32_t reserved0;
    double radius; /* <= 0: derived from width and height */
    int32_t width;
    int32_t height;
    int32_t flip; /* camera 0: 1 flips y, 2 mirrors x, 3 both */
    int32_t reserved1;
    int32_t panDirection; /* camera 1: non-zero: pan grows clockwise */
    int32_t reserved2;
    double panOffset;
    double panMin; /* kept, not read */
    double panMax; /* kept, not read */
    double tiltRim;
    double tiltCentre;
} CameraRecord;

typedef struct CameraIdentity {
    uint8_t bytes[48];
} CameraIdentity;

typedef struct MappingStamp {
    uint8_t bytes[8];
} MappingStamp;

typedef struct MappingOptions {
    uint32_t flags;
    const CameraRecord* camera0;
    const CameraRecord* camera1;
    const CameraIdentity* identity0;
    const CameraIdentity* identity1;
    const PointPair* pairs;
    uint32_t pairCount;
    uint32_t columns;
    uint32_t rows;
    const MappingStamp* stamp;
    void* data;        /* save: buffer; load blob: bytes; load file: path */
    uint32_t written;  /* out, save */
    uint32_t capacity; /* save: buffer size; load blob: length */
} MappingOptions;

typedef struct MappingQuery {
    uint32_t flags;
    CameraIdentity identity0;
    CameraIdentity identity1;
    MappingStamp stamp;
    int32_t type0;
    int32_t type1;
    uint32_t pairCount;
    uint32_t blobSize;
} MappingQuery;

typedef struct MappingPoint {
    int32_t x;
    int32_t y;
} MappingPoint;

typedef struct OneDataQuery {
    const MappingPoint* point; /* on some picture of camera 0 */
    const MappingPoint* size;  /* that picture's width and height */
    double objectSize;         /* pixels of that picture */
    uint32_t flags;            /* 1 flips y, 2 mirrors x */
} OneDataQuery;

typedef struct OneDataResult {
    double pan;
    double tilt;
    double zoom;
} OneDataResult;

typedef struct MappingPicture {
    uint32_t width;
    uint32_t height;
    uint32_t stride;       /* bytes per row */
    uint32_t bitsPerPixel; /* read by the mask only */
    uint8_t reserved[28];
    uint8_t* pixels;
} MappingPicture;

MAPPEL_API int32_t Mappel_Initial(MappingContext** handle) MAPPEL_WARN_UNUSED;
MAPPEL_API int32_t Mappel_Release(MappingContext** handle);
MAPPEL_API int32_t Mappel_SetOptions(MappingContext* handle, MappingOptions* options);
MAPPEL_API int32_t Mappel_GetOptions(MappingContext* handle, MappingQuery* query);
MAPPEL_API int32_t Mappel_FindMappingPnt(MappingContext* handle, const int32_t input[2], int32_t output[2],
                                         int32_t direction, uint32_t flags, int32_t mode);
MAPPEL_API int32_t Mappel_OneData(MappingContext* handle, const OneDataQuery* query, OneDataResult* result);
MAPPEL_API int32_t Mappel_FillContentFromRefTable(MappingContext* handle, const MappingPicture* source,
                                                  MappingPicture* destination, uint32_t flags);
MAPPEL_API int32_t Mappel_GenValidMaskFromRefTable(MappingContext* handle, MappingPicture* mask,
                                                   uint32_t flags);
MAPPEL_API int32_t Mappel_FindMinCoveredCircle(MappingPoint* points, int32_t count, double centre[2],
                                               double* radius);
MAPPEL_API int32_t Mappel_VerifyMappingTableFile(const char* path, int32_t* error);
MAPPEL_API int32_t Mappel_SetGetNoteBuffer(const char* path, const char* outputPath, uint8_t note[256]);

#ifdef __cplusplus
}
#endif

/* Pointer-free records keep their exact bytes; records with pointers grow with
 * the pointer width, in the same order. */
#if defined(__cplusplus)
#define MAPPEL_STATIC_ASSERT static_assert
#else
#define MAPPEL_STATIC_ASSERT _Static_assert
#endif
MAPPEL_STATIC_ASSERT(sizeof(PointPair) == 20, "PointPair");
MAPPEL_STATIC_ASSERT(offsetof(PointPair, group) == 16, "PointPair.group");
MAPPEL_STATIC_ASSERT(sizeof(CameraRecord) == 88, "CameraRecord");
MAPPEL_STATIC_ASSERT(offsetof(CameraRecord, radius) == 16, "CameraRecord.radius");
MAPPEL_STATIC_ASSERT(offsetof(CameraRecord, width) == 24, "CameraRecord.width");
MAPPEL_STATIC_ASSERT(offsetof(CameraRecord, flip) == 32, "CameraRecord.flip");
MAPPEL_STATIC_ASSERT(offsetof(CameraRecord, panDirection) == 40, "CameraRecord.panDirection");
MAPPEL_STATIC_ASSERT(offsetof(CameraRecord, panOffset) == 48, "CameraRecord.panOffset");
MAPPEL_STATIC_ASSERT(offsetof(CameraRecord, panMin) == 56, "CameraRecord.panMin");
MAPPEL_STATIC_ASSERT(offsetof(CameraRecord, tiltRim) == 72, "CameraRecord.tiltRim");
MAPPEL_STATIC_ASSERT(offsetof(CameraRecord, tiltCentre) == 80, "CameraRecord.tiltCentre");
MAPPEL_STATIC_ASSERT(sizeof(CameraIdentity) == 48, "CameraIdentity");
MAPPEL_STATIC_ASSERT(sizeof(MappingStamp) == 8, "MappingStamp");
MAPPEL_STATIC_ASSERT(sizeof(MappingQuery) == 124, "MappingQuery");
MAPPEL_STATIC_ASSERT(offsetof(MappingQuery, identity0) == 4, "MappingQuery.identity0");
MAPPEL_STATIC_ASSERT(offsetof(MappingQuery, identity1) == 52, "MappingQuery.identity1");
MAPPEL_STATIC_ASSERT(offsetof(MappingQuery, stamp) == 100, "MappingQuery.stamp");
MAPPEL_STATIC_ASSERT(offsetof(MappingQuery, type0) == 108, "MappingQuery.type0");
MAPPEL_STATIC_ASSERT(offsetof(MappingQuery, type1) == 112, "MappingQuery.type1");
MAPPEL_STATIC_ASSERT(offsetof(MappingQuery, pairCount) == 116, "MappingQuery.pairCount");
MAPPEL_STATIC_ASSERT(offsetof(MappingQuery, blobSize) == 120, "MappingQuery.blobSize");
MAPPEL_STATIC_ASSERT(sizeof(MappingPoint) == 8, "MappingPoint");
MAPPEL_STATIC_ASSERT(sizeof(OneDataResult) == 24, "OneDataResult");
MAPPEL_STATIC_ASSERT(offsetof(MappingPicture, reserved) == 16, "MappingPicture.reserved");
MAPPEL_STATIC_ASSERT(offsetof(MappingPicture, pixels) == 44 + (sizeof(void*) - 4) * 1,
                     "MappingPicture.pixels");
