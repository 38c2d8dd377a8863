// Synthetic floor scene for mapping accuracy checks.
#include "SyntheticScene.h"

#include <cmath>
#include <random>

namespace scene {

namespace {
const double kPi = 3.14159265358979323846;
double Deg(double r)
{
    return r * 180.0 / kPi;
}
double Rad(double d)
{
    return d * kPi / 180.0;
}
}  // namespace

// Equidistant projection: the pixel radius is proportional to theta, the angle off straight down,
// and f puts 90 degrees on the circle. A point 3 m out at the default 3 m height has theta 45
// degrees, about 118 px from the centre. Points at or above the camera are not seen.
bool FisheyePixel(const Scene& s, const Vec3& p, double px[2])
{
    double dx = p.x, dy = p.y, dz = s.fisheyeHeight - p.z;
    if (dz <= 0)
        return false;
    double h = std::sqrt(dx * dx + dy * dy);
    double theta = std::atan2(h, dz);
    double f = s.fisheyeRadius / (kPi / 2);
    double phi = std::atan2(dy, dx) + Rad(s.roll);
    px[0] = s.fisheyeCx + f * theta * std::cos(phi);
    px[1] = s.fisheyeCy + f * theta * std::sin(phi);
    return true;
}

// Inverts FisheyePixel. Angles from 0.999 * 90 degrees up are refused because tan(theta) grows
// without bound. t is the horizontal distance on the plane.
bool FloorPoint(const Scene& s, double px, double py, double planeZ, Vec3* out)
{
    double f = s.fisheyeRadius / (kPi / 2);
    double ux = px - s.fisheyeCx, uy = py - s.fisheyeCy;
    double theta = std::sqrt(ux * ux + uy * uy) / f;
    if (theta >= kPi / 2 * 0.999)
        return false;
    double phi = std::atan2(uy, ux) - Rad(s.roll);
    double t = (s.fisheyeHeight - planeZ) * std::tan(theta);
    *out = Vec3{t * std::cos(phi), t * std::sin(phi), planeZ};
    return true;
}

// Pan is 0 toward -y and 90 toward +x. Tilt is the depression angle below horizontal. The point is
// seen only when the tilt is at least tiltRim.
bool PanTilt(const Scene& s, const Vec3& p, double* pan, double* tilt)
{
    double dx = p.x - s.ptz.x, dy = p.y - s.ptz.y, dz = s.ptz.z - p.z;
    double h = std::sqrt(dx * dx + dy * dy);
    if (dz <= 0 && h == 0)
        return false;
    double b = Deg(std::atan2(dx, -dy));
    *pan = b < 0 ? b + 360 : b;
    *tilt = Deg(std::atan2(dz, h));
    return *tilt >= s.tiltRim;
}

// rho falls linearly from r1 at tiltRim to 0 at tiltCentre. With the defaults, r1 = 280 and tilt
// 45 give rho 140. Using sin for x and -cos for y puts pan 0 at the top, turning clockwise.
bool PanoramaPixel(const Scene& s, const Vec3& p, double px[2])
{
    double pan, tilt;
    if (!PanTilt(s, p, &pan, &tilt))
        return false;
    double cx = s.panoramaWidth / 2, cy = s.panoramaHeight / 2;
    double r1 = (s.panoramaWidth + s.panoramaHeight) / 4.0;
    double rho = (s.tiltCentre - tilt) / (s.tiltCentre - s.tiltRim) * r1;
    px[0] = cx + rho * std::sin(Rad(pan));
    px[1] = cy - rho * std::cos(Rad(pan));
    return true;
}

// The dot product is clamped to [-1, 1] so rounding cannot send acos to NaN.
double GreatCircleDeg(double pan1, double tilt1, double pan2, double tilt2)
{
    auto dir = [](double pan, double tilt, double v[3]) {
        v[0] = std::cos(Rad(tilt)) * std::sin(Rad(pan));
        v[1] = std::cos(Rad(tilt)) * std::cos(Rad(pan));
        v[2] = -std::sin(Rad(tilt));
    };
    double a[3], b[3];
    dir(pan1, tilt1, a);
    dir(pan2, tilt2, b);
    double c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    return Deg(std::acos(std::fmax(-1.0, std::fmin(1.0, c))));
}

CameraRecord FisheyeRecord(const Scene& s)
{
    CameraRecord r{};
    r.type = 1;
    // The centre is truncated to whole pixels, as the record holds integers.
    r.centreX = (int32_t)s.fisheyeCx;
    r.centreY = (int32_t)s.fisheyeCy;
    r.radius = s.fisheyeRadius;
    r.width = s.fisheyeWidth;
    r.height = s.fisheyeHeight_px;
    return r;
}

CameraRecord PanoramaRecord(const Scene& s)
{
    CameraRecord r{};
    r.type = 4;
    r.centreX = s.panoramaWidth / 2;
    r.centreY = s.panoramaHeight / 2;
    r.radius = (s.panoramaWidth + s.panoramaHeight) / 4.0;
    r.width = s.panoramaWidth;
    r.height = s.panoramaHeight;
    r.panDirection = 1;
    r.panOffset = 0.0;
    r.tiltRim = s.tiltRim;
    r.tiltCentre = s.tiltCentre;
    return r;
}

// Lays out a side x side grid with side = ceil(sqrt(k)); for example k = 10 gives side 4 and stops
// after 10 points. The grid covers the square inscribed in a circle of 0.8 * radius. The seeded
// jitter keeps runs reproducible. Points that any projection refuses are skipped, so fewer than k
// pairs may come back.
std::vector<PointPair> MakePairs(const Scene& s, int k, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    int side = (int)std::ceil(std::sqrt((double)k));
    std::vector<PointPair> pairs;
    double span = s.fisheyeRadius * 0.8;  // keep well inside the circle
    for (int iy = 0; iy < side && (int)pairs.size() < k; ++iy) {
        for (int ix = 0; ix < side && (int)pairs.size() < k; ++ix) {
            double fx = s.fisheyeCx - span / std::sqrt(2.0) +
                        (ix + 0.5 + jitter(rng)) * (2 * span / std::sqrt(2.0)) / side;
            double fy = s.fisheyeCy - span / std::sqrt(2.0) +
                        (iy + 0.5 + jitter(rng)) * (2 * span / std::sqrt(2.0)) / side;
            Vec3 p;
            double f[2], q[2];
            if (!FloorPoint(s, fx, fy, 0.0, &p) || !FisheyePixel(s, p, f) || !PanoramaPixel(s, p, q))
                continue;
            pairs.push_back(PointPair{(int32_t)std::lround(f[0]), (int32_t)std::lround(f[1]),
                                      (int32_t)std::lround(q[0]), (int32_t)std::lround(q[1]), 2});
        }
    }
    return pairs;
}

}  // namespace scene
