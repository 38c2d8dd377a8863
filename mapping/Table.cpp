// Table generation, the cell code, bilinear lookup, disk pixels, the polar
// position and Mappel_OneData.
#include "MappelInternal.h"
#include "SearchAccel.h"

#include <math.h>
#include <pthread.h>
#include <unistd.h>

namespace mappel {

// Angle clockwise from the +y axis, in [0, 360): (1, 1) gives 45, (1, -1) gives 135, (-1, -1)
// gives 225, (-1, 1) gives 315. The origin gives 0.
double BearingDegrees(double dx, double dy)
{
    if (dx > 0) {
        if (dy > 0)
            return RadToDeg(atan(dx / dy));
        if (dy < 0)
            return 90.0 + RadToDeg(atan(-dy / dx));
        return 90.0;
    }
    if (dx < 0) {
        if (dy > 0)
            return 270.0 + RadToDeg(atan(-dy / dx));
        if (dy < 0)
            return 180.0 + RadToDeg(atan(dx / dy));
        return 270.0;
    }
    return dy < 0 ? 180.0 : 0.0;
}

// Packs pan * 128 into the high 16 bits and (tilt + 180) * 128 into the low 16 bits, truncating
// both. For example, pan 90 and tilt -30 give 11520 and 19200. Only pans in [0, 512) and tilts in
// [-180, 332) fit.
bool EncodeCell(double pan, double tilt, uint32_t* cell)
{
    double p = 128.0 * pan;
    double t = (tilt + 180.0) * 128.0;
    // Values that do not fit 16 bits would wrap into another direction.
    if (!(p >= 0.0 && p < 65536.0) || !(t >= 0.0 && t < 65536.0))
        return false;
    uint32_t v = (uint32_t)p << 16 | ((uint32_t)t & 0xFFFFu);
    // A real direction must never read as an empty cell, so the one code equal to
    // MAPPEL_CELL_INVALID is refused.
    if (v == MAPPEL_CELL_INVALID)
        return false;
    *cell = v;
    return true;
}

double DecodePan(uint32_t cell)
{
    return (double)(cell >> 16) * kCellStep;
}
double DecodeTilt(uint32_t cell)
{
    return (double)(cell & 0xFFFFu) * kCellStep - 180.0;
}

// polar[0] is an angle clockwise from up and polar[1] a fraction of radius0, both in kCellStep
// units. Screen y grows downward, hence the subtraction. If either offset does not fit in 32 bits,
// pixel is left unchanged.
void PolarToFisheyePixel(const uint32_t polar[2], double radius0, int32_t cx0, int32_t cy0, int32_t pixel[2])
{
    double angle = DegToRad((double)polar[0] * kCellStep);
    double r = (double)polar[1] * kCellStep * radius0;
    int32_t ox, oy;
    if (!TruncToI32(sin(angle) * r, &ox) || !TruncToI32(cos(angle) * r, &oy))
        return;
    pixel[0] = (int32_t)((uint32_t)ox + (uint32_t)cx0);
    pixel[1] = (int32_t)((uint32_t)cy0 - (uint32_t)oy);
}

namespace {

// Workers interleave rows: with 4 threads, the worker with firstRow 1 fills rows 1, 5, 9, and so
// on. No two jobs share a row, so no locking is needed.
struct GenJob {
    MappingContext* ctx;
    const SearchAccel* accel;
    uint32_t firstRow;
    uint32_t rowStep;
    int undistortMode;
};

// Each cell samples the first camera at the proportional point (c * width / cols, r * height /
// rows) and maps it into the second camera with MapPoint. From the offset to the disk centre it
// takes pan from the bearing and tilt from the distance.
void GenerateRows(const GenJob& job)
{
    MappingContext* ctx = job.ctx;
    const CameraBlock& c0 = ctx->cam[0];
    const CameraBlock& c1 = ctx->cam[1];
    const double r1 = c1.radius;
    const double cx1 = (double)c1.cx, cy1 = (double)c1.cy;
    const uint32_t cols = ctx->columns, rows = ctx->rows;
    uint32_t index[MAPPEL_MAX_PAIRS], key[MAPPEL_MAX_PAIRS];
    SortScratch scratch = {index, key};
    for (uint32_t r = job.firstRow; r < rows; r += job.rowStep) {
        double y = (double)(uint32_t)(r * (uint32_t)c0.height) / (double)rows;
        uint32_t* line = ctx->table + (size_t)r * cols;
        uint32_t xs = 0;
        for (uint32_t c = 0; c < cols; ++c, xs += (uint32_t)c0.width) {
            // Invalid is written first, so every skip below leaves the cell empty.
            line[c] = MAPPEL_CELL_INVALID;
            double x = (double)xs / (double)cols;
            double o[2];
            if (MapPoint(ctx, scratch, 1, x, y, job.undistortMode, o, job.accel) != 0)
                continue;
            double dx = o[0] - cx1, dy = o[1] - cy1;
            double d = sqrt(dx * dx + dy * dy);
            // A zero radius would divide by zero below; such a disk holds nothing.
            if (!(d <= r1) || !(r1 > 0.0))
                continue;
            // dy is negated because picture y grows downward, while the bearing counts from up.
            double b = BearingDegrees(dx, -dy);
            double pan = c1.record.panDirection ? b : 360.0 - b;
            pan = pan + c1.record.panOffset;
            // A single wrap is enough for one offset inside (-360, 360): bearing 350 plus offset
            // 30 gives 380, then 20.
            if (pan < 0)
                pan += 360.0;
            if (pan > 360.0)
                pan -= 360.0;
            // Tilt runs linearly from tiltCentre at the centre to tiltRim at the rim; with centre
            // 90 and rim 0, halfway out gives 45.
            double tilt = c1.record.tiltCentre - (c1.record.tiltCentre - c1.record.tiltRim) * (d / r1);
            uint32_t cell;
            if (EncodeCell(pan, tilt, &cell))
                line[c] = cell;
        }
    }
}

void* GenerateThread(void* arg)
{
    GenerateRows(*(const GenJob*)arg);
    return nullptr;
}

constexpr uint32_t kMaxThreads = 16;

// Zero threads means one per online processor. The count is capped at kMaxThreads and at the row
// count, so no worker is left without a row.
uint32_t ThreadCount(const MappingContext* ctx)
{
    uint32_t t = ctx->threads;
    if (t == 0) {
        long online = sysconf(_SC_NPROCESSORS_ONLN);
        t = online > 0 ? (uint32_t)online : 1u;
    }
    if (t > kMaxThreads)
        t = kMaxThreads;
    if (t > ctx->rows)
        t = ctx->rows ? ctx->rows : 1u;
    return t;
}

// Maps the second camera's disk centre into the first camera. It stores that point's bearing and
// its distance as a fraction of the fisheye radius, both times 128, along with its pixel. If any
// step fails, the earlier values are kept.
void UpdatePolar(MappingContext* ctx, int undistortMode)
{
    const CameraBlock& c0 = ctx->cam[0];
    const CameraBlock& c1 = ctx->cam[1];
    double o[2];
    if (MapSecondToFisheye(ctx, (double)c1.cx, (double)c1.cy, undistortMode, o) != 0)
        return;
    double dx = o[0] - (double)c0.cx;
    double dy = -(o[1] - (double)c0.cy);
    double bearing = BearingDegrees(dx, dy) * 128.0;
    double dist = sqrt(dx * dx + dy * dy) / c0.radius * 128.0;
    int32_t px, py;
    // A zero fisheye radius or a far-off point gives nothing that fits the fields.
    if (!(dist >= 0.0 && dist < 4294967296.0) || !(bearing >= 0.0 && bearing < 4294967296.0))
        return;
    if (!TruncToI32(o[0], &px) || !TruncToI32(o[1], &py))
        return;
    ctx->polar[0] = (uint32_t)bearing;
    ctx->polar[1] = (uint32_t)dist;
    ctx->pixel[0] = px;
    ctx->pixel[1] = py;
}

}  // namespace

// Needs at least four pairs. The accelerator is built once and read by every worker. The calling
// thread runs job 0. Rows of threads that failed to start are filled on the calling thread, so
// every row gets written before UpdatePolar runs.
int32_t Generate(MappingContext* ctx)
{
    if (ctx->pairCount <= 3)
        return -1;
    if (CellCount(ctx) != 0 && !ctx->table)
        return -1;
    int um = UndistortModeOf(ctx);
    SearchAccel accel;
    accel.Build(ctx);
    uint32_t threads = CellCount(ctx) ? ThreadCount(ctx) : 0;
    GenJob jobs[kMaxThreads];
    pthread_t ids[kMaxThreads];
    bool started[kMaxThreads] = {};
    for (uint32_t t = 0; t < threads; ++t)
        jobs[t] = GenJob{ctx, &accel, t, threads, um};
    for (uint32_t t = 1; t < threads; ++t)
        started[t] = pthread_create(&ids[t], nullptr, GenerateThread, &jobs[t]) == 0;
    if (threads)
        GenerateRows(jobs[0]);
    for (uint32_t t = 1; t < threads; ++t) {
        if (started[t])
            pthread_join(ids[t], nullptr);
        else
            GenerateRows(jobs[t]);
    }
    UpdatePolar(ctx, um);
    return 0;
}

// Blends the 2 × 2 cells around (gx, gy) bilinearly. Negative or NaN positions, positions on the
// last row or column, and any empty corner all give -1.
int32_t LookupPanTilt(const MappingContext* ctx, double gx, double gy, double* pan, double* tilt)
{
    if (!ctx->table)
        return -1;
    if (!(gx >= 0.0) || !(gy >= 0.0))
        return -1;
    double fx0 = floor(gx), fy0 = floor(gy);
    if (!(fx0 + 1.0 < (double)ctx->columns) || !(fy0 + 1.0 < (double)ctx->rows))
        return -1;
    uint32_t ix = (uint32_t)fx0, iy = (uint32_t)fy0;
    const uint32_t cols = ctx->columns;
    uint32_t v[4] = {ctx->table[(size_t)iy * cols + ix], ctx->table[(size_t)iy * cols + ix + 1],
                     ctx->table[(size_t)(iy + 1) * cols + ix], ctx->table[(size_t)(iy + 1) * cols + ix + 1]};
    for (uint32_t cell : v) {
        if (cell == MAPPEL_CELL_INVALID)
            return -1;
    }
    double fx = gx - fx0, fy = gy - fy0;
    double p[4], t[4];
    for (int i = 0; i < 4; ++i) {
        p[i] = DecodePan(v[i]);
        t[i] = DecodeTilt(v[i]);
    }
    // Pans either side of north must blend the short way round, not through south.
    for (int i = 1; i < 4; ++i) {
        // For example, corner pans 350 and 10 become 350 and 370, so their midpoint is 360, which
        // wraps to 0 rather than 180.
        if (p[i] - p[0] > 180.0)
            p[i] -= 360.0;
        else if (p[i] - p[0] < -180.0)
            p[i] += 360.0;
    }
    double prow0 = p[0] * (1 - fx) + p[1] * fx;
    double prow1 = p[2] * (1 - fx) + p[3] * fx;
    double pv = prow1 * fy + prow0 * (1 - fy);
    if (pv < 0.0)
        pv += 360.0;
    else if (pv >= 360.0)
        pv -= 360.0;
    double trow0 = t[0] * (1 - fx) + t[1] * fx;
    double trow1 = t[2] * (1 - fx) + t[3] * fx;
    *pan = pv;
    *tilt = trow1 * fy + trow0 * (1 - fy);
    return 0;
}

// Turns pan back into a bearing with panDirection and panOffset. Tilt becomes a radius that is 0
// at tiltCentre and c1.radius at tiltRim. Adding 0.5 before truncation rounds the offsets.
int32_t PanTiltToDiskPixel(const MappingContext* ctx, double pan, double tilt, int32_t pixel[2])
{
    const CameraBlock& c1 = ctx->cam[1];
    double b = (c1.record.panDirection ? pan : 360.0 - pan) - c1.record.panOffset;
    if (b < 0)
        b += 360.0;
    if (b > 360.0)
        b -= 360.0;
    double angle = DegToRad(b);
    double r = (c1.record.tiltCentre - tilt) * c1.radius / (c1.record.tiltCentre - c1.record.tiltRim);
    int32_t ox, oy;
    // Equal tilt limits leave r undefined.
    if (!TruncToI32(sin(angle) * r + 0.5, &ox) || !TruncToI32(cos(angle) * r + 0.5, &oy))
        return -1;
    pixel[0] = (int32_t)((uint32_t)ox + (uint32_t)c1.cx);
    pixel[1] = (int32_t)((uint32_t)c1.cy - (uint32_t)oy);
    return 0;
}

// When the centres differ in y, the line through both crossings, y = m x + k, is substituted into
// the second circle, giving A x² + B x + C = 0. Otherwise that line is vertical at x, and the
// first circle is solved for y. Returns 0 with p untouched, 1 when touching, or 2.
int IntersectCircles(double x1, double y1, double r1, double x2, double y2, double r2, double p[4])
{
    double disc;
    double ax, ay, bx, by;
    if (fabs(y1 - y2) > 1e-20) {
        double m = (x1 - x2) / (y2 - y1);
        double k = (r1 * r1 - r2 * r2 + x2 * x2 - x1 * x1 + y2 * y2 - y1 * y1) / (2 * (y2 - y1));
        double A = m * m + 1;
        double B = 2 * (k * m - x2 - m * y2);
        double C = k * k + x2 * x2 + y2 * y2 - 2 * k * y2 - r2 * r2;
        disc = B * B - 4 * A * C;
        if (!(disc >= 0))
            return 0;
        ax = (-B + sqrt(disc)) / (2 * A);
        bx = (-B - sqrt(disc)) / (2 * A);
        ay = m * ax + k;
        by = m * bx + k;
    } else {
        double x = -(x1 * x1 - x2 * x2 - r1 * r1 + r2 * r2) / (2 * x2 - 2 * x1);
        double b = -2 * y1;
        disc = b * b - 4 * ((x - x1) * (x - x1) + y1 * y1 - r1 * r1);
        if (!(disc >= 0))
            return 0;
        ax = x;
        ay = (sqrt(disc) - b) / 2;
        bx = x;
        by = (-b - sqrt(disc)) / 2;
    }
    p[0] = ax;
    p[1] = ay;
    p[2] = bx;
    p[3] = by;
    return disc == 0 ? 1 : 2;
}

// When p lies outside the circle of radius s, it first tries the circle around p of radius dist.
// Failing that, it tries radius sqrt(s² + dist²) and returns -2 to mark the second case. Returns 0
// when neither gives two points.
int FindTangentPoints(double fx, double fy, double s, double px, double py, double dist, double p[4])
{
    if (dist > s) {
        if (IntersectCircles(fx, fy, s, px, py, dist, p) == 2)
            return 2;
    }
    if (IntersectCircles(fx, fy, s, px, py, sqrt(s * s + dist * dist), p) == 2)
        return -2;
    return 0;
}

}  // namespace mappel

using namespace mappel;

// Mirrors and flips the point, then scales it both to first-camera pixels and to table cells. Pan
// and tilt come from the table, and zoom stays 0 unless the object spans more than 10 first-camera
// pixels. For example, width 1920, picture 640 and objectSize 20 give s = 60.
extern "C" MAPPEL_API int32_t Mappel_OneData(MappingContext* ctx, const OneDataQuery* q, OneDataResult* res)
{
    if (!ctx || !q || !res || !q->point || !q->size)
        return -1;
    if (!ctx->table)
        return -1;
    int32_t x = q->point->x, y = q->point->y;
    int32_t w = q->size->x, h = q->size->y;
    // A zero picture size would divide by zero.
    if (w == 0 || h == 0)
        return -1;
    if (q->flags & MAPPING_FLAG_MIRROR_X)
        x = (int32_t)((uint32_t)w - (uint32_t)x - 1u);
    if (q->flags & MAPPING_FLAG_FLIP_Y)
        y = (int32_t)((uint32_t)h - (uint32_t)y - 1u);
    const CameraBlock& c0 = ctx->cam[0];
    double uw = (double)(uint32_t)w, uh = (double)(uint32_t)h;
    double fxp = (double)(int32_t)((uint32_t)x * (uint32_t)c0.width) / uw;
    double fyp = (double)(int32_t)((uint32_t)y * (uint32_t)c0.height) / uh;
    double gx = (double)(int32_t)((uint32_t)x * ctx->columns) / uw;
    double gy = (double)(int32_t)((uint32_t)y * ctx->rows) / uh;
    double s = (double)c0.width * q->objectSize / (double)w;
    double pan, tilt;
    if (LookupPanTilt(ctx, gx, gy, &pan, &tilt) != 0)
        return -1;
    res->pan = pan;
    res->tilt = tilt;
    res->zoom = 0.0;
    if (!(s > 10.0))
        return 0;
    double px = (double)ctx->pixel[0], py = (double)ctx->pixel[1];
    double dist = sqrt((fxp - px) * (fxp - px) + (fyp - py) * (fyp - py));
    double t[4];
    int k = FindTangentPoints(fxp, fyp, s, px, py, dist, t);
    if (k == 0)
        return 0;
    double dA = 0, tiltA = 0, dB = 0, tiltB = 0;
    double pp, tt;
    if (LookupPanTilt(ctx, ctx->columns * t[2] / c0.width, ctx->rows * t[3] / c0.height, &pp, &tt) == 0) {
        // Pan difference the short way round: 350 against 10 gives 340, which is taken as 20.
        dA = fabs(pan - pp);
        if (dA > 180)
            dA = 360 - dA;
        tiltA = tt;
    }
    if (LookupPanTilt(ctx, ctx->columns * t[0] / c0.width, ctx->rows * t[1] / c0.height, &pp, &tt) == 0) {
        dB = fabs(pan - pp);
        if (dB > 180)
            dB = 360 - dB;
        tiltB = tt;
    }
    double d = dA > dB ? dA : dB;
    double tv;
    // The second-case tilt averages the two positive point tilts and adds 90, uses whichever one
    // is positive, or falls back to 90.
    if (k > 0) {
        tv = tilt;
    } else {
        tv = 90;
        if (tiltA > 0)
            tv = tiltB > 0 ? (tiltB + tiltA) * 0.5 + 90 : tiltA;
        else if (tiltB > 0)
            tv = tiltB;
    }
    // With d = 30 and tv = 0 this gives asin(0.5) = 30 degrees, times 2.4 = 72.
    res->zoom = RadToDeg(asin(sin(DegToRad(d)) * cos(DegToRad(tv)))) * 2.4;
    return 0;
}
