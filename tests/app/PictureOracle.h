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

// A black picture; Mark sets single pixels to a grey level (1..255).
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

// A checker of 16-pixel cells in which every pixel has a colour of its own (up
// to 4096 x 4096): any shift, flip or turn of a part of it shows.
inline wxImage TexturedPicture(int width, int height)
{
    wxImage picture(width, height, false);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            int dark = ((x >> 4) ^ (y >> 4)) & 1;
            picture.SetRGB(x, y, static_cast<unsigned char>((x & 255) ^ (dark << 7)),
                           static_cast<unsigned char>(y & 255),
                           static_cast<unsigned char>(((x >> 8) & 15) << 4 | ((y >> 8) & 15)));
        }
    }
    return picture;
}

// Which pixel of a TexturedPicture a pixel of `picture` (that picture, or one
// made from it by flips, turns and nearest-neighbour scaling) shows, read
// off its colour; (-1, -1) off the picture.
inline wxPoint TexturePixel(const wxImage& picture, const wxPoint& at)
{
    if (!picture.IsOk() || at.x < 0 || at.y < 0 || at.x >= picture.GetWidth() ||
        at.y >= picture.GetHeight()) {
        return wxPoint(-1, -1);
    }
    int r = picture.GetRed(at.x, at.y);
    int g = picture.GetGreen(at.x, at.y);
    int b = picture.GetBlue(at.x, at.y);
    int y = g | (b & 15) << 8;
    int x = (b >> 4) << 8 | (r & 127);
    int dark = ((x >> 4) ^ (y >> 4)) & 1;
    return wxPoint(x | (((r >> 7) ^ dark) & 1) << 7, y);
}

// Where the pixel of this colour is; (-1, -1) when it is nowhere.
inline wxPoint FindColour(const wxImage& picture, unsigned char r, unsigned char g, unsigned char b)
{
    for (int y = 0; y < picture.GetHeight(); y++) {
        for (int x = 0; x < picture.GetWidth(); x++) {
            if (picture.GetRed(x, y) == r && picture.GetGreen(x, y) == g && picture.GetBlue(x, y) == b) {
                return wxPoint(x, y);
            }
        }
    }
    return wxPoint(-1, -1);
}
