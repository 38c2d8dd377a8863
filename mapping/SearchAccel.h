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
    bool Add(int64_t dx, int64_t dy) {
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
    uint8_t triples[kMaxTriples][3];

    /* Finds the collinear (or coincident) source triples of direction 1. */
    void Build(const MappingContext* ctx);
    bool InRange(int32_t x, int32_t y) const { return x >= -kRange && x <= kRange && y >= -kRange && y <= kRange; }
    /* Whether some collinear triple lies entirely in sorted positions 0..reach. */
    bool HasCollinearWithin(const uint32_t* index, uint32_t reach) const;
};

/* Sorts so that positions 0..bound-1 match SortByDistance; false (arrays
 * untouched) when a tie there would make the order depend on the procedure. */
bool SortPrefix(uint32_t* index, uint32_t* key, uint32_t n, uint32_t bound);

}  // namespace mappel
