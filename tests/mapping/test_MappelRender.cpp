// Rendering through the table, validity masks and the covering circle.
#include <cmath>
#include <random>

#include "MappelTestUtil.h"

namespace {

// Owns the bytes and points a MappingPicture into them; 0x77 fill shows any byte the code under
// test leaves alone. Copying a Picture would leave p.pixels pointing into the original buffer, so
// each is used in place.
struct Picture {
    std::vector<uint8_t> bytes;
    MappingPicture p{};
    Picture(uint32_t w, uint32_t h, uint32_t stride, uint32_t bpp) : bytes((size_t)stride * h, 0x77)
    {
        p.width = w;
        p.height = h;
        p.stride = stride;
        p.bitsPerPixel = bpp;
        p.pixels = bytes.data();
    }
};

// Table 4 x 4 of a 640 x 480 disk (centre 320, 240, radius 280, tilt -90..0).
void DiskTable(mt::Context& c)
{
    // A grid of 4 by 4 over an 8 by 8 source gives each cell a 2 by 2 block of source pixels.
    CameraRecord c0 = mt::Fisheye(8, 8), c1 = mt::Disk(640, 480, -90, 0);
    ASSERT_EQ(mt::SetCameras(c, c0, c1), 0);
    ASSERT_EQ(mt::SetGrid(c, 4, 4), 0);
}

}  // namespace

TEST(MappelRender, FillThroughTable)
{
    mt::Context c;
    DiskTable(c);
    Picture src(8, 8, 24, 24), dst(640, 480, 640 * 3, 24);
    for (size_t i = 0; i < src.bytes.size(); ++i)
        src.bytes[i] = (uint8_t)i;
    // The table holds no valid cell yet, and the whole destination still turns from 0x77 to 0, so
    // the fill clears the destination before drawing.
    ASSERT_EQ(Mappel_FillContentFromRefTable(c, &src.p, &dst.p, 0), 0);
    EXPECT_EQ(dst.bytes, std::vector<uint8_t>(dst.bytes.size(), 0));
    // Cell (1, 0) -> pan 90, tilt -45: disk pixel (460, 240). Source pixels
    // (2..3, 0..1) share that cell; the last one drawn, (3, 1), wins.
    ASSERT_TRUE(mappel::EncodeCell(90, -45, &c->table[1]));
    for (uint32_t flags : {0u, 1u, 2u}) {
        ASSERT_EQ(Mappel_FillContentFromRefTable(c, &src.p, &dst.p, flags), 0);
        size_t at = 240 * (size_t)dst.p.stride + 460 * 3;
        // The last pixel drawn is the bottom right of the 2 by 2 block in mirrored terms: flag 1
        // moves it to row 7, flag 2 to column 5, and no flag leaves it at (3, 1).
        uint32_t row = flags & 1 ? 7 : 1, col = flags & 2 ? 5 : 3;
        EXPECT_EQ(dst.bytes[at], src.bytes[row * 24 + col * 3]) << flags;
        size_t lit = 0;
        for (uint8_t b : dst.bytes)
            lit += b != 0;
        // Only one 3-byte pixel may be lit, so at most 3 bytes differ from zero.
        EXPECT_LE(lit, 3u) << flags;
    }
    // A destination smaller than the disk: the pixel falls outside and is skipped.
    Picture small(100, 100, 300, 24);
    ASSERT_EQ(Mappel_FillContentFromRefTable(c, &src.p, &small.p, 0), 0);
    EXPECT_EQ(small.bytes, std::vector<uint8_t>(small.bytes.size(), 0));
    // Strides too short for 3 bytes a pixel are refused.
    Picture narrow(8, 8, 8, 8);
    EXPECT_EQ(Mappel_FillContentFromRefTable(c, &narrow.p, &dst.p, 0), -1);
    Picture narrowDst(640, 480, 640, 8);
    EXPECT_EQ(Mappel_FillContentFromRefTable(c, &src.p, &narrowDst.p, 0), -1);
}

TEST(MappelRender, MaskDepthsAndFlags)
{
    mt::Context c;
    DiskTable(c);
    // Writing 0 makes cell (3, 0) a valid code, pan 0 and tilt -180, while the rest stay invalid,
    // so only its 2 by 2 pixel block is set in the mask.
    c->table[0 * 4 + 3] = 0;  // cell (3, 0): top right
    const uint32_t depths[] = {8, 15, 24, 32};
    for (uint32_t bpp : depths) {
        for (uint32_t flags : {0u, 1u, 2u, 3u}) {
            // Bytes per pixel: 1 for 8 and 15 bits, 3 for 24 and 4 for 32.
            uint32_t step = bpp < 16 ? 1 : bpp / 8;
            // Five spare bytes a row start at 0x77 and must come back 0, so the mask clears the
            // padding too.
            Picture m(8, 8, 8 * step + 5, bpp);
            ASSERT_EQ(Mappel_GenValidMaskFromRefTable(c, &m.p, flags), 0);
            for (uint32_t i = 0; i < 8; ++i) {
                for (uint32_t j = 0; j < 8; ++j) {
                    // Source row i and column j are mirrored by the flags, then halved to find
                    // their cell.
                    uint32_t r = (flags & 1 ? 7 - i : i) / 2, k = (flags & 2 ? 7 - j : j) / 2;
                    bool on = r == 0 && k == 3;
                    const uint8_t* px = &m.bytes[i * m.p.stride + j * step];
                    EXPECT_EQ(px[0], on ? 0xFF : 0) << bpp << " " << flags << " " << i << "," << j;
                    if (step > 1) {
                        EXPECT_EQ(px[2], on ? 0xFF : 0);
                        if (step == 4) {
                            EXPECT_EQ(px[3], 0);  // the fourth byte stays
                        }
                    }
                }
                for (uint32_t pad = 8 * step; pad < m.p.stride; ++pad)
                    EXPECT_EQ(m.bytes[i * m.p.stride + pad], 0);
            }
        }
    }
    // Depths other than 8, 15, 24 and 32 are refused, 16 among them.
    for (uint32_t bpp : {0u, 1u, 7u, 16u, 23u, 40u}) {
        Picture m(8, 8, 64, bpp);
        EXPECT_EQ(Mappel_GenValidMaskFromRefTable(c, &m.p, 0), -1) << bpp;
    }
    // A stride of 20 bytes is too short for 8 pixels of 3 bytes.
    Picture shortRows(8, 8, 20, 24);
    EXPECT_EQ(Mappel_GenValidMaskFromRefTable(c, &shortRows.p, 0), -1);
    // A context with no grid has no table, so it is refused.
    mt::Context none;
    Picture m(8, 8, 8, 8);
    EXPECT_EQ(Mappel_GenValidMaskFromRefTable(none, &m.p, 0), -1);
}

TEST(MappelCircle, Cases)
{
    const struct {
        std::vector<MappingPoint> pts;
        int32_t result;
        double x, y, r;
    } cases[] = {{{{0, 0}, {3, 4}}, 0, 1.5, 2, 2.5},
                 {{{0, 0}, {5, 0}, {9, 0}}, -1, 0, 0, 0},
                 {{{0, 0}, {2, 2}, {5, 5}}, 0, 2.5, 2.5, std::sqrt(50.0) / 2},
                 {{{0, 0}, {0, 3}, {0, 8}}, 0, 0, 4, 4},
                 {{{0, 0}, {10, 0}, {5, 1}}, 0, 5, 0, 5},
                 {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}, -1, 0, 0, 0},
                 {{{2, 0}, {10, 4}, {5, 9}, {9, 1}}, 0, 5, 4, 5},  // all on one circle
                 {{{0, 0}}, -1, 0, 0, 0},
                 {std::vector<MappingPoint>(21, MappingPoint{1, 2}), -1, 0, 0, 0}};
    for (const auto& t : cases) {
        std::vector<MappingPoint> p = t.pts;
        double centre[2] = {0, 0}, r = 0;
        ASSERT_EQ(Mappel_FindMinCoveredCircle(p.data(), (int32_t)p.size(), centre, &r), t.result) << p.size();
        if (t.result != 0)
            continue;
        EXPECT_NEAR(centre[0], t.x, 1e-9);
        EXPECT_NEAR(centre[1], t.y, 1e-9);
        EXPECT_NEAR(r, t.r, 1e-9);
        for (const MappingPoint& q : t.pts)
            EXPECT_LE(std::hypot(q.x - centre[0], q.y - centre[1]), r + 1e-9);
    }
    std::vector<MappingPoint> p = {{5, 1}, {0, 0}, {3, 7}, {0, -2}};
    double centre[2], r;
    ASSERT_EQ(Mappel_FindMinCoveredCircle(p.data(), 4, centre, &r), 0);
    // (0, -2) comes before (0, 0), so the sort orders by x and then by y.
    EXPECT_EQ(p[0].x, 0);  // the caller's array comes back sorted
    EXPECT_EQ(p[0].y, -2);
    EXPECT_EQ(p[3].x, 5);
}

namespace {

// Welzl's algorithm in long double, as an independent minimum circle.
struct Circle {
    // Keeps the squared radius so containment needs no square root.
    long double x, y, r2;
};

bool In(const Circle& c, const MappingPoint& p)
{
    long double dx = p.x - c.x, dy = p.y - c.y;
    // The relative and absolute slack let points that lie on the circle count as inside despite
    // rounding.
    return dx * dx + dy * dy <= c.r2 * (1 + 1e-12L) + 1e-12L;
}

Circle From2(const MappingPoint& a, const MappingPoint& b)
{
    Circle c{(a.x + b.x) / 2.0L, (a.y + b.y) / 2.0L, 0};
    c.r2 = ((long double)a.x - c.x) * (a.x - c.x) + ((long double)a.y - c.y) * (a.y - c.y);
    return c;
}

Circle From3(const MappingPoint& a, const MappingPoint& b, const MappingPoint& c)
{
    // Works relative to a, so the circumcentre offset (ux, uy) is also the squared radius's
    // components.
    long double bx = b.x - a.x, by = b.y - a.y, cx = c.x - a.x, cy = c.y - a.y;
    long double d = 2 * (bx * cy - by * cx);
    long double ux = (cy * (bx * bx + by * by) - by * (cx * cx + cy * cy)) / d;
    long double uy = (bx * (cx * cx + cy * cy) - cx * (bx * bx + by * by)) / d;
    return Circle{a.x + ux, a.y + uy, ux * ux + uy * uy};
}

// An incremental minimum circle without shuffling, cubic at worst but enough for 20 points; it
// takes its own copy and needs at least one point.
Circle MinCircle(std::vector<MappingPoint> p)
{
    Circle c{(long double)p[0].x, (long double)p[0].y, 0};
    for (size_t i = 1; i < p.size(); ++i) {
        if (In(c, p[i]))
            continue;
        c = Circle{(long double)p[i].x, (long double)p[i].y, 0};
        for (size_t j = 0; j < i; ++j) {
            if (In(c, p[j]))
                continue;
            c = From2(p[i], p[j]);
            for (size_t k = 0; k < j; ++k)
                if (!In(c, p[k]))
                    c = From3(p[i], p[j], p[k]);
        }
    }
    return c;
}

}  // namespace

TEST(MappelCircle, MatchesAnIndependentMinimumCircle)
{
    std::mt19937 rng(42);
    for (int round = 0; round < 2000; ++round) {
        int n = 2 + (int)(rng() % 19);
        // Every third round uses a span of 20, so duplicate and collinear points are common.
        int span = round % 3 == 0 ? 20 : 1000;
        std::vector<MappingPoint> p(n);
        for (auto& q : p)
            q = MappingPoint{(int32_t)(rng() % span), (int32_t)(rng() % span)};
        std::vector<MappingPoint> work = p;
        double centre[2], r;
        int32_t res = Mappel_FindMinCoveredCircle(work.data(), n, centre, &r);
        if (res != 0)
            continue;  // all collinear: no hull triangle
        for (const MappingPoint& q : p)
            ASSERT_LE(std::hypot(q.x - centre[0], q.y - centre[1]), r * (1 + 1e-12) + 1e-9) << round;
        Circle want = MinCircle(p);
        // Compares only the radius, since the minimum circle is unique but its centre is checked
        // through containment above.
        EXPECT_NEAR(r, std::sqrt((double)want.r2), 1e-9 * (1 + r)) << round;
    }
}
