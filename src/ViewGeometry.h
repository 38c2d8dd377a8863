// The arithmetic of the snapshot views, free of windows so tables can test it:
// marker overlap and free spots, scroll and drag clamps, picks to pan and
// tilt, overview rectangles and view pictures.
#pragma once

#include "CameraRecord.h"
#include "PointList.h"
#include "QuillmapEvents.h"

#include <wx/gdicmn.h>
#include <wx/image.h>

#include <cstdint>

// pi as the product has it: single precision widened to double.
constexpr double VIEW_PI = 3.1415927410125732;

// Two markers at these centres touch or overlap: |dx| <= 2hw and |dy| <= 2hh.
bool MarkersOverlap(int32_t x, int32_t y, int32_t px, int32_t py, int32_t halfWidth, int32_t halfHeight);
// Some point of the list other than `except` overlaps (x, y).
bool OverlapsAnyPoint(const CPointList* list, int32_t x, int32_t y, int32_t halfWidth, int32_t halfHeight,
                      const PointRecord* except = nullptr);
// Scans the square of side 4h around (x, y), clipped to a width x height
// window, column by column; the first free spot replaces (x, y). False when
// the square is empty or fully covered.
bool FindFreePosition(int32_t width, int32_t height, int32_t* x, int32_t* y, const CPointList* list,
                      int32_t halfWidth, int32_t halfHeight);

// Keeps a scroll origin where the panel still shows canvas.
void ClampScrollOrigin(const wxSize& panel, const wxSize& canvas, int32_t* x, int32_t* y);
// Keeps a position on the picture: 0 .. size - 1.
void ClampToPicture(const wxSize& picture, int32_t* x, int32_t* y);

// Clockwise from straight up, in [0, 360).
double AngleFromVector(double dx, double dy);
// Pan and tilt of an auxiliary picture position; writes nothing without a
// camera or with a pick radius of 0.
void PixelToPanTilt(const CameraEntry* camera, PanTiltRecord* out, int32_t x, int32_t y);
// A pan in [0, 360) moved by a turn into the range of limits such as
// -170..170, when that brings it inside.
double PanInLimitRange(double pan, int32_t minPan, int32_t maxPan);
bool IsPanTiltInRange(const CameraEntry* camera, double pan, double tilt);

// A picked view position to the unturned view frame the pick geometry uses:
// undo the turn, then mirror and flip as the model does (size - 1 - v).
// W x H is the unturned view size.
void ToUnturnedPick(int32_t rotation, bool flip, bool mirror, int32_t W, int32_t H, int32_t* x, int32_t* y);

// The overview rectangle and scales of one view. The fractions persist across
// calls: they are left as they were when the panel is larger than the canvas
// both ways.
struct ViewScale {
    double fractionX = 1.0;
    double fractionY = 1.0;
    double scaleX = 1.0;
    double scaleY = 1.0;
};
wxRect ComputeViewScale(ViewScale* scale, const wxSize& panel, const wxSize& canvas, const wxSize& overview);
// The rectangle moved to the overview position of a scroll origin.
void ScaleToOverview(const ViewScale& scale, wxRect* rect, int32_t x, int32_t y);
// Right and bottom of the overview outline, kept on the bitmap.
void OverviewOutline(const wxRect& rect, const wxSize& bitmap, int32_t* right, int32_t* bottom);

// The view picture: in full view scaled to a square of the panel's smaller
// side, then flipped, mirrored and turned (1 clockwise, 2 half, 3 anticlockwise).
wxImage TransformPicture(const wxImage& camera, bool fullView, const wxSize& panel, bool flip, bool mirror,
                         int32_t turns);
