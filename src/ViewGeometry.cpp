// View arithmetic.
#include "ViewGeometry.h"

#include "PointTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

bool MarkersOverlap(int32_t x, int32_t y, int32_t px, int32_t py, int32_t halfWidth, int32_t halfHeight)
{
    // Touching counts: with halfWidth 5, centres 10 apart overlap and centres 11 apart do not, and
    // both axes must be within reach.
    return std::abs(x - px) <= 2 * halfWidth && std::abs(y - py) <= 2 * halfHeight;
}

bool OverlapsAnyPoint(const CPointList* list, int32_t x, int32_t y, int32_t halfWidth, int32_t halfHeight,
                      const PointRecord* except)
{
    // A missing list holds no points, so nothing overlaps.
    if (!list)
        return false;
    for (const PointRecord* p : *list) {
        // Skipping except lets a point being moved be tested against the others without matching
        // itself.
        if (p != except && MarkersOverlap(x, y, p->x, p->y, halfWidth, halfHeight))
            return true;
    }
    return false;
}

bool FindFreePosition(int32_t width, int32_t height, int32_t* x, int32_t* y, const CPointList* list,
                      int32_t halfWidth, int32_t halfHeight)
{
    // The search reaches one marker width each way and is clipped to the window. With x 3,
    // halfWidth 5 and width 100 it spans 0..13.
    int32_t xmin = std::max(*x - 2 * halfWidth, 0);
    int32_t xmax = std::min(*x + 2 * halfWidth, width - 1);
    int32_t ymin = std::max(*y - 2 * halfHeight, 0);
    int32_t ymax = std::min(*y + 2 * halfHeight, height - 1);
    // Columns are scanned outer and rows inner, so the spot found lies in the leftmost free
    // column, topmost within it.
    for (int32_t cx = xmin; cx <= xmax; ++cx) {
        for (int32_t cy = ymin; cy <= ymax; ++cy) {
            if (!OverlapsAnyPoint(list, cx, cy, halfWidth, halfHeight)) {
                *x = cx;
                *y = cy;
                return true;
            }
        }
    }
    return false;
}

void ClampScrollOrigin(const wxSize& panel, const wxSize& canvas, int32_t* x, int32_t* y)
{
    // The largest origin is canvas - panel - 1, never below 0. A canvas of 800 in a panel of 300
    // allows 0..499.
    int32_t maxX = std::max(canvas.x - panel.x - 1, 0);
    int32_t maxY = std::max(canvas.y - panel.y - 1, 0);
    *x = std::min(std::max(*x, 0), maxX);
    *y = std::min(std::max(*y, 0), maxY);
}

// The upper bound is floored at 0 so an empty picture clamps to 0, not -1.
void ClampToPicture(const wxSize& picture, int32_t* x, int32_t* y)
{
    *x = std::min(std::max(*x, 0), std::max(picture.x - 1, 0));
    *y = std::min(std::max(*y, 0), std::max(picture.y - 1, 0));
}

double AngleFromVector(double dx, double dy)
{
    auto deg = [](double v) { return std::atan(v) * 180.0 / VIEW_PI; };
    // Each quadrant is worked out with dy pointing up. dx 1, dy 1 gives 45; dx 1, dy -1 gives
    // atan(1) + 90 = 135.
    if (dx > 0 && dy > 0)
        return deg(dx / dy);
    if (dx > 0 && dy < 0)
        return deg(-dy / dx) + 90.0;
    if (dx < 0 && dy < 0)
        return deg(dx / dy) + 180.0;
    if (dx < 0 && dy > 0)
        return deg(-dy / dx) + 270.0;
    // Reaching dx > 0 below means dy is 0, so 90, and dx < 0 likewise gives 270. Straight up and
    // the zero vector give 0.
    if (dx == 0 && dy < 0)
        return 180.0;
    if (dx > 0)
        return 90.0;
    if (dx < 0)
        return 270.0;
    return 0.0;
}

void PixelToPanTilt(const CameraEntry* camera, PanTiltRecord* out, int32_t x, int32_t y)
{
    if (!camera || !out || camera->radius == 0)
        return;
    double dx = static_cast<double>(x) - camera->centerX;
    // Picture y grows downwards, so dy is reversed to point up as AngleFromVector expects.
    double dy = static_cast<double>(camera->centerY) - y;
    double d = std::sqrt(dx * dx + dy * dy);
    // Tilt falls linearly from maxTilt at the centre to minTilt at the radius. maxTilt 90, minTilt
    // 0, radius 100 and d 50 give 45; beyond the radius it drops below minTilt.
    out->tilt =
        camera->maxTilt - d / camera->radius * (static_cast<double>(camera->maxTilt) - camera->minTilt);
    out->pan = AngleFromVector(dx, dy);
}

double PanInLimitRange(double pan, int32_t minPan, int32_t maxPan)
{
    // With limits -170..170, pan 350 becomes -10. Pan 180 would become -180, which is outside, so
    // it stays 180 and fails the range check.
    if (pan > maxPan && pan - 360.0 >= minPan)
        return pan - 360.0;
    if (pan < minPan && pan + 360.0 <= maxPan)
        return pan + 360.0;
    return pan;
}

bool IsPanTiltInRange(const CameraEntry* camera, double pan, double tilt)
{
    if (!camera)
        return false;
    double p = PanInLimitRange(pan, camera->minPan, camera->maxPan);
    return p >= camera->minPan && p <= camera->maxPan && tilt >= camera->minTilt && tilt <= camera->maxTilt;
}

void ToUnturnedPick(int32_t rotation, bool flip, bool mirror, int32_t W, int32_t H, int32_t* x, int32_t* y)
{
    // Unturning comes first, so the mirror and flip act in the W x H frame.
    UnturnPoint(rotation, W, H, x, y);
    if (mirror)
        *x = W - 1 - *x;
    if (flip)
        *y = H - 1 - *y;
}

wxRect ComputeViewScale(ViewScale* scale, const wxSize& panel, const wxSize& canvas, const wxSize& overview)
{
    if (canvas.x <= 0 || canvas.y <= 0)
        return wxRect(0, 0, overview.x, overview.y);
    if (!(panel.x > canvas.x && panel.y > canvas.y)) {
        scale->fractionX = static_cast<double>(panel.x) / canvas.x;
        scale->fractionY = static_cast<double>(panel.y) / canvas.y;
    }
    // A panel larger than the canvas one way gives a fraction above 1; it is capped at 1.
    scale->fractionX = std::min(scale->fractionX, 1.0);
    scale->fractionY = std::min(scale->fractionY, 1.0);
    scale->scaleX = static_cast<double>(overview.x) / canvas.x;
    scale->scaleY = static_cast<double>(overview.y) / canvas.y;
    // For a 400x300 panel, an 800x600 canvas and a 200x150 overview, the fractions are 0.5 and the
    // rectangle is 101 x 76.
    return wxRect(0, 0, static_cast<int>(std::round(scale->fractionX * overview.x)) + 1,
                  static_cast<int>(std::round(scale->fractionY * overview.y)) + 1);
}

void ScaleToOverview(const ViewScale& scale, wxRect* rect, int32_t x, int32_t y)
{
    // The scaled value is truncated: scaleX 0.25 and origin 499 give 124.
    rect->x = static_cast<int>(x * scale.scaleX);
    rect->y = static_cast<int>(y * scale.scaleY);
}

void OverviewOutline(const wxRect& rect, const wxSize& bitmap, int32_t* right, int32_t* bottom)
{
    *right = std::min(rect.x + rect.width - 1, bitmap.x - 1);
    *bottom = std::min(rect.y + rect.height - 1, bitmap.y - 1);
}

wxImage TransformPicture(const wxImage& camera, bool fullView, const wxSize& panel, bool flip, bool mirror,
                         int32_t turns)
{
    if (!camera.IsOk())
        return wxImage();
    wxImage picture;
    if (fullView) {
        // Full view ignores the camera's aspect: a 640x480 panel gets a 480x480 picture.
        int side = std::min(panel.x, panel.y);
        if (side <= 0)
            return wxImage();
        picture = camera.Scale(side, side, wxIMAGE_QUALITY_NORMAL);
    } else {
        picture = camera.Copy();
    }
    // Mirror(false) reverses top and bottom, and Mirror(true) reverses left and right; both act
    // before the turn.
    if (flip)
        picture = picture.Mirror(false);
    if (mirror)
        picture = picture.Mirror(true);
    switch (turns) {
    case 1:
        picture = picture.Rotate90(true);
        break;
    case 2:
        picture = picture.Rotate90(true).Rotate90(true);
        break;
    case 3:
        picture = picture.Rotate90(false);
        break;
    default:
        break;
    }
    return picture;
}
