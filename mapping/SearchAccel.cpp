// Exact shortcuts for the triangle search of table generation.
#include "SearchAccel.h"

#include <algorithm>

namespace mappel {

void SearchAccel::Build(const MappingContext* ctx)
{
    usable = false;
    tripleCount = 0;
    twinCount = 0;
    pairs = ctx->pairs;
    uint32_t n = ctx->pairCount;
    const PointPair* p = ctx->pairs;
    for (uint32_t i = 0; i < n; ++i) {
        if (!InRange(p[i].x0, p[i].y0))
            return;
    }
    for (uint32_t a = 0; a < n; ++a) {
        for (uint32_t b = a + 1; b < n; ++b) {
            int64_t bx = (int64_t)p[b].x0 - p[a].x0, by = (int64_t)p[b].y0 - p[a].y0;
            if (bx == 0 && by == 0) {
                if (twinCount == kMaxTriples)
                    return;
                twins[twinCount][0] = (uint8_t)a;
                twins[twinCount][1] = (uint8_t)b;
                ++twinCount;
                continue;
            }
            for (uint32_t c = b + 1; c < n; ++c) {
                int64_t cx = (int64_t)p[c].x0 - p[a].x0, cy = (int64_t)p[c].y0 - p[a].y0;
                if (bx * cy - by * cx != 0)
                    continue;
                if ((cx == 0 && cy == 0) || (cx == bx && cy == by))
                    continue;  // a twin, counted above
                if (tripleCount == kMaxTriples)
                    return;
                triples[tripleCount][0] = (uint8_t)a;
                triples[tripleCount][1] = (uint8_t)b;
                triples[tripleCount][2] = (uint8_t)c;
                ++tripleCount;
            }
        }
    }
    usable = true;
}

bool SearchAccel::MayPassDegenerate(const uint32_t* index, uint32_t reach, int32_t qx, int32_t qy) const
{
    if (tripleCount == 0 && twinCount == 0)
        return false;
    uint64_t in[4] = {0, 0, 0, 0};
    for (uint32_t p = 0; p <= reach; ++p)
        in[index[p] >> 6] |= 1ull << (index[p] & 63);
    auto has = [&in](uint8_t v) { return (in[v >> 6] >> (v & 63) & 1) != 0; };
    for (uint32_t t = 0; t < twinCount; ++t) {
        if (has(twins[t][0]) && has(twins[t][1]))
            return true;
    }
    for (uint32_t t = 0; t < tripleCount; ++t) {
        const uint8_t* v = triples[t];
        if (!has(v[0]) || !has(v[1]) || !has(v[2]))
            continue;
        const PointPair& a = pairs[v[0]];
        const PointPair& b = pairs[v[1]];
        int64_t cross =
            ((int64_t)b.x0 - a.x0) * ((int64_t)qy - a.y0) - ((int64_t)b.y0 - a.y0) * ((int64_t)qx - a.x0);
        if (cross == 0)
            return true;
    }
    return false;
}

namespace {

/* Ascending keys popped from a min-heap as the search asks for them. */
struct LazySort {
    uint64_t heap[MAPPEL_MAX_PAIRS];
    uint32_t heapSize;
    uint32_t count = 0;
    uint32_t index[MAPPEL_MAX_PAIRS];
    uint32_t key[MAPPEL_MAX_PAIRS];
    static bool Greater(uint64_t a, uint64_t b) { return a > b; }
    LazySort(const int32_t* sx, const int32_t* sy, uint32_t n, int32_t qx, int32_t qy) : heapSize(n)
    {
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t dy = (uint32_t)qy - (uint32_t)sy[i];
            uint32_t dx = (uint32_t)qx - (uint32_t)sx[i];
            heap[i] = (uint64_t)(dy * dy + dx * dx) << 32 | i;
        }
        std::make_heap(heap, heap + n, Greater);
    }
    /* Makes positions 0..p available. */
    void Ensure(uint32_t p)
    {
        while (count <= p) {
            std::pop_heap(heap, heap + heapSize, Greater);
            uint64_t v = heap[--heapSize];
            key[count] = (uint32_t)(v >> 32);
            index[count] = (uint32_t)v;
            ++count;
        }
    }
};

/* An order that is complete already. */
struct FixedOrder {
    const uint32_t* index;
    void Ensure(uint32_t) {}
};

/* The hull search over an order; false when a zero-area triangle might pass.
 * *reach: the last sorted position whose place decided the answer. */
template <typename Order>
bool HullSearch(const SearchAccel& accel, const int32_t* sx, const int32_t* sy, Order& order,
                const uint32_t* idx, uint32_t bound, int32_t qx, int32_t qy, uint32_t tri[3], uint32_t* reach)
{
    order.Ensure(2);
    *reach = 2;
    tri[0] = idx[0];
    tri[1] = idx[1];
    tri[2] = idx[2];
    if (PointInTriangle(sx[idx[0]], sy[idx[0]], sx[idx[1]], sy[idx[1]], sx[idx[2]], sy[idx[2]], qx, qy))
        return true;
    Wedge w;
    for (uint32_t p = 0; p < 3; ++p) {
        if (!w.Add((int64_t)sx[idx[p]] - qx, (int64_t)sy[idx[p]] - qy))
            return false;  // only a zero-area first triangle gets here
    }
    uint32_t first = 0;
    for (uint32_t c = 3; c < bound; ++c) {
        order.Ensure(c);
        if (!w.Add((int64_t)sx[idx[c]] - qx, (int64_t)sy[idx[c]] - qy)) {
            first = c;
            break;
        }
    }
    *reach = first ? first : bound - 1;
    if (accel.MayPassDegenerate(idx, *reach, qx, qy))
        return false;
    if (!first)
        return true;  // the nearest three, as the literal search falls back to
    // The literal order over (j, k) at the first position; with no zero-area
    // triangle able to pass, the sign test is the inside test.
    int64_t dcx = (int64_t)sx[idx[first]] - qx, dcy = (int64_t)sy[idx[first]] - qy;
    int64_t dx[MAPPEL_MAX_PAIRS], dy[MAPPEL_MAX_PAIRS], a[MAPPEL_MAX_PAIRS];
    for (uint32_t j = 0; j < first; ++j) {
        dx[j] = (int64_t)sx[idx[j]] - qx;
        dy[j] = (int64_t)sy[idx[j]] - qy;
        a[j] = Wedge::Cross(dcx, dcy, dx[j], dy[j]);
    }
    for (uint32_t j = 0; j < first; ++j) {
        for (uint32_t k = j + 1; k < first; ++k) {
            int64_t m = Wedge::Cross(dx[j], dy[j], dx[k], dy[k]);
            int64_t e = -a[k];
            if ((a[j] >= 0 && m >= 0 && e >= 0) || (a[j] <= 0 && m <= 0 && e <= 0)) {
                tri[0] = idx[first];
                tri[1] = idx[j];
                tri[2] = idx[k];
                return true;
            }
        }
    }
    return false;  // cannot happen: the hull says some triangle holds the query
}

}  // namespace

bool FastSelect(const SearchAccel& accel, const int32_t* sx, const int32_t* sy, uint32_t n, uint32_t bound,
                int32_t qx, int32_t qy, uint32_t tri[3], SortScratch scratch)
{
    LazySort lazy(sx, sy, n, qx, qy);
    uint32_t reach;
    if (!HullSearch(accel, sx, sy, lazy, lazy.index, bound, qx, qy, tri, &reach))
        return false;
    // Distinct keys have one ascending order whichever sort made it; a tie
    // where the search looked must be settled by the exact procedure.
    uint32_t last = reach + 1 < n ? reach + 1 : reach;
    lazy.Ensure(last);
    bool tie = false;
    for (uint32_t p = 1; p <= last && !tie; ++p)
        tie = lazy.key[p] == lazy.key[p - 1];
    if (!tie)
        return true;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t dy = (uint32_t)qy - (uint32_t)sy[i];
        uint32_t dx = (uint32_t)qx - (uint32_t)sx[i];
        scratch.index[i] = i;
        scratch.key[i] = dy * dy + dx * dx;
    }
    SortByDistance(scratch.index, scratch.key, n);
    FixedOrder fixed{scratch.index};
    return HullSearch(accel, sx, sy, fixed, scratch.index, bound, qx, qy, tri, &reach);
}

}  // namespace mappel
