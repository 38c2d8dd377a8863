// The view picture made with wxImage's own transforms, used as the oracle for
// the point transforms: a pixel marked in the camera picture must be where the
// transformed point says.
#pragma once

#include <wx/image.h>

#include <cstdint>

// Regional view: the camera picture flipped, mirrored, then turned.
inline wxImage ViewPicture(const wxImage& camera, bool flip, bool mirror, int rotation)
{
    wxImage picture = camera.Copy();
    if (flip) {
        picture = picture.Mirror(false);
    }
    if (mirror) {
        picture = picture.Mirror(true);
    }
    switch (rotation) {
    case 1:
        picture = picture.Rotate90(true);
        break;
    case 2:
        picture = picture.Rotate180();
        break;
    case 3:
        picture = picture.Rotate90(false);
        break;
    default:
        break;
    }
    return picture;
}

// A black picture with pixel (x, y) set to grey level `mark` (1..255).
inline wxImage MarkedPicture(int width, int height)
{
    wxImage picture(width, height, true);
    return picture;
}

inline void Mark(wxImage* picture, int x, int y, unsigned char level)
{
    picture->SetRGB(x, y, level, level, level);
}

// Where the pixel of this grey level is; (-1, -1) when it is nowhere.
inline wxPoint FindMark(const wxImage& picture, unsigned char level)
{
    for (int y = 0; y < picture.GetHeight(); y++) {
        for (int x = 0; x < picture.GetWidth(); x++) {
            if (picture.GetRed(x, y) == level) {
                return wxPoint(x, y);
            }
        }
    }
    return wxPoint(-1, -1);
}
