// Piecewise-affine point mapping between the two cameras, and the
// Mappel_FindMappingPnt export.
#include "MappelInternal.h"
#include "SearchAccel.h"

#include <math.h>

namespace mappel {

namespace {

// Swaps the same slot in both arrays, so each key stays with its pair index.
inline void SwapAt(uint32_t* index, uint32_t* key, uint32_t a, uint32_t b)
{
    uint32_t t = index[a];
    index[a] = index[b];
    index[b] = t;
    t = key[a];
    key[a] = key[b];
    key[b] = t;
}

}  // namespace

// Equal keys end where this exact procedure leaves them, and that order picks
// the triangle, so it must not be replaced by another sort.
void SortByDistance(uint32_t* index, uint32_t* key, uint32_t n)
{
    // Quicksort: the middle element is parked at slot 0 as the pivot. The call recurses into the
    // smaller part and loops on the larger one, so recursion depth stays logarithmic.
    while (n > 1) {
        SwapAt(index, key, 0, n / 2);
        uint32_t p = key[0];
        uint32_t i = 0;
        uint32_t j = n;
        for (;;) {
            // This scan stops at slot 0 at the latest, because key[0] equals p.
            do {
                --j;
            } while (key[j] > p);
            bool done = false;
            do {
                ++i;
                // i never passes j, so the swap below only ever exchanges an out-of-place pair.
                if (i >= j) {
                    done = true;
                    break;
                }
            } while (key[i] < p);
            if (done)
                break;
            SwapAt(index, key, i, j);
        }
        // The pivot is moved to j. Example: keys {5,3,8} become {3,5,8} with p = 3 and j = 0; then
        // {5,8} is sorted with pivot 8 and j = 1, giving {3,5,8}.
        SwapAt(index, key, 0, j);
        uint32_t left = j;
        uint32_t right = n - j - 1;
        if (left < right) {
            SortByDistance(index, key, left);
            index += j + 1;
            key += j + 1;
            n = right;
        } else {
            SortByDistance(index + j + 1, key + j + 1, right);
            n = left;
        }
    }
}

namespace {

// 2D cross product taken modulo 2^32.
inline int32_t Cross32(int32_t ax, int32_t ay, int32_t bx, int32_t by)
{
    // 32-bit wrap on purpose, done unsigned so it is defined.
    return (int32_t)((uint32_t)ax * (uint32_t)by - (uint32_t)ay * (uint32_t)bx);
}

inline int32_t Sub32(int32_t a, int32_t b)
{
    return (int32_t)((uint32_t)a - (uint32_t)b);
}

}  // namespace

// The first pair of tests checks p's coordinates relative to a, and the second pair relative to b.
// Each is divided by the triangle's own cross product, so vertex order does not matter, and a zero
// coordinate counts as inside, so edge points are accepted. For example, a(0,0), b(4,0), c(0,4),
// p(1,1) gives 4/16 and 4/16 for the first pair.
bool PointInTriangle(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx, int32_t cy, int32_t px,
                     int32_t py)
{
    int32_t bax = Sub32(bx, ax), bay = Sub32(by, ay);
    int32_t cax = Sub32(cx, ax), cay = Sub32(cy, ay);
    int32_t pax = Sub32(px, ax), pay = Sub32(py, ay);
    double inv1 = 1.0 / (double)Cross32(bax, bay, cax, cay);
    if ((double)Cross32(pax, pay, cax, cay) * inv1 < 0.0)
        return false;
    if ((double)Cross32(bax, bay, pax, pay) * inv1 < 0.0)
        return false;
    int32_t abx = Sub32(ax, bx), aby = Sub32(ay, by);
    int32_t cbx = Sub32(cx, bx), cby = Sub32(cy, by);
    int32_t pbx = Sub32(px, bx), pby = Sub32(py, by);
    double inv2 = 1.0 / (double)Cross32(abx, aby, cbx, cby);
    if ((double)Cross32(pbx, pby, cbx, cby) * inv2 < 0.0)
        return false;
    if ((double)Cross32(abx, aby, pbx, pby) * inv2 < 0.0)
        return false;
    return true;
}

// Cramer's rule. c[0..2] give u = c0 x + c1 y + c2, and c[3..5] give v. For example,
// (0,0),(1,0),(0,1) mapped to themselves gives det = 1 and c = 1,0,0,0,1,0.
bool SolveAffine3(const double s[6], const double t[6], double c[6])
{
    double X0 = s[0], Y0 = s[1], X1 = s[2], Y1 = s[3], X2 = s[4], Y2 = s[5];
    double det = X0 * (Y1 - Y2) + X1 * (Y2 - Y0) + X2 * (Y0 - Y1);
    // Collinear vertices have no affine map; fail rather than hand out inf/NaN.
    if (det == 0.0 || !isfinite(det))
        return false;
    for (int a = 0; a < 2; ++a) {
        double U0 = t[0 + a], U1 = t[2 + a], U2 = t[4 + a];
        c[3 * a + 0] = (U0 * (Y1 - Y2) + U1 * (Y2 - Y0) + U2 * (Y0 - Y1)) / det;
        c[3 * a + 1] = (U0 * (X2 - X1) + U1 * (X0 - X2) + U2 * (X1 - X0)) / det;
        c[3 * a + 2] = (U0 * (X1 * Y2 - X2 * Y1) + U1 * (X2 * Y0 - X0 * Y2) + U2 * (X0 * Y1 - X1 * Y0)) / det;
    }
    for (int i = 0; i < 6; ++i) {
        if (!isfinite(c[i]))
            return false;
    }
    return true;
}

bool Undistort(const CameraBlock& cam, double px, double py, double out[2])
{
    double cx = (double)cam.cx, cy = (double)cam.cy;
    double dx = px - cx, dy = py - cy;
    double d = sqrt(dx * dx + dy * dy);
    if (d < 1e-20) {
        out[0] = cx;
        out[1] = cy;
        return true;
    }
    // The rim itself is refused, since there theta = π/2 and tan has no finite value; a NaN
    // distance fails here as well.
    if (!(d < cam.radius))
        return false;
    // The angle grows linearly with the distance from the centre. Scaling by tan(theta)/theta
    // moves the point out to where a straight-line projection would put it: with radius 750 and d
    // = 375, theta = π/4, so the point moves to 477.5 from the centre.
    double theta = d / cam.radius * kHalfPi;
    double k = tan(theta);
    out[0] = cx + dx * k / theta;
    out[1] = cy + dy * k / theta;
    return true;
}

void Redistort(const CameraBlock& cam, double px, double py, double out[2])
{
    double cx = (double)cam.cx, cy = (double)cam.cy;
    double dx = px - cx, dy = py - cy;
    double d = sqrt(dx * dx + dy * dy);
    if (d < 1e-20) {
        out[0] = cx;
        out[1] = cy;
        return;
    }
    // This is the inverse of Undistort for a camera with this focal: a distance D returns to focal
    // * atan(D / focal).
    double a = atan(d / cam.focal);
    out[0] = cx + dx * a * cam.focal / d;
    out[1] = cy + dy * a * cam.focal / d;
}

int UndistortModeOf(const MappingContext* ctx)
{
    // Only mode 2 switches on the undistortion rule in MapPoint; every other type0 gives plain
    // affine mapping.
    return ctx->type0 == 1 ? 2 : 0;
}

namespace {

uint32_t SearchBound(uint32_t n)
{
    // Up to 40 pairs are all searched; above that, half are searched but never fewer than 40. For
    // example, 60 gives 40 and 200 gives 100.
    uint32_t bound = n;
    if (n > 40) {
        bound = n / 2;
        if (bound < 40)
            bound = 40;
    }
    return bound;
}

// Literal triangle search over the sorted positions; true when one holds qi.
bool SearchLiteral(const int32_t* sx, const int32_t* sy, const uint32_t* idx, uint32_t bound, int32_t qx,
                   int32_t qy, uint32_t tri[3])
{
    // c starts at 3 because the caller has already tried the nearest three. Each new vertex is
    // paired with nearer ones only, so triangles made of closer pairs are tried first.
    for (uint32_t c = 3; c < bound; ++c) {
        uint32_t ic = idx[c];
        for (uint32_t j = 0; j < c; ++j) {
            uint32_t ij = idx[j];
            for (uint32_t k = j + 1; k < c; ++k) {
                uint32_t ik = idx[k];
                if (PointInTriangle(sx[ic], sy[ic], sx[ij], sy[ij], sx[ik], sy[ik], qx, qy)) {
                    tri[0] = ic;
                    tri[1] = ij;
                    tri[2] = ik;
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace

int32_t MapPoint(const MappingContext* ctx, SortScratch scratch, int direction, double qx, double qy,
                 int undistortMode, double out[2], const SearchAccel* accel)
{
    uint32_t n = ctx->pairCount;
    if (n < 3)
        return -1;
    int32_t qix, qiy;
    // The integer query is used only for choosing the triangle; the affine map below uses the
    // unrounded qx and qy.
    if (!TruncToI32(qx, &qix) || !TruncToI32(qy, &qiy))
        return -1;
    int32_t sx[MAPPEL_MAX_PAIRS], sy[MAPPEL_MAX_PAIRS], tx[MAPPEL_MAX_PAIRS], ty[MAPPEL_MAX_PAIRS];
    const PointPair* pairs = ctx->pairs;
    for (uint32_t i = 0; i < n; ++i) {
        // Direction 1 searches among camera 0 positions and maps to camera 1; direction 0 does the
        // reverse.
        if (direction) {
            sx[i] = pairs[i].x0, sy[i] = pairs[i].y0, tx[i] = pairs[i].x1, ty[i] = pairs[i].y1;
        } else {
            sx[i] = pairs[i].x1, sy[i] = pairs[i].y1, tx[i] = pairs[i].x0, ty[i] = pairs[i].y0;
        }
    }
    uint32_t bound = SearchBound(n);
    uint32_t tri[3];
    // When no accelerator is given, or it declines, the sorted search below makes the choice.
    bool chosen = accel && accel->usable && accel->InRange(qix, qiy) &&
                  FastSelect(*accel, sx, sy, n, bound, qix, qiy, tri, scratch);
    if (!chosen) {
        uint32_t* index = scratch.index;
        uint32_t* key = scratch.key;
        for (uint32_t i = 0; i < n; ++i) {
            // Unsigned arithmetic keeps the squared distance defined: it is taken modulo 2^32.
            uint32_t dy = (uint32_t)qiy - (uint32_t)sy[i];
            uint32_t dx = (uint32_t)qix - (uint32_t)sx[i];
            index[i] = i;
            key[i] = dy * dy + dx * dx;
        }
        SortByDistance(index, key, n);
        tri[0] = index[0];
        tri[1] = index[1];
        tri[2] = index[2];
        if (!PointInTriangle(sx[tri[0]], sy[tri[0]], sx[tri[1]], sy[tri[1]], sx[tri[2]], sy[tri[2]], qix,
                             qiy) &&
            !SearchLiteral(sx, sy, index, bound, qix, qiy, tri)) {
            // If no triangle within the bound holds the query, the nearest three are used anyway,
            // and the map extrapolates from them.
            tri[0] = index[0];
            tri[1] = index[1];
            tri[2] = index[2];
        }
    }
    // A triangle whose pairs have mixed groups gets -1, which turns off both undistortion
    // branches.
    int32_t g = pairs[tri[0]].group;
    if (pairs[tri[1]].group != g || pairs[tri[2]].group != g)
        g = -1;
    const CameraBlock& srcCam = ctx->cam[direction ? 0 : 1];
    const CameraBlock& dstCam = ctx->cam[direction ? 1 : 0];
    // In mode 2, group 0 undistorts the vertices in both cameras. Group 1 keeps the vertices raw
    // but undistorts the query, maps it, and redistorts the result with the destination camera.
    bool undistortVertices = undistortMode == 2 && g == 0;
    bool undistortQuery = undistortMode == 2 && g == 1;
    double s[6], t[6];
    for (int v = 0; v < 3; ++v) {
        uint32_t i = tri[v];
        if (undistortVertices) {
            // Any vertex on or beyond its camera's rim makes the whole mapping fail.
            if (!Undistort(srcCam, (double)sx[i], (double)sy[i], s + 2 * v))
                return -1;
            if (!Undistort(dstCam, (double)tx[i], (double)ty[i], t + 2 * v))
                return -1;
        } else {
            s[2 * v] = (double)sx[i];
            s[2 * v + 1] = (double)sy[i];
            t[2 * v] = (double)tx[i];
            t[2 * v + 1] = (double)ty[i];
        }
    }
    double c[6];
    if (!SolveAffine3(s, t, c))
        return -1;
    double r[2];
    if (undistortQuery) {
        double u[2];
        if (!Undistort(srcCam, qx, qy, u))
            return -1;
        double m[2] = {(c[0] * u[0] + c[1] * u[1]) + c[2], (c[3] * u[0] + c[4] * u[1]) + c[5]};
        Redistort(dstCam, m[0], m[1], r);
    } else {
        r[0] = (c[0] * qx + c[1] * qy) + c[2];
        r[1] = (c[3] * qx + c[4] * qy) + c[5];
    }
    if (!isfinite(r[0]) || !isfinite(r[1]))
        return -1;
    out[0] = r[0];
    out[1] = r[1];
    return 0;
}

int32_t MapFisheyeToSecond(MappingContext* ctx, double qx, double qy, int undistortMode, double out[2])
{
    // Both wrappers use the context's own scratch, which is why one context serves one thread at a
    // time.
    return MapPoint(ctx, ctx->scratch, 1, qx, qy, undistortMode, out, nullptr);
}

int32_t MapSecondToFisheye(MappingContext* ctx, double qx, double qy, int undistortMode, double out[2])
{
    return MapPoint(ctx, ctx->scratch, 0, qx, qy, undistortMode, out, nullptr);
}

}  // namespace mappel

using namespace mappel;

namespace {

void ApplyFlags(const MappingContext* ctx, uint32_t flags, int32_t* x, int32_t* y)
{
    // Mirroring reflects about the last pixel, so with width 1920, x = 0 becomes 1919; unsigned
    // arithmetic keeps out-of-range input defined.
    if (flags & MAPPING_FLAG_MIRROR_X)
        *x = (int32_t)((uint32_t)ctx->cam[0].width - (uint32_t)*x - 1u);
    if (flags & MAPPING_FLAG_FLIP_Y)
        *y = (int32_t)((uint32_t)ctx->cam[0].height - (uint32_t)*y - 1u);
}

}  // namespace

extern "C" MAPPEL_API int32_t Mappel_FindMappingPnt(MappingContext* ctx, const int32_t input[2],
                                                    int32_t output[2], int32_t direction, uint32_t flags,
                                                    int32_t mode)
{
    if (!ctx || !input || !output)
        return -1;
    int32_t x = input[0], y = input[1];
    if (mode == MAPPING_MODE_TRIANGULATION) {
        // This export needs at least four pairs, more than MapPoint's minimum of three.
        if (ctx->pairCount <= 3)
            return -1;
        int um = UndistortModeOf(ctx);
        double r[2];
        // Flags describe camera 0's picture, so they apply to the input when mapping forward and
        // to the output when mapping back.
        if (direction) {
            ApplyFlags(ctx, flags, &x, &y);
            if (MapFisheyeToSecond(ctx, (double)x, (double)y, um, r) != 0)
                return -1;
            int32_t ox, oy;
            // Truncation is toward zero, so -0.7 becomes 0; a result outside i32 fails the call.
            if (!TruncToI32(r[0], &ox) || !TruncToI32(r[1], &oy))
                return -1;
            output[0] = ox;
            output[1] = oy;
            return 0;
        }
        if (MapSecondToFisheye(ctx, (double)x, (double)y, um, r) != 0)
            return -1;
        int32_t ox, oy;
        if (!TruncToI32(r[0], &ox) || !TruncToI32(r[1], &oy))
            return -1;
        ApplyFlags(ctx, flags, &ox, &oy);
        output[0] = ox;
        output[1] = oy;
        return 0;
    }
    // The table lookup only maps from camera 0 to camera 1.
    if (!direction)
        return -1;
    ApplyFlags(ctx, flags, &x, &y);
    // This scales the pixel to grid units: x = 960, 64 columns and width 1920 give 32.0. The
    // product is taken modulo 2^32 and read back as signed.
    double gx = (double)(int32_t)((uint32_t)x * ctx->columns) / (double)(uint32_t)ctx->cam[0].width;
    double gy = (double)(int32_t)((uint32_t)y * ctx->rows) / (double)(uint32_t)ctx->cam[0].height;
    double pan, tilt;
    if (LookupPanTilt(ctx, gx, gy, &pan, &tilt) != 0)
        return -1;
    // The status from PanTiltToDiskPixel is returned as it is.
    return PanTiltToDiskPixel(ctx, pan, tilt, output);
}
