// A synthetic ground truth: a floor plane seen by an equidistant fisheye on
// the ceiling and by a pan-tilt camera at a known offset whose panorama disk
// has the layout the mapping library assumes (centre at the picture centre,
// radius (W + H) / 4, pan clockwise from up, tilt linear from rim to centre).
// Shared with the camera simulator.
#pragma once

#include <cstdint>
#include <vector>

#include "Mappel.h"

namespace scene {

struct Vec3 {
    double x, y, z;
};

struct Scene {
    // Fisheye, looking straight down from (0, 0, fisheyeHeight).
    int32_t fisheyeWidth = 704, fisheyeHeight_px = 480;
    double fisheyeCx = 352, fisheyeCy = 240, fisheyeRadius = 236;  // 90 degrees
    double fisheyeHeight = 3.0;                                    // metres
    double roll = 0.0;                                             // degrees
    // Pan-tilt camera: position, panorama picture, tilt at rim and centre.
    Vec3 ptz{1.2, -0.7, 2.6};
    int32_t panoramaWidth = 640, panoramaHeight = 480;
    double tiltRim = 0.0, tiltCentre = 90.0;  // depression angles; centre looks down
};

// Projections; false when the point is not seen.
bool FisheyePixel(const Scene& s, const Vec3& p, double px[2]);
bool PanTilt(const Scene& s, const Vec3& p, double* pan, double* tilt);
bool PanoramaPixel(const Scene& s, const Vec3& p, double px[2]);
// The floor point (z = planeZ) a fisheye pixel sees.
bool FloorPoint(const Scene& s, double px, double py, double planeZ, Vec3* out);
// Angle in degrees between two pan-tilt directions.
double GreatCircleDeg(double pan1, double tilt1, double pan2, double tilt2);

// Records for the library, as the program fills them.
CameraRecord FisheyeRecord(const Scene& s);
CameraRecord PanoramaRecord(const Scene& s);

// k floor points seen by both cameras, rounded to pixels (a fixed jittered
// grid over the fisheye circle so a larger k covers the same area densely).
std::vector<PointPair> MakePairs(const Scene& s, int k, uint32_t seed);

}  // namespace scene
