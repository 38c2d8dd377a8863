/* Inside the Mappel library: the context, the angle constants and the steps the
 * exports share. Tests link a static flavour of the library and call these. */
#pragma once

#include "Mappel.h"

#include <stddef.h>
#include <stdint.h>

namespace mappel {

/* π in single precision widened to double; every factor derives from it. */
constexpr double kPi = 3.1415927410125732;
constexpr double kHalfPi = 1.5707963705062866;
constexpr double kTwoOverPi = 0.6366197546520227;
constexpr double kOneOverPi = 0.31830987732601135;
constexpr double kOneOver180 = 0.005555555555555556;
constexpr double kCellStep = 0.0078125; /* 1/128 degree */

inline double DegToRad(double d)
{
    return d * kPi * kOneOver180;
}
inline double RadToDeg(double r)
{
    return r * 180.0 * kOneOverPi;
}

constexpr size_t kWorkBlockSize = 7168;

struct CameraBlock {
    CameraIdentity identity;
    CameraRecord record;
    int32_t cx, cy;
    int32_t width, height;
    double radius;
    double focal;
};

/* Sort scratch for one mapping; the context holds one, generation threads their own. */
struct SortScratch {
    uint32_t* index;
    uint32_t* key;
};

}  // namespace mappel

struct MappingContext {
    uint8_t* work;
    PointPair* pairs;
    mappel::SortScratch scratch;
    uint32_t* table;
    mappel::CameraBlock cam[2];
    uint32_t columns;
    uint32_t rows;
    uint32_t polar[2];
    int32_t pixel[2];
    MappingStamp stamp;
    uint32_t pairCount;
    int32_t type0;
    int32_t type1;
    uint32_t versionHigh;
    uint32_t threads; /* generation threads; 0 picks from the machine */
};

namespace mappel {

/* Heap, routed through one place so tests can make it fail. */
void* Alloc(size_t size);
void Free(void* block);
#if defined(MAPPEL_TESTING)
/* Number of allocations that still succeed; negative: all succeed. */
extern int g_allocFailAfter;
#endif

/* Checked double to i32 truncation toward zero; false for NaN, inf or out of range. */
bool TruncToI32(double v, int32_t* out);

/* Resizes the table to columns x rows (contents undefined). On failure the
 * context is left with no table and a 0 x 0 grid. */
bool ResizeTable(MappingContext* ctx, uint32_t columns, uint32_t rows);
void FillInvalid(MappingContext* ctx);
uint64_t CellCount(const MappingContext* ctx);

/* Point mapping. */
void SortByDistance(uint32_t* index, uint32_t* key, uint32_t n);
bool PointInTriangle(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx, int32_t cy, int32_t px,
                     int32_t py);
bool SolveAffine3(const double src[6], const double dst[6], double coef[6]);
bool Undistort(const CameraBlock& cam, double px, double py, double out[2]);
void Redistort(const CameraBlock& cam, double px, double py, double out[2]);
/* direction 1: fisheye to camera 1; 0: back. accel (optional) speeds up the
 * triangle search of one generation without changing its answer. */
struct SearchAccel;
int32_t MapPoint(const MappingContext* ctx, SortScratch scratch, int direction, double qx, double qy,
                 int undistortMode, double out[2], const SearchAccel* accel);
int32_t MapFisheyeToSecond(MappingContext* ctx, double qx, double qy, int undistortMode, double out[2]);
int32_t MapSecondToFisheye(MappingContext* ctx, double qx, double qy, int undistortMode, double out[2]);
int UndistortModeOf(const MappingContext* ctx);

/* Table generation and lookup. */
double BearingDegrees(double dx, double dy);
bool EncodeCell(double pan, double tilt, uint32_t* cell);
double DecodePan(uint32_t cell);
double DecodeTilt(uint32_t cell);
int32_t Generate(MappingContext* ctx);
int32_t LookupPanTilt(const MappingContext* ctx, double gx, double gy, double* pan, double* tilt);
int32_t PanTiltToDiskPixel(const MappingContext* ctx, double pan, double tilt, int32_t pixel[2]);
void PolarToFisheyePixel(const uint32_t polar[2], double radius0, int32_t cx0, int32_t cy0, int32_t pixel[2]);
int IntersectCircles(double x1, double y1, double r1, double x2, double y2, double r2, double p[4]);
int FindTangentPoints(double fx, double fy, double s, double px, double py, double dist, double p[4]);

/* Serialised table. */
int32_t SaveBlob(const MappingContext* ctx, uint8_t* buffer, uint32_t capacity, uint32_t* written);
int32_t LoadBlob(MappingContext* ctx, const uint8_t* data, uint32_t length);
int32_t LoadFile(MappingContext* ctx, const char* path);

}  // namespace mappel
