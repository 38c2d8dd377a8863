// The plain oracle for table generation.
#include "ReferenceMapping.h"

#include <cmath>

namespace reference {

namespace {

const double kPi = 3.1415927410125732;

// Moves an index and its key together, so idx[i] always names the pair whose key is key[i].
void Swap(uint32_t* idx, uint32_t* key, uint32_t a, uint32_t b)
{
    uint32_t t = idx[a];
    idx[a] = idx[b];
    idx[b] = t;
    t = key[a];
    key[a] = key[b];
    key[b] = t;
}

// Sorts key ascending and carries idx along. The middle element is swapped to the front as the
// pivot, and then a Hoare-style scan runs. Recursing into the smaller side and looping on the
// larger keeps the recursion depth logarithmic. The sort is not stable, so which of two equally
// distant pairs comes first depends on this exact procedure.
void Quicksort(uint32_t* idx, uint32_t* key, uint32_t n)
{
    while (n > 1) {
        Swap(idx, key, 0, n / 2);
        uint32_t p = key[0];
        uint32_t i = 0, j = n;
        while (true) {
            // The downward scan always stops at index 0 at the latest, because key[0] is the pivot
            // and is not greater than itself.
            j = j - 1;
            while (key[j] > p)
                j = j - 1;
            i = i + 1;
            if (i >= j)
                break;
            while (key[i] < p) {
                i = i + 1;
                if (i >= j)
                    break;
            }
            if (i >= j)
                break;
            Swap(idx, key, i, j);
        }
        // Puts the pivot in its final place j. The left part is [0, j) and the right part is (j,
        // n).
        Swap(idx, key, 0, j);
        uint32_t leftN = j, rightN = n - j - 1;
        if (leftN < rightN) {
            Quicksort(idx, key, leftN);
            idx = idx + j + 1;
            key = key + j + 1;
            n = rightN;
        } else {
            Quicksort(idx + j + 1, key + j + 1, rightN);
            n = leftN;
        }
    }
}

// The arithmetic is unsigned, so an overflow wraps modulo 2^32 instead of being undefined. The
// result is ax*by - ay*bx.
int32_t Cross(int32_t ax, int32_t ay, int32_t bx, int32_t by)
{
    return (int32_t)((uint32_t)ax * (uint32_t)by - (uint32_t)ay * (uint32_t)bx);
}

int32_t Minus(int32_t a, int32_t b)
{
    return (int32_t)((uint32_t)a - (uint32_t)b);
}

// Computes p's barycentric ratios once from vertex A and once from vertex B. All four must be
// non-negative, so a point on an edge counts as inside. Example: A(0,0), B(10,0), C(0,10), P(2,3)
// gives d1 = 100, r1 = 0.2, r2 = 0.3, d2 = -100, r3 = 0.5, r4 = 0.3, so the point is inside.
bool Inside(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx, int32_t cy, int32_t px, int32_t py)
{
    double d1 = Cross(Minus(bx, ax), Minus(by, ay), Minus(cx, ax), Minus(cy, ay));
    double r1 = Cross(Minus(px, ax), Minus(py, ay), Minus(cx, ax), Minus(cy, ay)) * (1.0 / d1);
    double r2 = Cross(Minus(bx, ax), Minus(by, ay), Minus(px, ax), Minus(py, ay)) * (1.0 / d1);
    double d2 = Cross(Minus(ax, bx), Minus(ay, by), Minus(cx, bx), Minus(cy, by));
    double r3 = Cross(Minus(px, bx), Minus(py, by), Minus(cx, bx), Minus(cy, by)) * (1.0 / d2);
    double r4 = Cross(Minus(ax, bx), Minus(ay, by), Minus(px, bx), Minus(py, by)) * (1.0 / d2);
    if (r1 < 0)
        return false;
    if (r2 < 0)
        return false;
    if (r3 < 0)
        return false;
    if (r4 < 0)
        return false;
    return true;
}

// Forward maps camera-0 points (x0, y0) to camera-1 points; backward swaps the roles. The query is
// truncated to integers for the distance keys and the triangle test, but the affine map is
// evaluated at the fractional qx, qy. Indexing idx[2] needs at least three pairs.
bool Map(const std::vector<PointPair>& pairs, bool forward, double qx, double qy, double out[2])
{
    uint32_t n = (uint32_t)pairs.size();
    std::vector<int32_t> sx(n), sy(n), tx(n), ty(n);
    for (uint32_t i = 0; i < n; i++) {
        const PointPair& p = pairs[i];
        sx[i] = forward ? p.x0 : p.x1;
        sy[i] = forward ? p.y0 : p.y1;
        tx[i] = forward ? p.x1 : p.x0;
        ty[i] = forward ? p.y1 : p.y0;
    }
    int32_t qix = (int32_t)qx, qiy = (int32_t)qy;
    std::vector<uint32_t> idx(n), key(n);
    for (uint32_t i = 0; i < n; i++) {
        // Squared distances are taken in wrapping 32-bit unsigned arithmetic.
        uint32_t dy = (uint32_t)(qiy - sy[i]);
        uint32_t dx = (uint32_t)(qix - sx[i]);
        idx[i] = i;
        key[i] = dy * dy + dx * dx;
    }
    Quicksort(idx.data(), key.data(), n);
    uint32_t A = idx[0], B = idx[1], C = idx[2];
    // When the three nearest points do not enclose the query, triangles are searched among the L
    // nearest. Each candidate c from 3 upward is tried with every earlier pair j < k, and the
    // first hit wins. L is n up to 40 pairs, otherwise max(n / 2, 40): n = 100 gives 50, n = 60
    // gives 40. With no hit, the nearest three are kept.
    if (!Inside(sx[A], sy[A], sx[B], sy[B], sx[C], sy[C], qix, qiy)) {
        uint32_t L = n;
        if (n > 40) {
            L = n / 2;
            if (L < 40)
                L = 40;
        }
        bool found = false;
        for (uint32_t c = 3; c < L && !found; c++)
            for (uint32_t j = 0; j < c && !found; j++)
                for (uint32_t k = j + 1; k < c && !found; k++)
                    if (Inside(sx[idx[c]], sy[idx[c]], sx[idx[j]], sy[idx[j]], sx[idx[k]], sy[idx[k]], qix,
                               qiy)) {
                        A = idx[c], B = idx[j], C = idx[k];
                        found = true;
                    }
    }
    double X0 = sx[A], Y0 = sy[A], X1 = sx[B], Y1 = sy[B], X2 = sx[C], Y2 = sy[C];
    // Cramer's rule fits u = c0*x + c1*y + c2 and v = c3*x + c4*y + c5 through the three
    // source-to-target points. A zero determinant means the three points are collinear, and the
    // map then has no result.
    double det = X0 * (Y1 - Y2) + X1 * (Y2 - Y0) + X2 * (Y0 - Y1);
    if (det == 0)
        return false;
    double U0 = tx[A], U1 = tx[B], U2 = tx[C];
    double V0 = ty[A], V1 = ty[B], V2 = ty[C];
    double c0 = (U0 * (Y1 - Y2) + U1 * (Y2 - Y0) + U2 * (Y0 - Y1)) / det;
    double c1 = (U0 * (X2 - X1) + U1 * (X0 - X2) + U2 * (X1 - X0)) / det;
    double c2 = (U0 * (X1 * Y2 - X2 * Y1) + U1 * (X2 * Y0 - X0 * Y2) + U2 * (X0 * Y1 - X1 * Y0)) / det;
    double c3 = (V0 * (Y1 - Y2) + V1 * (Y2 - Y0) + V2 * (Y0 - Y1)) / det;
    double c4 = (V0 * (X2 - X1) + V1 * (X0 - X2) + V2 * (X1 - X0)) / det;
    double c5 = (V0 * (X1 * Y2 - X2 * Y1) + V1 * (X2 * Y0 - X0 * Y2) + V2 * (X0 * Y1 - X1 * Y0)) / det;
    out[0] = (c0 * qx + c1 * qy) + c2;
    out[1] = (c3 * qx + c4 * qy) + c5;
    return std::isfinite(out[0]) && std::isfinite(out[1]);
}

}  // namespace

// Angle measured clockwise from the +dy axis toward +dx, in [0, 360). For example dx = 1, dy = -1
// gives 90 + 45 = 135. A zero vector gives 0.
double Bearing(double dx, double dy)
{
    double toDeg = 180 * 0.31830987732601135;
    if (dx > 0) {
        if (dy > 0)
            return atan(dx / dy) * toDeg;
        if (dy < 0)
            return 90 + atan(-dy / dx) * toDeg;
        return 90;
    }
    if (dx < 0) {
        if (dy > 0)
            return 270 + atan(-dy / dx) * toDeg;
        if (dy < 0)
            return 180 + atan(dx / dy) * toDeg;
        return 270;
    }
    if (dy < 0)
        return 180;
    return 0;
}

bool MapForward(const std::vector<PointPair>& pairs, double qx, double qy, double out[2])
{
    return Map(pairs, true, qx, qy, out);
}

bool MapBackward(const std::vector<PointPair>& pairs, double qx, double qy, double out[2])
{
    return Map(pairs, false, qx, qy, out);
}

// A radius that is not positive, NaN included since the test is !(r > 0), becomes (width + height)
// / 4. The sum is taken in uint32, so width -2 and height 1 give 0xFFFFFFFF * 0.25.
Geometry Derive(const CameraRecord& cam0, const CameraRecord& cam1)
{
    Geometry g{cam0, cam1, cam0.radius, cam1.radius};
    if (!(g.radius0 > 0))
        g.radius0 = (double)((uint32_t)cam0.width + (uint32_t)cam0.height) * 0.25;
    if (!(g.radius1 > 0))
        g.radius1 = (double)((uint32_t)cam1.width + (uint32_t)cam1.height) * 0.25;
    return g;
}

// Cells that get no mapping keep 0xFFFFFFFF. Cell (r, c) samples camera 0 at x = c * width / cols,
// with the product taken in uint32; for example width 704, 8 columns and c = 3 give 264.
std::vector<uint32_t> Generate(const std::vector<PointPair>& pairs, const Geometry& g, uint32_t cols,
                               uint32_t rows)
{
    std::vector<uint32_t> table((size_t)cols * rows, 0xFFFFFFFFu);
    for (uint32_t r = 0; r < rows; r++) {
        double y = (double)(uint32_t)(r * (uint32_t)g.cam0.height) / (double)rows;
        for (uint32_t c = 0; c < cols; c++) {
            double x = (double)(uint32_t)(c * (uint32_t)g.cam0.width) / (double)cols;
            double o[2];
            if (!MapForward(pairs, x, y, o))
                continue;
            double dx = o[0] - g.cam1.centreX, dy = o[1] - g.cam1.centreY;
            double d = sqrt(dx * dx + dy * dy);
            // Points outside camera 1's disk radius leave the cell empty.
            if (d > g.radius1)
                continue;
            // The dy sign is negated because picture y grows downward, so straight up in the
            // picture is bearing 0.
            double b = Bearing(dx, -dy);
            double pan = g.cam1.panDirection ? b : 360 - b;
            pan = pan + g.cam1.panOffset;
            if (pan < 0)
                pan += 360;
            if (pan > 360)
                pan -= 360;
            // Tilt is linear in the distance from the centre. With the Disk defaults (rim -90,
            // centre 0), d = radius / 2 gives -45.
            double tilt = g.cam1.tiltCentre - (g.cam1.tiltCentre - g.cam1.tiltRim) * (d / g.radius1);
            // Packs pan * 128 into the high 16 bits and (tilt + 180) * 128 into the low 16 bits.
            // Pan 90 and tilt -45 give 11520 << 16 | 17280.
            uint32_t p = (uint32_t)(int32_t)(128 * pan);
            uint32_t t = (uint32_t)(int32_t)((tilt + 180) * 128);
            table[(size_t)r * cols + c] = p << 16 | (t & 0xFFFF);
        }
    }
    return table;
}

}  // namespace reference
