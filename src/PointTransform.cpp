// Point transforms that follow the view picture's transform.
#include "PointTransform.h"

#include <algorithm>
#include <cmath>
#include <limits>

void UnturnedSize(int32_t rotation, int32_t width, int32_t height, int32_t* W, int32_t* H)
{
    if (rotation == 1 || rotation == 3) {
        *W = height;
        *H = width;
    } else {
        *W = width;
        *H = height;
    }
}

void TurnPoint(int32_t rotation, int32_t W, int32_t H, int32_t* x, int32_t* y)
{
    int32_t ox = *x;
    int32_t oy = *y;
    switch (rotation) {
    case 1:
        *x = H - 1 - oy;
        *y = ox;
        break;
    case 2:
        *x = W - 1 - ox;
        *y = H - 1 - oy;
        break;
    case 3:
        *x = oy;
        *y = W - 1 - ox;
        break;
    default:
        break;
    }
}

// Turning back is the opposite turn of the shown picture, whose sides are
// swapped under a quarter turn.
void UnturnPoint(int32_t rotation, int32_t W, int32_t H, int32_t* x, int32_t* y)
{
    if (rotation < 1 || rotation > 3) {
        return;
    }
    bool quarter = rotation != 2;
    TurnPoint(4 - rotation, quarter ? H : W, quarter ? W : H, x, y);
}

// An offset turns like a position on a 1 x 1 picture: the "- 1" terms vanish.
void TurnOffset(int32_t rotation, int32_t* dx, int32_t* dy)
{
    TurnPoint(rotation, 1, 1, dx, dy);
}

void UnturnOffset(int32_t rotation, int32_t* dx, int32_t* dy)
{
    if (rotation < 1 || rotation > 3) {
        return;
    }
    TurnOffset(4 - rotation, dx, dy);
}

int32_t ScaleCoordinate(int32_t value, float factor)
{
    float product = static_cast<float>(value) * factor;
    // Out-of-range float to int conversion is undefined; saturate instead.
    if (!(product > static_cast<float>(std::numeric_limits<int32_t>::min()))) {
        return std::isnan(product) ? 0 : std::numeric_limits<int32_t>::min();
    }
    if (!(product < static_cast<float>(std::numeric_limits<int32_t>::max()))) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(product);
}

int32_t ViewCoordinate(int32_t value, float factor)
{
    if (!(factor > 0.0f) || std::isinf(factor)) {
        return value;
    }
    double estimate = std::floor(static_cast<double>(value) / static_cast<double>(factor));
    double low = static_cast<double>(std::numeric_limits<int32_t>::min());
    double high = static_cast<double>(std::numeric_limits<int32_t>::max());
    auto v = static_cast<int32_t>(std::min(std::max(estimate, low + 16), high - 16));
    // The estimate is off by a step at most where the single-precision
    // products are exact; far out they are not, and a few steps end the walk.
    for (int i = 0; i < 4 && ScaleCoordinate(v, factor) > value; i++) {
        v--;
    }
    for (int i = 0; i < 4 && ScaleCoordinate(v + 1, factor) <= value; i++) {
        v++;
    }
    // Truncation toward zero gives picture pixel 0 to view pixel -1 as well.
    for (int i = 0; i < 4 && (v > 0 || value < 0) && ScaleCoordinate(v - 1, factor) == value &&
                    ScaleCoordinate(v, factor) == value;
         i++) {
        v--;
    }
    return v;
}

bool MapPointsToCamera(CPointList* list, int32_t rotation, bool fullView, const ViewState& view,
                       int32_t cameraWidth, int32_t cameraHeight)
{
    if (list == nullptr) {
        return false;
    }
    int32_t W = 0;
    int32_t H = 0;
    UnturnedSize(rotation, view.width, view.height, &W, &H);
    if (fullView && (W <= 0 || H <= 0)) {
        return false;
    }
    float fx = fullView ? static_cast<float>(cameraWidth) / static_cast<float>(W) : 1.0f;
    float fy = fullView ? static_cast<float>(cameraHeight) / static_cast<float>(H) : 1.0f;
    for (PointRecord* p : *list) {
        UnturnPoint(rotation, W, H, &p->x, &p->y);
        if (fullView) {
            p->x = ScaleCoordinate(p->x, fx);
            p->y = ScaleCoordinate(p->y, fy);
        }
        if (view.flip) {
            p->y = cameraHeight - p->y - 1;
        }
        if (view.mirror) {
            p->x = cameraWidth - p->x - 1;
        }
    }
    return true;
}
