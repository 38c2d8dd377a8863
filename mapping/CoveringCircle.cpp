// Mappel_FindMinCoveredCircle: a small circle covering up to 20 points.
#include "MappelInternal.h"

#include <math.h>

namespace {

typedef __int128 Wide; /* i32 differences squared and summed need more than 64 bits */

Wide CrossTurn(const MappingPoint& a, const MappingPoint& b, const MappingPoint& p)
{
    return (Wide)((int64_t)b.x - a.x) * ((int64_t)p.y - a.y) -
           (Wide)((int64_t)b.y - a.y) * ((int64_t)p.x - a.x);
}

Wide Dot(const MappingPoint& o, const MappingPoint& a, const MappingPoint& b)
{
    return (Wide)((int64_t)a.x - o.x) * ((int64_t)b.x - o.x) +
           (Wide)((int64_t)a.y - o.y) * ((int64_t)b.y - o.y);
}

bool Before(const MappingPoint& a, const MappingPoint& b)
{
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

/* Monotone chain; collinear points are left out. Sorts pts in place. */
int32_t ConvexHull(MappingPoint* pts, int32_t n, MappingPoint* hull)
{
    for (int32_t i = 1; i < n; ++i) {
        MappingPoint v = pts[i];
        int32_t j = i;
        while (j > 0 && Before(v, pts[j - 1])) {
            pts[j] = pts[j - 1];
            --j;
        }
        pts[j] = v;
    }
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i) {
        while (k >= 2 && CrossTurn(hull[k - 2], hull[k - 1], pts[i]) <= 0)
            --k;
        hull[k++] = pts[i];
    }
    int32_t t = k + 1;
    for (int32_t i = n - 2; i >= 0; --i) {
        while (k >= t && CrossTurn(hull[k - 2], hull[k - 1], pts[i]) <= 0)
            --k;
        hull[k++] = pts[i];
    }
    return k - 1;
}

void Circumcentre(const MappingPoint& pi, const MappingPoint& pj, const MappingPoint& pk, double* cx,
                  double* cy)
{
    double xi = pi.x, yi = pi.y, xj = pj.x, yj = pj.y, xk = pk.x, yk = pk.y;
    if (yi == yj) {
        double x = (xi + xj) / 2;
        double slope = -(xi - xk) / (yi - yk);
        double b = (yi + yk) / 2 - slope * ((xi + xk) / 2);
        *cx = x;
        *cy = slope * x + b;
    } else if (yi == yk) {
        double x = (xi + xk) / 2;
        double slope = -(xi - xj) / (yi - yj);
        double b = (yi + yj) / 2 - slope * ((xi + xj) / 2);
        *cx = x;
        *cy = slope * x + b;
    } else {
        double s1 = -(xi - xj) / (yi - yj);
        double b1 = (yi + yj) / 2 - s1 * ((xi + xj) / 2);
        double s2 = -(xi - xk) / (yi - yk);
        double b2 = (yi + yk) / 2 - s2 * ((xi + xk) / 2);
        double x = (b2 - b1) / (s1 - s2);
        *cx = x;
        *cy = s1 * x + b1;
    }
}

/* Exact: does the circle with diameter a-b hold every point? */
bool DiameterCovers(const MappingPoint& a, const MappingPoint& b, const MappingPoint* pts, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        // |2p - a - b|^2 <= |a - b|^2
        Wide ux = 2 * (Wide)pts[i].x - a.x - b.x, uy = 2 * (Wide)pts[i].y - a.y - b.y;
        Wide vx = (Wide)a.x - b.x, vy = (Wide)a.y - b.y;
        if (ux * ux + uy * uy > vx * vx + vy * vy)
            return false;
    }
    return true;
}

void Diameter(const MappingPoint& a, const MappingPoint& b, double centre[2], double* radius)
{
    centre[0] = ((double)a.x + b.x) * 0.5;
    centre[1] = ((double)a.y + b.y) * 0.5;
    double dx = (double)((int64_t)a.x - b.x), dy = (double)((int64_t)a.y - b.y);
    *radius = sqrt(dx * dx + dy * dy) * 0.5;
}

}  // namespace

extern "C" MAPPEL_API int32_t Mappel_FindMinCoveredCircle(MappingPoint* points, int32_t count,
                                                          double centre[2], double* radius)
{
    if (!points || !centre || !radius || count < 2 || count > 20)
        return -1;
    if (count == 2) {
        Diameter(points[0], points[1], centre, radius);
        return 0;
    }
    MappingPoint hull[41];
    const MappingPoint* pts = points;
    int32_t n = count;
    if (count > 3) {
        n = ConvexHull(points, count, hull);
        pts = hull;
    }
    bool found = false;
    double bestR2 = 0, bestX = 0, bestY = 0;
    int32_t bi = 0, bj = 0, bk = 0;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = i + 1; j < n; ++j) {
            for (int32_t k = j + 1; k < n; ++k) {
                if (pts[i].y == pts[j].y && pts[i].y == pts[k].y)
                    continue;
                double cx, cy;
                Circumcentre(pts[i], pts[j], pts[k], &cx, &cy);
                double r2 = (pts[i].x - cx) * (pts[i].x - cx) + (pts[i].y - cy) * (pts[i].y - cy);
                // The triple lies on its circle by construction, and rounding must
                // not push it, or another point on the same circle, outside.
                bool covers = true;
                for (int32_t m = 0; m < n && covers; ++m) {
                    if (m == i || m == j || m == k)
                        continue;
                    double d2 = (pts[m].x - cx) * (pts[m].x - cx) + (pts[m].y - cy) * (pts[m].y - cy);
                    if (d2 > r2 * (1 + 1e-12))
                        covers = false;
                }
                // The first candidate is taken even when its radius is not finite
                // (three collinear points); the correction below replaces it.
                if (covers && (!found || r2 < bestR2)) {
                    found = true;
                    bestR2 = r2;
                    bestX = cx;
                    bestY = cy;
                    bi = i, bj = j, bk = k;
                }
            }
        }
    }
    if (!found)
        return -1;
    const MappingPoint& A = pts[bi];
    const MappingPoint& B = pts[bj];
    const MappingPoint& C = pts[bk];
    const MappingPoint* a = nullptr;
    const MappingPoint* b = nullptr;
    if (Dot(A, C, B) < 0)
        a = &B, b = &C;
    else if (Dot(B, A, C) < 0)
        a = &A, b = &C;
    else if (Dot(C, A, B) < 0)
        a = &A, b = &B;
    // With points on one circle the obtuse side's circle can miss some of
    // them; then the circumcircle, which covers all, stands.
    if (a && DiameterCovers(*a, *b, pts, n)) {
        Diameter(*a, *b, centre, radius);
        return 0;
    }
    // The smallest covering circle may rest on a pair that no winning triple
    // offers as its obtuse side; look among the pairs before settling.
    const MappingPoint* pa = nullptr;
    const MappingPoint* pb = nullptr;
    Wide bestD2 = 0;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = i + 1; j < n; ++j) {
            Wide dx = (Wide)pts[i].x - pts[j].x, dy = (Wide)pts[i].y - pts[j].y;
            Wide d2 = dx * dx + dy * dy;
            if ((!pa || d2 < bestD2) && DiameterCovers(pts[i], pts[j], pts, n)) {
                pa = &pts[i];
                pb = &pts[j];
                bestD2 = d2;
            }
        }
    }
    // Wide to double would need libgcc's helper; the differences fit 64 bits.
    double dx = pa ? (double)((int64_t)pa->x - pb->x) : 0, dy = pa ? (double)((int64_t)pa->y - pb->y) : 0;
    if (pa && !(bestR2 * 4 < dx * dx + dy * dy)) {
        Diameter(*pa, *pb, centre, radius);
        return 0;
    }
    if (!isfinite(bestR2) || !isfinite(bestX) || !isfinite(bestY))
        return -1;
    centre[0] = bestX;
    centre[1] = bestY;
    *radius = sqrt(bestR2);
    return 0;
}
