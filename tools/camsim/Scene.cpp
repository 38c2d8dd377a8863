// Scene rendering and the steering error of an uploaded table.
#include "Scene.h"

#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace camsim {

static const double kPi = 3.14159265358979323846;
static double Rad(double d)
{
    return d * kPi / 180.0;
}
static double Deg(double r)
{
    return r * 180.0 / kPi;
}

void PanTiltTo(const Placement& cam, double x, double y, double& pan, double& tilt)
{
    double dx = x - cam.x;
    double dy = y - cam.y;
    // atan2(dx, dy) is 0 towards +y (north) and 90 towards +x (east); negative results wrap, so
    // -90 becomes 270.
    pan = Deg(std::atan2(dx, dy));
    if (pan < 0) {
        pan += 360;
    }
    // Tilt grows as the point nears the foot of the camera: a point 3 m away from a camera 3 m
    // high gives 45, and a point straight below gives 90.
    tilt = Deg(std::atan2(cam.height, std::hypot(dx, dy)));
}

bool FloorPointAt(const FisheyeView& view, double u, double v, double& x, double& y)
{
    double dx = u - view.cx;
    // Image rows grow downward, so v is negated to make "up" in the picture point towards +y.
    double dy = -(v - view.cy);
    double d = std::hypot(dx, dy);
    // Equidistant projection: the angle off the nadir is linear in the distance from the centre,
    // reaching 90 degrees at the radius. With radius 940, a pixel 470 px out is at 45 degrees, and
    // at a height of 3 m that gives a reach of 3 * tan 45 = 3 m.
    double theta = d / view.radius * (kPi / 2);
    // Near 90 degrees tan grows without bound, so rays within half a degree of the horizon count
    // as missing the floor.
    if (theta >= Rad(89.5)) {
        return false;
    }
    double az = std::atan2(dx, dy);
    double reach = view.at.height * std::tan(theta);
    x = view.at.x + reach * std::sin(az);
    y = view.at.y + reach * std::cos(az);
    return true;
}

// A floor of one-metre tiles, each with its own colour, and thin grid lines,
// so that matching spots are easy to find in both pictures.
static void FloorColour(double x, double y, unsigned char rgb[3])
{
    long tx = static_cast<long>(std::floor(x));
    long ty = static_cast<long>(std::floor(y));
    // h depends only on the tile coordinates, so every point in a tile gets the same colour.
    unsigned h = static_cast<unsigned>(tx * 73856093L ^ ty * 19349663L);
    h = (h ^ (h >> 13)) * 0x5bd1e995u;
    double fx = x - tx, fy = y - ty;
    // Grid lines cover the first 3 cm of each tile along x and along y; the dot is a disc of
    // radius 0.12 m around the tile's centre.
    bool line = fx < 0.03 || fy < 0.03;
    bool dot = std::hypot(fx - 0.5, fy - 0.5) < 0.12;
    for (int i = 0; i < 3; i++) {
        // Each hash byte 0..255 maps to 60..220, so no tile is black or white; grid lines are
        // drawn at 20 and dots in the inverted colour.
        unsigned c = 60 + ((h >> (i * 8)) & 0xff) * 160 / 255;
        if (line) {
            c = 20;
        } else if (dot) {
            c = 255 - c;
        }
        rgb[i] = static_cast<unsigned char>(c);
    }
}

static std::string EncodeJpeg(const std::vector<unsigned char>& rgb, int width, int height)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates the output buffer and reports it through mem and size once
    // compression finishes; the bytes are copied out and then freed with free.
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are width*3 bytes apart in the RGB buffer.
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<size_t>(cinfo.next_scanline) * width * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<char*>(mem), size);
    free(mem);
    return out;
}

std::string RenderFisheyeJpeg(const FisheyeView& view)
{
    std::vector<unsigned char> rgb(static_cast<size_t>(view.width) * view.height * 3, 0);
    for (int v = 0; v < view.height; v++) {
        for (int u = 0; u < view.width; u++) {
            unsigned char* px = &rgb[(static_cast<size_t>(v) * view.width + u) * 3];
            double x = 0, y = 0;
            if (std::hypot(u - view.cx, v - view.cy) > view.radius) {
                continue;  // black outside the fisheye circle
            }
            if (FloorPointAt(view, u, v, x, y)) {
                FloorColour(x, y, px);
            } else {
                // Pixels inside the circle whose ray misses the floor are grey (128).
                px[0] = px[1] = px[2] = 128;
            }
        }
    }
    return EncodeJpeg(rgb, view.width, view.height);
}

std::string RenderPanoramaJpeg(const Placement& cam, int width, int height)
{
    FisheyeView disk;
    disk.at = cam;
    disk.width = width;
    disk.height = height;
    disk.cx = width / 2.0;
    disk.cy = height / 2.0;
    // Tilt linear in the radius from straight down to the horizon is an
    // equidistant fisheye looking down.
    disk.radius = (width + height) / 4.0;
    return RenderFisheyeJpeg(disk);
}

SteeringError MeasureSteering(const FisheyeView& view, const Placement& aux, const uint32_t* cells,
                              int columns, int rows, double areaFraction)
{
    SteeringError e;
    double sum = 0;
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < columns; c++) {
            // Each cell samples the pixel at its top-left corner; for example, 8 columns across
            // 1920 px put column 1 at u = 240.
            double u = static_cast<double>(c) * view.width / columns;
            double v = static_cast<double>(r) * view.height / rows;
            double x = 0, y = 0;
            // Cells outside the area, or whose ray misses the floor, are not counted at all,
            // unlike cells without a value.
            if (std::hypot(u - view.cx, v - view.cy) > areaFraction * view.radius ||
                !FloorPointAt(view, u, v, x, y)) {
                continue;
            }
            e.cells++;
            uint32_t cell = cells[static_cast<size_t>(r) * columns + c];
            // All ones marks a cell without a value; it counts in cells and invalid but adds
            // nothing to the error.
            if (cell == 0xFFFFFFFFu) {
                e.invalid++;
                continue;
            }
            // For example, pan 90 is stored as 11520 in the high half, and tilt 45 as (45+180)*128
            // = 28800 in the low half.
            double pan = (cell >> 16) / 128.0;
            double tilt = (cell & 0xFFFF) / 128.0 - 180.0;
            double tPan = 0, tTilt = 0;
            PanTiltTo(aux, x, y, tPan, tTilt);
            // Unit vectors (east, north, down) of both directions.
            double a[3] = {std::cos(Rad(tilt)) * std::sin(Rad(pan)), std::cos(Rad(tilt)) * std::cos(Rad(pan)),
                           std::sin(Rad(tilt))};
            double b[3] = {std::cos(Rad(tTilt)) * std::sin(Rad(tPan)),
                           std::cos(Rad(tTilt)) * std::cos(Rad(tPan)), std::sin(Rad(tTilt))};
            double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
            // Rounding can push the dot product of two unit vectors slightly past ±1, where acos
            // would give NaN.
            dot = dot > 1 ? 1 : dot < -1 ? -1 : dot;
            double err = Deg(std::acos(dot));
            sum += err;
            if (err > e.maxDeg) {
                e.maxDeg = err;
            }
        }
    }
    int valid = e.cells - e.invalid;
    // The mean covers only cells with a value and is 0 when none has one; maxDeg then also stays
    // 0.
    e.meanDeg = valid > 0 ? sum / valid : 0;
    return e;
}

}  // namespace camsim
