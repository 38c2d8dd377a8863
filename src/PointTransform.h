// Coordinate frames of the snapshot views, in one place.
//
//  camera picture  the picture a camera delivered (CameraEntry::snapshot)
//  view picture    the camera picture, scaled to a square in full view, then
//                  flipped top to bottom (Flip box), mirrored left to right
//                  (Mirror box), then turned: 1 = 90 degrees clockwise,
//                  2 = 180 degrees, 3 = 90 degrees anticlockwise.
//
// PointRecord positions are view-picture pixels. W x H below is always the
// size of the unturned view picture; w x h the size as shown.
#pragma once

#include "PointList.h"

#include <cstdint>

// One view's settings as plain values, so that no worker touches a control.
struct ViewState {
    int32_t flip;    // Flip box checked
    int32_t mirror;  // Mirror box checked
    int32_t width;   // view picture as shown
    int32_t height;
};

// The unturned size for a picture shown as width x height under a turn.
void UnturnedSize(int32_t rotation, int32_t width, int32_t height, int32_t* W, int32_t* H);

// Unturned position to shown position, and back. Turns outside 0..3 change
// nothing.
void TurnPoint(int32_t rotation, int32_t W, int32_t H, int32_t* x, int32_t* y);
void UnturnPoint(int32_t rotation, int32_t W, int32_t H, int32_t* x, int32_t* y);

// The same for a move offset (a difference of two positions).
void TurnOffset(int32_t rotation, int32_t* dx, int32_t* dy);
void UnturnOffset(int32_t rotation, int32_t* dx, int32_t* dy);

// Turns a list of view-picture points of one camera into camera-picture
// pixels: undo the turn, in full view scale by camera / view size, then undo
// flip and mirror against the camera size. False (list untouched) when a size
// it divides by is not positive.
bool MapPointsToCamera(CPointList* list, int32_t rotation, bool fullView, const ViewState& view,
                       int32_t cameraWidth, int32_t cameraHeight);

// x * factor truncated toward zero, the product in single precision.
int32_t ScaleCoordinate(int32_t value, float factor);

// The inverse of ScaleCoordinate for a view that shows a picture at
// `factor` picture pixels per view pixel: the view pixel whose span holds
// picture pixel `value`. Where the view enlarges, several view pixels show
// one picture pixel; the first of them is taken. So a view position taken to
// the picture and back comes back unchanged wherever factor >= 1.
int32_t ViewCoordinate(int32_t value, float factor);
