/* Shortcuts that let table generation skip most of the triangle search while
 * giving the very same answers: a sort that is only used when no two of the
 * nearest keys tie, and a hull test that replaces scanning every triangle.
 * Whatever they cannot prove exact goes back to the literal procedure. */
#pragma once

#include "MappelInternal.h"

namespace mappel {

/* Directions from the query to the nearest points seen so far, kept as the
 * narrowest wedge (less than 180 degrees) that holds them. Once no such wedge
 * exists, the query lies inside their convex hull (edges included). */
struct Wedge {
    int64_t lox = 0, loy = 0, hix = 0, hiy = 0;
    bool empty = true;
    static int64_t Cross(int64_t ax, int64_t ay, int64_t bx, int64_t by) { return ax * by - ay * bx; }
    /* false: the query is now inside the hull. */
    bool Add(int64_t dx, int64_t dy)
    {
        if (dx == 0 && dy == 0)
            return false;
        if (empty) {
            lox = hix = dx;
            loy = hiy = dy;
            empty = false;
            return true;
        }
        int64_t cl = Cross(lox, loy, dx, dy);
        int64_t ch = Cross(dx, dy, hix, hiy);
        if (cl >= 0 && ch >= 0) {
            if (Cross(lox, loy, hix, hiy) != 0 || lox * dx + loy * dy > 0)
                return true;
            return false;
        }
        if (cl > 0 && ch < 0) {
            hix = dx;
            hiy = dy;
            return true;
        }
        if (ch > 0 && cl < 0) {
            lox = dx;
            loy = dy;
            return true;
        }
        return false;
    }
};

struct SearchAccel {
    /* Coordinates within this bound make every 32-bit product of the search exact. */
    static constexpr int32_t kRange = 16384;
    static constexpr uint32_t kMaxTriples = 2048;

    bool usable = false;
    uint32_t tripleCount = 0;
    uint32_t twinCount = 0;
    const PointPair* pairs = nullptr;
    uint8_t triples[kMaxTriples][3]; /* three distinct points on one line */
    uint8_t twins[kMaxTriples][2];   /* two pairs on the same fisheye spot */

    /* Finds the collinear and coincident source points of direction 1. */
    void Build(const MappingContext* ctx);
    bool InRange(int32_t x, int32_t y) const
    {
        return x >= -kRange && x <= kRange && y >= -kRange && y <= kRange;
    }
    /* Whether a zero-area triangle among sorted positions 0..reach could pass
     * the inside test for (qx, qy): two coincident points with any third, or
     * three distinct collinear points whose line runs through the query. */
    bool MayPassDegenerate(const uint32_t* index, uint32_t reach, int32_t qx, int32_t qy) const;
};

/* Picks the triangle the literal search would pick, from a lazily sorted
 * prefix: false when that cannot be proved (ties where the search looks, a
 * zero-area triangle that might pass); the caller then runs the literal one. */
bool FastSelect(const SearchAccel& accel, const int32_t* sx, const int32_t* sy, uint32_t n, uint32_t bound,
                int32_t qx, int32_t qy, uint32_t tri[3], SortScratch scratch);

}  // namespace mappel
