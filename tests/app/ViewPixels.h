// What a snapshot view shows on the screen, pixel by pixel, against the
// picture it should show: every visible pixel outside what the markers, their
// labels and the outline paint must be the picture's pixel at the view
// position that the scroll origin puts there.
#pragma once

#include "GuiTest.h"
#include "SnapshotCanvas.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/window.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// The pixels that the window's top-level window shows in this area of the
// window (window coordinates). Read through the top-level window: a screen
// DC's copy sometimes stays at an old picture of the screen under Xvfb.
inline wxImage GrabWindow(const wxWindow* window, const wxRect& area)
{
    wxWindow* top = wxGetTopLevelParent(const_cast<wxWindow*>(window));
    wxPoint from = top->ScreenToClient(window->ClientToScreen(area.GetPosition()));
    wxBitmap shot(area.width, area.height, 24);
    {
        wxClientDC source(top);
        wxMemoryDC memory(shot);
        memory.Blit(0, 0, area.width, area.height, &source, from.x, from.y);
    }
    return shot.ConvertToImage();
}

// The part of the window that its parents and the screen let show, in the
// window's own coordinates. The theme draws its frames a few pixels into a
// parent's client area (the sunken border, the corners): those pixels are the
// parent's, not the view's.
inline wxRect VisibleRect(const wxWindow* window)
{
    const int themeFrame = 4;
    wxRect visible(window->GetClientSize());
    for (const wxWindow* w = window->GetParent(); w; w = w->IsTopLevel() ? nullptr : w->GetParent()) {
        wxRect client(w->GetClientSize());
        client.SetPosition(window->ScreenToClient(w->ClientToScreen(wxPoint(0, 0))));
        visible.Intersect(w->IsTopLevel() ? client : client.Deflate(themeFrame));
    }
    wxRect screen(wxGetDisplaySize());
    screen.SetPosition(window->ScreenToClient(wxPoint(0, 0)));
    visible.Intersect(screen);
    return visible;
}

// Marks the pixels of `area` (window coordinates) that markers, their labels
// and the outline paint: a marker's opaque pixels and the extent of its label's
// text (one pixel round for smoothing); the outline's whole box. Everything
// else must be the picture, so a wrong patch round a marker shows.
inline void MaskOverlays(const CSnapshotCanvas& canvas, const wxRect& area, std::vector<bool>* masked)
{
    const int ox = static_cast<int>(canvas.GetOriginX());
    const int oy = static_cast<int>(canvas.GetOriginY());
    auto mark = [&](wxRect r) {
        r.Offset(-area.x, -area.y);
        r.Intersect(wxRect(area.GetSize()));
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x)
                (*masked)[static_cast<size_t>(y) * area.width + x] = true;
    };
    wxBitmap measure(1, 1);
    wxMemoryDC dc(measure);
    for (const auto& child : canvas.GetRootObject()->GetChildren()) {
        if (dynamic_cast<const a2dPolygon*>(child.Get())) {
            wxRect box = child->GetBoundingBox();
            if (!box.IsEmpty())
                mark(wxRect(box.x - ox, box.y - oy, box.width, box.height));
            continue;
        }
        auto* marker = dynamic_cast<const CCalibratingPoint*>(child.Get());
        if (!marker || !child->GetVisible())
            continue;
        const wxImage& image = marker->GetImage();
        int w = static_cast<int>(marker->GetWidth()), h = static_cast<int>(marker->GetHeight());
        int left = static_cast<int>(std::floor(marker->GetPosX())) - w / 2 - ox;
        int top = static_cast<int>(std::floor(marker->GetPosY())) - h / 2 - oy;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (!image.HasAlpha() || image.GetAlpha(x, y) > 0)
                    mark(wxRect(left + x, top + y, 1, 1));
        for (const auto& part : marker->GetChildren()) {
            auto* label = dynamic_cast<const a2dVisibleProperty*>(part.Get());
            if (!label || label->GetText().empty())
                continue;
            dc.SetFont(a2dFont(10.0).MakeFont());
            wxSize text = dc.GetTextExtent(label->GetText());
            int lx = static_cast<int>(marker->GetPosX() + label->GetPosX()) - ox;
            int ly = static_cast<int>(marker->GetPosY() + label->GetPosY()) - oy - text.y;
            mark(wxRect(lx - 1, ly - 1, text.x + 2, text.y + 2));
        }
    }
}

struct ViewCheck {
    long checked = 0;
    long wrong = 0;
    wxPoint firstWrong{-1, -1};  // window position
    std::string detail;
    bool Good() const { return checked > 0 && wrong == 0; }
};

inline std::ostream& operator<<(std::ostream& out, const ViewCheck& c)
{
    return out << c.wrong << " of " << c.checked << " pixels wrong" << c.detail;
}

// Compares `shot`, the view's pixels in `area` (window coordinates), with the
// picture.
inline ViewCheck CompareShown(const CSnapshotCanvas& canvas, const wxImage& shot, const wxRect& area,
                              const wxImage& picture)
{
    ViewCheck result;
    if (shot.GetSize() != area.GetSize()) {
        result.detail = "; the shot is not the size of the area";
        return result;
    }
    const wxRect visible = area;
    const int w = visible.width, h = visible.height;
    std::vector<bool> masked(static_cast<size_t>(w) * h, false);
    MaskOverlays(canvas, visible, &masked);
    const int ox = static_cast<int>(canvas.GetOriginX()) + visible.x;
    const int oy = static_cast<int>(canvas.GetOriginY()) + visible.y;
    const wxColour background = canvas.GetBackgroundColour();
    const unsigned char outside[3] = {background.Red(), background.Green(), background.Blue()};
    const unsigned char* shown = shot.GetData();
    const unsigned char* source = picture.GetData();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            size_t at = static_cast<size_t>(y) * w + x;
            if (masked[at])
                continue;
            int px = x + ox, py = y + oy;
            bool inside = px >= 0 && py >= 0 && px < picture.GetWidth() && py < picture.GetHeight();
            const unsigned char* want =
                inside ? source + 3 * (static_cast<size_t>(py) * picture.GetWidth() + px) : outside;
            const unsigned char* got = shown + 3 * at;
            ++result.checked;
            if (got[0] == want[0] && got[1] == want[1] && got[2] == want[2])
                continue;
            if (result.wrong++ == 0) {
                result.firstWrong = wxPoint(x + visible.x, y + visible.y);
                std::ostringstream d;
                d << "; first at window " << x + visible.x << "," << y + visible.y << " (view " << px << ","
                  << py << "): shown " << int(got[0]) << "/" << int(got[1]) << "/" << int(got[2])
                  << ", picture " << int(want[0]) << "/" << int(want[1]) << "/" << int(want[2]);
                result.detail = d.str();
            }
        }
    }
    return result;
}

// One look at the screen.
inline ViewCheck CompareViewOnce(const CSnapshotCanvas& canvas, const wxImage& picture)
{
    wxRect visible = VisibleRect(&canvas);
    if (visible.IsEmpty())
        return ViewCheck();
    return CompareShown(canvas, GrabWindow(&canvas, visible), visible, picture);
}

// Whether something red that is not the picture's own is drawn inside `area`
// of `shot` (both in the view's window coordinates from `shot`'s top-left).
inline bool DrawnInRed(const wxImage& shot, const wxImage& picture, const wxPoint& origin, const wxRect& area)
{
    wxRect r = area;
    r.Intersect(wxRect(shot.GetSize()));
    for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) {
            int red = shot.GetRed(x, y), green = shot.GetGreen(x, y), blue = shot.GetBlue(x, y);
            int px = x + origin.x, py = y + origin.y;
            bool own = px >= 0 && py >= 0 && px < picture.GetWidth() && py < picture.GetHeight() &&
                       std::abs(red - picture.GetRed(px, py)) <= 40 &&
                       std::abs(green - picture.GetGreen(px, py)) <= 40 &&
                       std::abs(blue - picture.GetBlue(px, py)) <= 40;
            if (red > green + 80 && red > blue + 80 && !own)
                return true;
        }
    }
    return false;
}

// Paints what is pending, then looks until the view is right or the toolkit
// has had ample rounds to get there (a wrong picture stays wrong).
inline ViewCheck CompareView(CSnapshotCanvas* canvas, const wxImage& picture)
{
    ViewCheck result;
    PumpUntil([&] {
        canvas->Update();
        result = CompareViewOnce(*canvas, picture);
        return result.Good();
    });
    return result;
}
