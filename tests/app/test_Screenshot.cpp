// A picture of the main window under the build folder, for people to look at,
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

// Saves build/screenshots/Quillmap.png so anyone can look at the window.
TEST(MainWindow, Screenshot)
{
    CXrcFile layout("XRC_Quillmap.xrc");
    auto* frame = new CFrame_Quillmap;
    frame->Show(true);
    frame->Raise();
    PumpEvents(20);
    frame->Update();
    wxImage picture = CaptureScreen(frame->GetScreenRect());
    ASSERT_TRUE(picture.IsOk());
    // A blank capture would hide a broken layout.
    int distinct = 0;
    unsigned char first = picture.GetRed(0, 0);
    for (int y = 0; y < picture.GetHeight(); y += 7) {
        for (int x = 0; x < picture.GetWidth(); x += 7) {
            if (picture.GetRed(x, y) != first)
                ++distinct;
        }
    }
    EXPECT_GT(distinct, 100);
    wxString folder = GetBinFolder() + "/../screenshots";
    ASSERT_TRUE(wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    EXPECT_TRUE(picture.SaveFile(folder + "/Quillmap.png", wxBITMAP_TYPE_PNG));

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
        PumpEvents(5);
        popup->Update();
        popup->Destroy();
        PumpEvents(5);
        ViewCheck check = CompareView(views[k], *start[k]);
        EXPECT_TRUE(check.Good()) << "view " << k << " after a pop-up: " << check;
    }
    frame->Destroy();
    PumpEvents();
}

}  // namespace
