// The main window for the view tests: both cameras shown with pictures of
// the test's choosing, the window resized as a user drags its border, points
// clicked and dragged, files saved with Save as and read back; the same
// through the X server (clicks, keys, Save as by its shortcut).
#pragma once

#include "GuiTest.h"

#include "CalibrationFile.h"
#include "CameraRecord.h"
#include "FileDialogDriver.h"
#include "FrameCameras.h"
#include "FrameControls.h"
#include "Frame_Quillmap.h"
#include "QuillmapCtrl.h"
#include "SnapshotCanvas.h"
#include "TestWatchdog.h"
#include "XrcLayout.h"

#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

inline std::string ReadAll(const wxString& path)
{
    std::ifstream in(path.ToStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using Points = std::vector<std::pair<int32_t, int32_t>>;

// The controller's and the auxiliary camera's points of a saved file.
inline std::vector<Points> FilePoints(const wxString& path)
{
    std::string bytes = ReadAll(path);
    CalibrationFileContent content;
    std::vector<Points> out(2);
    EXPECT_EQ(ReadCalibrationFile(bytes.data(), bytes.size(), &content), 0) << path;
    for (const ClfPoint& p : content.controller.points)
        out[0].emplace_back(p.x, p.y);
    for (const ClfPoint& p : content.auxiliary.points)
        out[1].emplace_back(p.x, p.y);
    return out;
}

// Where a marker is drawn, in view-picture positions.
inline wxPoint Drawn(const CCalibratingPoint* marker)
{
    return wxPoint(static_cast<int>(marker->GetPosX()), static_cast<int>(marker->GetPosY()));
}

class CViewWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        layout = std::make_unique<CXrcFile>("XRC_Quillmap.xrc");
        folder = wxFileName::CreateTempFileName("quillmap-views");
        wxRemoveFile(folder);
        ASSERT_TRUE(wxFileName::Mkdir(folder));
        folder += "/";
    }
    void TearDown() override
    {
        // No refusal or failure was shown along the way.
        for (const auto& call : messages.Calls())
            ADD_FAILURE() << "message: " << call.message.ToStdString();
        CloseFrame();
        layout.reset();
        wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
    }
    void CloseFrame()
    {
        if (frame)
            frame->Destroy();
        PumpUntil([this] { return !frame; });
    }
    // A new window showing both cameras, with these camera pictures, in
    // add mode.
    void OpenWindow(const wxImage& controllerPicture, const wxImage& auxiliaryPicture)
    {
        CloseFrame();
        frame = new CFrame_Quillmap;
        frame->Show(true);
        PumpEvents();
        CameraEntry *controller, *auxiliary;
        MakeCameras(controllerPicture, &controller, &auxiliary);
        delete auxiliary->snapshot;
        auxiliary->snapshot = new wxImage(auxiliaryPicture.Copy());
        auxiliary->pictureWidth = auxiliaryPicture.GetWidth();
        // A file names its cameras by address and MAC.
        const uint8_t macs[2][6] = {{0x00, 0x02, 0xD1, 0x10, 0x20, 0x30},
                                    {0x00, 0x02, 0xD1, 0x10, 0x20, 0x31}};
        for (CameraEntry* camera : {controller, auxiliary}) {
            int k = camera == controller ? 0 : 1;
            delete camera->discoveryRecord;
            camera->discoveryRecord =
                NewDiscoveryRecordForAddress("127.0.0.1", static_cast<uint16_t>(80 + k));
            memcpy(camera->discoveryRecord->mac, macs[k], 6);
        }
        frame->ShowCameras(controller, auxiliary);
        Button("rcBmpButton_AddPoint");
        PumpEvents();
    }
    // The window resized, as a user drags its border, until both panels are
    // side pixels high.
    void ResizePanelsTo(int side)
    {
        // Both panels settle some time after the window took its new size;
        // one cap for all the attempts.
        auto settled = [&] { return PanelSide(0) == side && PanelSide(1) == side; };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int attempt = 0; attempt < 10 && !settled(); ++attempt) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            int before = PanelSide(0);
            int change = side - before;
            wxSize want = frame->GetSize() + wxSize(change, change);
            frame->SetSize(want);
            // The next step is measured only once the window has this size
            // and both panels have followed it.
            PollUntil(
                [&] {
                    return frame->GetSize() == want && ServerHasWindowAt(frame->GetScreenRect()) &&
                           (change == 0 || PanelSide(0) != before) && PanelSide(1) == PanelSide(0);
                },
                left);
        }
        ASSERT_TRUE(settled()) << "panels " << PanelSide(0) << " and " << PanelSide(1) << " high";
    }
    // The window made this size; true once the server shows it so and the
    // panels have had their layout.
    bool ResizeWindow(const wxSize& size)
    {
        frame->SetSize(size);
        bool done =
            PumpUntil([&] { return frame->GetSize() == size && ServerHasWindowAt(frame->GetScreenRect()); });
        frame->Layout();
        PumpEvents();
        return done;
    }
    int PanelSide(int camera)
    {
        wxSize panel = (camera == 0 ? frame->GetControllerPanel() : frame->GetAuxiliaryPanel())->GetSize();
        return std::min(panel.x, panel.y);
    }
    void Button(const char* name) { PressControl(frame, name); }
    void Switch(bool toFull)
    {
        ASSERT_NE(frame->IsFullView(), toFull);
        Button("rcBmpButton_SwitchSnapshotView");
        ASSERT_EQ(frame->IsFullView(), toFull);
    }
    void Toggle(const char* name) { ToggleBox(frame, name); }
    void Radio(const char* name) { SelectRadio(frame, name); }
    void Command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame.get());
        frame->ProcessWindowEvent(event);
    }
    CSnapshotCanvas* CanvasOf(int camera)
    {
        return camera == 0 ? frame->GetControllerCanvas() : frame->GetAuxiliaryCanvas();
    }
    // A click on free space adds a pair.
    void AddAt(int camera, int x, int y)
    {
        size_t before = frame->GetCtrl()->GetPointCount();
        CSnapshotCanvas* canvas = CanvasOf(camera);
        SendMouse(canvas, wxEVT_LEFT_DOWN, wxPoint(x, y), true);
        SendMouse(canvas, wxEVT_LEFT_UP, wxPoint(x, y), false);
        ASSERT_EQ(frame->GetCtrl()->GetPointCount(), before + 1) << "click at " << x << "," << y;
    }
    void DragTo(int camera, wxPoint from, wxPoint to)
    {
        CSnapshotCanvas* canvas = CanvasOf(camera);
        SendMouse(canvas, wxEVT_LEFT_DOWN, from, true);
        SendMouse(canvas, wxEVT_MOTION, to, true);
        SendMouse(canvas, wxEVT_LEFT_UP, to, false);
    }
    CPointList* ListOf(int camera)
    {
        return camera == 0 ? frame->GetCtrl()->GetControllerPoints() : frame->GetCtrl()->GetAuxiliaryPoints();
    }
    const CCalibratingPoint* MarkerOf(int camera, const PointRecord* point)
    {
        for (const CCalibratingPoint* m : CanvasOf(camera)->GetPointMarkers()) {
            if (m->GetPoint() == point)
                return m;
        }
        return nullptr;
    }
    wxPoint PointAt(int camera, size_t index)
    {
        const PointRecord* p = ListOf(camera)->Item(index);
        return p ? wxPoint(p->x, p->y) : wxPoint(-1, -1);
    }
    // Save as through the menu command and the file dialog; the file's bytes.
    std::string SaveAs(const std::string& name)
    {
        // A new file each time: the dialog would ask before overwriting.
        wxString path = folder + std::to_string(++saves) + "-" + name;
        lastSaved = path;
        CFileDialogDriver driver(path);
        Command(CFrame_Quillmap::ID_SAVE_AS);
        EXPECT_TRUE(driver.Answered()) << name;
        EXPECT_FALSE(frame->HasUnsavedChanges()) << name;
        return ReadAll(path);
    }
    // Each view's points and the markers that show them, as the view shows them.
    std::vector<Points> ShownPoints()
    {
        std::vector<Points> out(2);
        for (int camera = 0; camera < 2; ++camera) {
            CPointList* list = ListOf(camera);
            EXPECT_EQ(CanvasOf(camera)->GetPointMarkers().size(), list->GetCount()) << "camera " << camera;
            for (size_t k = 0; k < list->GetCount(); ++k) {
                const PointRecord* p = list->Item(k);
                out[camera].emplace_back(p->x, p->y);
                const CCalibratingPoint* marker = MarkerOf(camera, p);
                EXPECT_NE(marker, nullptr) << "camera " << camera << ", pair " << k + 1;
                if (marker == nullptr)
                    continue;
                EXPECT_EQ(Drawn(marker), wxPoint(p->x, p->y)) << "camera " << camera << ", pair " << k + 1;
            }
        }
        return out;
    }

    // --- through the X server ---
    wxPoint CentreOnScreen(wxWindow* window)
    {
        wxSize size = window->GetClientSize();
        return window->ClientToScreen(wxPoint(size.x / 2, size.y / 2));
    }
    void ClickButton(const char* name)
    {
        wxWindow* button = frame->FindWindow(name);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(ClickOnScreen(CentreOnScreen(button)));
    }
    // Each action waits for its effect before the next one goes out: two
    // clicks on two buttons a moment apart can lose the second.
    void SwitchByClick(bool toFull)
    {
        ASSERT_NE(frame->IsFullView(), toFull);
        ClickButton("rcBmpButton_SwitchSnapshotView");
        wxPoint at = CentreOnScreen(frame->FindWindow("rcBmpButton_SwitchSnapshotView"));
        ASSERT_TRUE(PumpUntil([&] { return frame->IsFullView() == toFull; }))
            << "the switch did not happen; on the screen at " << at.x << "," << at.y << ": "
            << DescribeScreenAt(at);
    }
    // The toolkit learns the test's input device from its first events: a
    // click that came with them could be lost.
    void WaitForThePointer() { PointerTo(0, wxPoint(100, 100)); }
    // The pointer brought onto a spot of a view until the view itself sees it
    // there (`PointerOnto`).
    void PointerTo(int camera, const wxPoint& at)
    {
        wxPoint last;
        ASSERT_TRUE(PointerOnto(CanvasOf(camera), at, &last))
            << "the pointer never reached " << at.x << "," << at.y << " on view " << camera
            << ", last seen at " << last.x << "," << last.y;
    }
    void ClickToAdd(int camera, const wxPoint& at)
    {
        size_t before = frame->GetCtrl()->GetPointCount();
        PointerTo(camera, at);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(ClickOnScreen(CanvasOf(camera)->ClientToScreen(at)));
        ASSERT_TRUE(PumpUntil([&] { return frame->GetCtrl()->GetPointCount() == before + 1; }))
            << "click at " << at.x << "," << at.y << " added nothing";
    }
    // Ctrl+Shift+S on the window through the X server; the dialog is
    // answered from inside its loop, as SaveAs does. The file's bytes.
    std::string SaveAsByShortcut(const std::string& name)
    {
        wxString path = folder + std::to_string(++saves) + "-" + name;
        lastSaved = path;
        std::string title = frame->GetTitle().ToStdString();
        EXPECT_TRUE(ServerHasWindowNamed(title, true)) << title;
        CFileDialogDriver driver(path);
        EXPECT_TRUE(PressKeyOnScreen({"Control_L", "Shift_L"}, "s"));
        bool saved = PumpUntil([&] {
            return driver.Answered() && !ServerHasWindowNamed("Save As") && wxFileName::FileExists(path) &&
                   !frame->HasUnsavedChanges();
        });
        EXPECT_TRUE(saved) << name << ": " << (driver.Answered() ? "answered" : "the dialog never came");
        EXPECT_EQ(driver.Title(), "Save As") << name;
        return ReadAll(path);
    }

    CMessageBoxStandIn messages;
    std::unique_ptr<CXrcFile> layout;
    wxWeakRef<CFrame_Quillmap> frame;
    wxString folder;
    int saves = 0;
    wxString lastSaved;
};
