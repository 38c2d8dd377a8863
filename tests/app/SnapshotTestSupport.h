// Pictures and cameras for the snapshot tests of the main frame.
#pragma once

#include "CameraRecord.h"

#include <wx/image.h>
#include <wx/window.h>

#include <cstdint>
#include <vector>

// A picture where every pixel differs from its neighbours and from other
// seeds, so a stale or blank view cannot pass for it.
wxImage TexturedPicture(int width, int height, int seed);

// The picture as PNG bytes, the way a camera would send it.
std::vector<uint8_t> EncodePicture(const wxImage& picture);

// Whether both pictures have the same size and pixels.
bool SamePixels(const wxImage& a, const wxImage& b);

// Whether the rectangle of `shown` at (x, y) equals `picture`'s rectangle at
// the same place, each channel within `tolerance`.
bool SameRegion(const wxImage& shown, const wxImage& picture, const wxRect& rect, int tolerance);

// What the X server shows of the window now, read from the screen (with the
// windows above it, as a user would see it). Invalid without a display.
wxImage DisplayPicture(wxWindow* window);

// Clicks the button named `name` in the layout of `parent`, as a user would.
void PressButton(wxWindow* parent, const char* name);

// A camera known by address, with an admin account, a snapshot (or none)
// and the auxiliary camera's pan and tilt limits.
CameraEntry* MakeTestCamera(const char* ip, uint16_t port, const wxImage* snapshot, bool panorama);
