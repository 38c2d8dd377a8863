// An oracle for table generation, written as plainly as the procedure reads:
// the literal quicksort, every triangle in order, Cramer's rule. Slow on
// purpose; the library must give byte-identical tables.
#pragma once

#include <cstdint>
#include <vector>

#include "Mappel.h"

namespace reference {

struct Geometry {
    CameraRecord cam0;
    CameraRecord cam1;
    double radius0, radius1;
};

Geometry Derive(const CameraRecord& cam0, const CameraRecord& cam1);

// Fisheye point to camera 1 (group-2 pairs: raw pixels). false: no result.
bool MapForward(const std::vector<PointPair>& pairs, double qx, double qy, double out[2]);
bool MapBackward(const std::vector<PointPair>& pairs, double qx, double qy, double out[2]);

std::vector<uint32_t> Generate(const std::vector<PointPair>& pairs, const Geometry& g, uint32_t cols,
                               uint32_t rows);

double Bearing(double dx, double dy);

}  // namespace reference
