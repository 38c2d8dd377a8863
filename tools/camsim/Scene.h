// The ground truth both simulated cameras look at: a textured floor seen by an
// equidistant fisheye on the ceiling (the controller) and by the pan-tilt
// camera's panorama disk (centre in the middle, radius (W+H)/4, pan clockwise
// from up, tilt linear in the radius from 90 at the centre to 0 at the rim).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace camsim {

struct Placement {
    double x = 0, y = 0, height = 3;  // metres; the floor is z = 0
};

struct FisheyeView {
    Placement at;
    int width = 1920, height = 1920;
    double cx = 960, cy = 960, radius = 940;
};

// Pan (degrees clockwise from north, [0, 360)) and tilt (degrees below the
// horizon) from `cam` to the floor point (x, y).
void PanTiltTo(const Placement& cam, double x, double y, double& pan, double& tilt);

// The floor point seen at a fisheye pixel; false when the ray misses the
// floor (at or beyond 90 degrees off the nadir).
bool FloorPointAt(const FisheyeView& view, double u, double v, double& x, double& y);

// JPEG of the fisheye view.
std::string RenderFisheyeJpeg(const FisheyeView& view);

// JPEG of the panorama disk of a pan-tilt camera.
std::string RenderPanoramaJpeg(const Placement& cam, int width, int height);

struct SteeringError {
    int cells = 0;    // grid cells inside the marked area
    int invalid = 0;  // of those, cells without a value
    double meanDeg = 0, maxDeg = 0;
};

// Great-circle error of a table's cells (pan x128 high, (tilt+180) x128 low)
// against the truth, over the cells whose fisheye pixel lies within
// `areaFraction` of the radius and sees the floor.
SteeringError MeasureSteering(const FisheyeView& view, const Placement& aux, const uint32_t* cells,
                              int columns, int rows, double areaFraction);

}  // namespace camsim
