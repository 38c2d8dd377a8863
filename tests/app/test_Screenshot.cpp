// A picture of the main window under the build folder, for people to look at.
#include "GuiTest.h"

#include "Frame_Quillmap.h"
#include "XrcLayout.h"

#include <gtest/gtest.h>
#include <wx/filename.h>

namespace {

// Saves build/screenshots/Quillmap.png so anyone can look at the window.
TEST(MainWindow, Screenshot) {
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
      if (picture.GetRed(x, y) != first) ++distinct;
    }
  }
  EXPECT_GT(distinct, 100);
  wxString folder = GetBinFolder() + "/../screenshots";
  ASSERT_TRUE(wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
  EXPECT_TRUE(picture.SaveFile(folder + "/Quillmap.png", wxBITMAP_TYPE_PNG));
  frame->Destroy();
  PumpEvents();
}

}  // namespace
