// Pictures and cameras for the snapshot tests of the main frame.
#include "SnapshotTestSupport.h"

#include "GuiTest.h"

#include "SysUtility.h"

#include <wx/mstream.h>
#include <wx/xrc/xmlres.h>

#include <cstdlib>
#include <cstring>

// Each channel is cast to unsigned char and so wraps modulo 256, and the seed shifts every channel
// so that different seeds give different pictures: at x = 40 with seed 1, red is 40*7 + 31 = 311,
// stored as 55.
wxImage TexturedPicture(int width, int height, int seed)
{
    wxImage picture(width, height, false);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.SetRGB(x, y, static_cast<unsigned char>(x * 7 + seed * 31),
                           static_cast<unsigned char>(y * 5 + seed * 17),
                           static_cast<unsigned char>((x ^ y) + seed * 59));
        }
    }
    return picture;
}

std::vector<uint8_t> EncodePicture(const wxImage& picture)
{
    wxMemoryOutputStream out;
    picture.SaveFile(out, wxBITMAP_TYPE_PNG);
    // The stream's size is read only after SaveFile has written to it, so the vector is sized to
    // the whole PNG.
    std::vector<uint8_t> bytes(out.GetSize());
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

bool SamePixels(const wxImage& a, const wxImage& b)
{
    // Invalid pictures and pictures of different sizes never count as the same.
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize())
        return false;
    // Only the RGB data, three bytes per pixel, is compared; alpha plays no part.
    return memcmp(a.GetData(), b.GetData(), static_cast<size_t>(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

bool SameRegion(const wxImage& shown, const wxImage& picture, const wxRect& rect, int tolerance)
{
    // The first channel that differs by more than the tolerance ends the check; the rectangle must
    // lie inside both pictures.
    for (int y = rect.y; y < rect.GetBottom(); ++y) {
        for (int x = rect.x; x < rect.GetRight(); ++x) {
            if (std::abs(shown.GetRed(x, y) - picture.GetRed(x, y)) > tolerance ||
                std::abs(shown.GetGreen(x, y) - picture.GetGreen(x, y)) > tolerance ||
                std::abs(shown.GetBlue(x, y) - picture.GetBlue(x, y)) > tolerance) {
                return false;
            }
        }
    }
    return true;
}

CameraEntry* MakeTestCamera(const char* ip, uint16_t port, const wxImage* snapshot, bool panorama)
{
    CameraEntry* camera = NewCameraEntry();
    camera->discoveryRecord = NewDiscoveryRecordForAddress(ip, port);
    SysUtility_Strncpy(camera->user, "root", sizeof(camera->user));
    SysUtility_Strncpy(camera->password, "camsim", sizeof(camera->password));
    if (snapshot != nullptr) {
        // The camera keeps its own copy, so the caller's picture may go away afterwards.
        camera->snapshot = new wxImage(snapshot->Copy());
        camera->pictureWidth = snapshot->GetWidth();
    }
    camera->minPan = -170;
    camera->maxPan = 170;
    camera->minTilt = 0;
    camera->maxTilt = 90;
    camera->panoramaSupported = panorama ? 1 : 0;
    return camera;
}

wxImage DisplayPicture(wxWindow* window)
{
    return CaptureScreen(window->GetScreenRect());
}

void PressButton(wxWindow* parent, const char* name)
{
    wxWindow* button = parent->FindWindow(XRCID(name));
    // An unknown name presses nothing and reports nothing.
    if (button == nullptr)
        return;
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    // The click handler runs synchronously, without any mouse input or event loop.
    button->GetEventHandler()->ProcessEvent(event);
}
