// A picture of the main window for people to look at (VM_SCREENSHOTS),
// and the start pictures of both views checked pixel by pixel, also where a
// pop-up window lay over them.
#include "GuiTest.h"

#include "Frame_Quillmap.h"
#include "SnapshotCanvas.h"
#include "ViewPixels.h"
#include "XrcLayout.h"

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/popupwin.h>

namespace {

// Pixels on a coarse grid whose red differs from the top-left one's.
int DistinctPixels(const wxImage& picture)
{
    int distinct = 0;
    unsigned char first = picture.GetRed(0, 0);
    for (int y = 0; y < picture.GetHeight(); y += 7) {
        for (int x = 0; x < picture.GetWidth(); x += 7) {
            if (picture.GetRed(x, y) != first)
                ++distinct;
        }
    }
    return distinct;
}

// Whether the screen shows only black inside the part of area on the screen.
bool ScreenIsBlack(const wxRect& area)
{
    wxRect rect = area;
    rect.Intersect(wxRect(wxGetDisplaySize()));
    wxImage shown = rect.IsEmpty() ? wxImage() : CaptureScreen(rect);
    if (!shown.IsOk())
        return false;
    const unsigned char* p = shown.GetData();
    for (size_t k = 0; k < static_cast<size_t>(rect.width) * rect.height * 3; ++k) {
        if (p[k] != 0)
            return false;
    }
    return true;
}

// Keeps Quillmap.png for people to look at the window.
TEST(MainWindow, Screenshot)
{
    CXrcFile layout("XRC_Quillmap.xrc");
    auto* frame = new CFrame_Quillmap;
    frame->Show(true);
    frame->Raise();
    // A blank capture would hide a broken layout; the server may show the
    // window's pictures many rounds after the show on a loaded machine.
    wxImage picture;
    PumpUntil([&] {
        frame->Update();
        picture = CaptureScreen(frame->GetScreenRect());
        return picture.IsOk() && DistinctPixels(picture) > 100;
    });
    ASSERT_TRUE(picture.IsOk());
    EXPECT_GT(DistinctPixels(picture), 100);
    EXPECT_TRUE(KeepForPeople(picture, "Quillmap.png"));

    CSnapshotCanvas* views[] = {frame->GetControllerCanvas(), frame->GetAuxiliaryCanvas()};
    const wxImage* start[] = {&frame->GetControllerPicture(), &frame->GetAuxiliaryPicture()};
    for (int k = 0; k < 2; ++k) {
        ASSERT_NE(views[k], nullptr);
        ASSERT_TRUE(start[k]->IsOk()) << "no start picture";
        ViewCheck check = CompareView(views[k], *start[k]);
        EXPECT_TRUE(check.Good()) << "view " << k << " at start: " << check;
    }
    // A pop-up over a part of both views; what it covered is repainted in
    // patches when it goes.
    for (int k = 0; k < 2; ++k) {
        auto* popup = new wxPopupWindow(frame);
        popup->SetBackgroundColour(*wxBLACK);
        popup->SetSize(wxRect(views[k]->ClientToScreen(wxPoint(150, 120)), wxSize(160, 90)));
        popup->Show();
        // Only a pop-up that reached the screen covers anything.
        EXPECT_TRUE(PumpUntil([&] {
            popup->Update();
            return ScreenIsBlack(popup->GetScreenRect());
        })) << "view "
            << k << ": the pop-up never showed";
        popup->Destroy();
        PumpEvents(5);
        ViewCheck check = CompareView(views[k], *start[k]);
        EXPECT_TRUE(check.Good()) << "view " << k << " after a pop-up: " << check;
    }
    frame->Destroy();
    PumpEvents();
}

}  // namespace
