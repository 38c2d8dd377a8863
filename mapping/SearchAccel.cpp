// Exact shortcuts for the triangle search of table generation.
#include "SearchAccel.h"

#include <algorithm>

namespace mappel {

void SearchAccel::Build(const MappingContext* ctx) {
    usable = false;
    tripleCount = 0;
    uint32_t n = ctx->pairCount;
    const PointPair* p = ctx->pairs;
    for (uint32_t i = 0; i < n; ++i) {
        if (!InRange(p[i].x0, p[i].y0))
            return;
    }
    for (uint32_t a = 0; a < n; ++a) {
        for (uint32_t b = a + 1; b < n; ++b) {
            int64_t bx = (int64_t)p[b].x0 - p[a].x0, by = (int64_t)p[b].y0 - p[a].y0;
            for (uint32_t c = b + 1; c < n; ++c) {
                int64_t cx = (int64_t)p[c].x0 - p[a].x0, cy = (int64_t)p[c].y0 - p[a].y0;
                if (bx * cy - by * cx != 0)
                    continue;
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

bool SearchAccel::HasCollinearWithin(const uint32_t* index, uint32_t reach) const {
    if (tripleCount == 0)
        return false;
    uint64_t in[4] = {0, 0, 0, 0};
    for (uint32_t p = 0; p <= reach; ++p)
        in[index[p] >> 6] |= 1ull << (index[p] & 63);
    for (uint32_t t = 0; t < tripleCount; ++t) {
        const uint8_t* v = triples[t];
        if ((in[v[0] >> 6] >> (v[0] & 63) & 1) && (in[v[1] >> 6] >> (v[1] & 63) & 1) &&
            (in[v[2] >> 6] >> (v[2] & 63) & 1))
            return true;
    }
    return false;
}

bool SortPrefix(uint32_t* index, uint32_t* key, uint32_t n, uint32_t bound) {
    uint64_t packed[MAPPEL_MAX_PAIRS];
    for (uint32_t i = 0; i < n; ++i)
        packed[i] = (uint64_t)key[i] << 32 | index[i];
    uint32_t keep = bound < n ? bound + 1 : n;
    if (keep < n)
        std::nth_element(packed, packed + keep - 1, packed + n);
    std::sort(packed, packed + keep);
    // Distinct keys have one ascending order, whichever sort made it; a tie
    // anywhere the search looks must be settled by the exact procedure.
    for (uint32_t i = 1; i < keep; ++i) {
        if ((packed[i] >> 32) == (packed[i - 1] >> 32))
            return false;
    }
    for (uint32_t i = 0; i < keep; ++i) {
        key[i] = (uint32_t)(packed[i] >> 32);
        index[i] = (uint32_t)packed[i];
    }
    return true;
}

}  // namespace mappel
