// The main frame's snapshots against a real camsim on loopback:
// the first auxiliary picture of newly chosen cameras (an empty answer, a
// panorama, then its picture), then a point picked on the auxiliary view in
// identical-exposure mode, which gives a new panorama at that pan and tilt.
// The views must show the pictures camsim served. A camera whose pan limits
// run from -170 to 170 takes picks past half a turn as negative pans.
#include "GuiTest.h"

#include "CamSimProcess.h"
#include "CameraTestSupport.h"
#include "CameraText.h"
#include "CorvelWrapper.h"
#include "Dlg_Progress.h"
#include "FileDialogDriver.h"
#include "Frame_Quillmap.h"
#include "QuillmapCtrl.h"
#include "QuillmapEvents.h"
#include "SnapshotCanvas.h"
#include "SnapshotGetter.h"
#include "SnapshotTestSupport.h"
#include "SysUtility.h"
#include "ViewGeometry.h"
#include "XrcLayout.h"

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/weakref.h>
#include <wx/xrc/xmlres.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

const char kAuxiliarySpec[] = "role=auxiliary,name=aux,panorama_size=480";
const char kControllerSpec[] = "role=controller,name=ctrl,picture=480x480,center=240x240,radius=230";
const char kHalfTurnSpec[] = "role=auxiliary,name=aux170,panorama_size=480,pan_limits=-170:170";

// One picture through a getter of our own, decoded before the getter goes.
wxImage FetchPicture(CameraEntry* camera, bool panorama)
{
    RecordingHandler handler;
    wxImage picture;
    {
        CSnapshotGetter getter(&handler);
        int32_t r = panorama ? getter.GetFisheyeSnapshot(camera) : getter.GetSnapshot(camera, false);
        if (r != 0 || !handler.WaitForCount(1, 60))
            return picture;
        auto* result = static_cast<SnapshotResult*>(handler.Events()[0].clientData);
        std::unique_ptr<wxImage> decoded(CFrame_Quillmap::DecodeSnapshot(result));
        if (decoded)
            picture = *decoded;
        delete result;
    }
    return picture;
}

// What the display shows of a window once the toolkit has painted it.
wxImage ScreenPicture(wxWindow* window)
{
    window->Refresh();
    window->Update();
    PumpEvents(5);
    return DisplayPicture(window);
}

// Whether the display comes to show `picture` in a region of the window
// clear of markers; painting may lag behind under load.
bool DisplayShows(wxWindow* window, const wxImage& picture)
{
    const wxRect region(10, 10, 100, 100);
    window->Refresh();
    return PumpUntil([&] {
        wxImage shown = DisplayPicture(window);
        return shown.GetWidth() >= 120 && shown.GetHeight() >= 120 && SameRegion(shown, picture, region, 8);
    });
}

class FrameSnapshotsCamsim : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sim = new CamSimProcess({kControllerSpec, kAuxiliarySpec, kHalfTurnSpec});
        // The camera needs no time to make a panorama.
        SetPanoramaWaitForTesting(100);
    }
    static void TearDownTestSuite()
    {
        SetPanoramaWaitForTesting(SNAPSHOT_PANORAMA_WAIT_MS);
        delete sim;
        sim = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(sim->ok());
        layout = std::make_unique<CXrcFile>("XRC_Quillmap.xrc");
        frame = new CFrame_Quillmap;
        frame->Show(true);
        frame->Raise();
        PumpEvents();
    }
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        PumpEvents();
        layout.reset();
    }

    CameraEntry* Camera(const char* name, bool panorama)
    {
        const CamSimCamera& c = sim->Camera(name);
        CameraEntry* camera = MakeTestCamera(c.ip.c_str(), static_cast<uint16_t>(c.http), nullptr, panorama);
        camera->minPan = 0;
        camera->maxPan = 360;
        return camera;
    }
    void Mouse(CSnapshotCanvas* canvas, wxEventType type, int x, int y, bool left)
    {
        SendMouse(canvas, type, wxPoint(x, y), left);
    }
    void ClickCanvas(CSnapshotCanvas* canvas, int x, int y)
    {
        Mouse(canvas, wxEVT_LEFT_DOWN, x, y, true);
        Mouse(canvas, wxEVT_LEFT_UP, x, y, false);
        PumpEvents(2);
    }
    bool WaitForPicture()
    {
        return PumpUntil([&] { return frame->GetProgress() == nullptr; });
    }
    // The pan and tilt limits as the camera-information thread reads them.
    void ReadLimits(const char* name, CameraEntry* camera)
    {
        const CamSimCamera& c = sim->Camera(name);
        DeviceConnectProps props;
        memset(&props, 0, sizeof(props));
        SysUtility_Strncpy(props.host, c.ip.c_str(), sizeof(props.host));
        SysUtility_Strncpy(props.user, camera->user, sizeof(props.user));
        SysUtility_Strncpy(props.password, camera->password, sizeof(props.password));
        props.port = static_cast<uint32_t>(c.http);
        props.timeoutMs = 60000;
        CCorvelWrapper wrapper;
        ASSERT_EQ(wrapper.OpenDevice(props), 0);
        ASSERT_EQ(wrapper.GetCamCtrlInt(0, &camera->minPan), 0);
        ASSERT_EQ(wrapper.GetCamCtrlInt(1, &camera->maxPan), 0);
        ASSERT_EQ(wrapper.GetCamCtrlInt(2, &camera->minTilt), 0);
        ASSERT_EQ(wrapper.GetCamCtrlInt(3, &camera->maxTilt), 0);
    }
    // Both cameras chosen, the auxiliary picture shown and the panel up in
    // identical-exposure mode, waiting for a pick.
    void StartPicking(const char* auxiliaryName, CMessageBoxStandIn& box)
    {
        controller = Camera("ctrl", false);
        auxiliary = Camera(auxiliaryName, true);
        ReadLimits(auxiliaryName, auxiliary);
        wxImage fisheye = FetchPicture(controller, false);
        ASSERT_TRUE(fisheye.IsOk());
        controller->snapshot = new wxImage(fisheye);
        frame->SetChosenCameras(controller, auxiliary);
        frame->RequestAuxiliarySnapshot(auxiliary);
        frame->ShowCameraInfoPanel();
        ASSERT_TRUE(WaitForPicture());
        ASSERT_TRUE(box.Calls().empty()) << box.Calls()[0].message;
        ASSERT_EQ(frame->GetAuxiliaryCamera(), auxiliary);
        PressButton(frame.get(), "rcButton_GetSnapshot");
        ASSERT_TRUE(frame->IsPickingSnapshotPoint());
    }
    // A view position at this bearing from the pick centre (the view is
    // neither turned nor mirrored, so it is the picture position), and the
    // pan and tilt the frame computes for it.
    wxPoint AtBearing(double bearing, double distance, PanTiltRecord* expected)
    {
        const double rad = bearing * VIEW_PI / 180.0;
        int32_t x = auxiliary->centerX + static_cast<int32_t>(std::lround(distance * std::sin(rad)));
        int32_t y = auxiliary->centerY - static_cast<int32_t>(std::lround(distance * std::cos(rad)));
        int32_t px = x, py = y;
        frame->ToAuxiliaryPicture(&px, &py);
        EXPECT_EQ(wxPoint(px, py), wxPoint(x, y));
        *expected = PanTiltRecord{1.0, 1.0};
        PixelToPanTilt(auxiliary, expected, px, py);
        EXPECT_NEAR(expected->pan, bearing, 1.0);
        return wxPoint(x, y);
    }
    // Picks on the auxiliary view and waits until the frame has handled the
    // pick.
    void Pick(const wxPoint& at)
    {
        int picked = 0;
        auto spy = [&](wxCommandEvent& event) {
            ++picked;
            event.Skip();
        };
        frame->Bind(wxEventTypeTag<wxCommandEvent>(EVT_SNAPSHOT_POINT_PICKED), spy);
        ClickCanvas(frame->GetAuxiliaryCanvas(), at.x, at.y);
        EXPECT_TRUE(PumpUntil([&] { return picked > 0; }));
        frame->Unbind(wxEventTypeTag<wxCommandEvent>(EVT_SNAPSHOT_POINT_PICKED), spy);
    }
    static std::string StartRequest(double pan, double tilt)
    {
        return "/cgi-bin/admin/panorama.cgi?action=start&panangle=" + FormatFixed6(pan) +
               "&tiltangle=" + FormatFixed6(tilt);
    }
    int Logged(const std::string& prefix, const char* camera = "aux")
    {
        return sim->CountRequests(camera, prefix);
    }

    static CamSimProcess* sim;
    std::unique_ptr<CXrcFile> layout;
    wxWeakRef<CFrame_Quillmap> frame;
    CameraEntry* controller = nullptr;
    CameraEntry* auxiliary = nullptr;
};
CamSimProcess* FrameSnapshotsCamsim::sim = nullptr;

TEST_F(FrameSnapshotsCamsim, FirstPictureThenANewOneAtAPickedPoint)
{
    CMessageBoxStandIn box;
    CameraEntry* controller = Camera("ctrl", false);
    CameraEntry* auxiliary = Camera("aux", true);
    // The camera-information thread brings the controller's picture along.
    wxImage fisheye = FetchPicture(controller, false);
    ASSERT_TRUE(fisheye.IsOk());
    controller->snapshot = new wxImage(fisheye);
    const int startsBefore = Logged("/cgi-bin/admin/panorama.cgi?action=start");

    // What the selection dialog's OK does.
    frame->SetChosenCameras(controller, auxiliary);
    frame->RequestAuxiliarySnapshot(auxiliary);
    frame->ShowCameraInfoPanel();
    ASSERT_TRUE(WaitForPicture());
    ASSERT_TRUE(box.Calls().empty()) << box.Calls()[0].message;
    // camsim had no panorama: the frame started one where the camera looks.
    EXPECT_EQ(Logged("/cgi-bin/admin/panorama.cgi?action=start&panangle=0.000000&tiltangle=0.000000"),
              startsBefore + 1);
    ASSERT_EQ(frame->GetAuxiliaryCamera(), auxiliary);
    ASSERT_EQ(frame->GetControllerCamera(), controller);
    wxImage served = FetchPicture(auxiliary, true);
    ASSERT_TRUE(served.IsOk());
    ASSERT_EQ(served.GetSize(), fisheye.GetSize());
    EXPECT_TRUE(SamePixels(*auxiliary->snapshot, served));
    EXPECT_TRUE(SamePixels(frame->GetAuxiliaryPicture(), served));
    EXPECT_TRUE(SamePixels(frame->GetControllerPicture(), fisheye));
    PumpEvents(10);
    // On the display, not just in memory: a region clear of markers.
    EXPECT_TRUE(DisplayShows(frame->GetAuxiliaryCanvas(), served));
    EXPECT_TRUE(DisplayShows(frame->GetControllerCanvas(), fisheye));

    // Two pairs, added with the mouse.
    ClickCanvas(frame->GetControllerCanvas(), 150, 150);
    ClickCanvas(frame->GetControllerCanvas(), 330, 330);
    ASSERT_EQ(frame->GetCtrl()->GetPointCount(), 2u);

    // A mirrored view, so the new picture's view cannot pass for the old one.
    auto* mirror = dynamic_cast<wxCheckBox*>(frame->FindWindow(XRCID("rcCheckBox_AuxiliaryMirror")));
    mirror->SetValue(true);
    wxCommandEvent check(wxEVT_CHECKBOX, mirror->GetId());
    check.SetEventObject(mirror);
    mirror->GetEventHandler()->ProcessEvent(check);
    wxImage mirrored = served.Mirror(true);
    ASSERT_TRUE(SamePixels(frame->GetAuxiliaryPicture(), mirrored));
    EXPECT_TRUE(DisplayShows(frame->GetAuxiliaryCanvas(), mirrored));

    PressButton(frame.get(), "rcButton_GetSnapshot");
    ASSERT_TRUE(frame->IsPickingSnapshotPoint());
    const int x = 300, y = 200;
    int32_t px = x, py = y;
    frame->ToAuxiliaryPicture(&px, &py);
    PanTiltRecord expected{1.0, 1.0};
    PixelToPanTilt(auxiliary, &expected, px, py);
    ASSERT_TRUE(frame->IsPanTiltInRange(expected.pan, expected.tilt));
    // The picture may come back within a round or two of the click: whether
    // the frame was waiting for it is seen as it arrives, not afterwards.
    int arrived = 0;
    bool waitedWithProgress = false;
    auto spy = [&](wxCommandEvent& event) {
        ++arrived;
        waitedWithProgress = frame->GetProgress() != nullptr;
        event.Skip();
    };
    frame->Bind(wxEventTypeTag<wxCommandEvent>(EVT_SNAPSHOT), spy);
    ClickCanvas(frame->GetAuxiliaryCanvas(), x, y);
    std::string start = "/cgi-bin/admin/panorama.cgi?action=start&panangle=" + FormatFixed6(expected.pan) +
                        "&tiltangle=" + FormatFixed6(expected.tilt);
    ASSERT_TRUE(PumpUntil([&] { return arrived > 0; }));
    frame->Unbind(wxEventTypeTag<wxCommandEvent>(EVT_SNAPSHOT), spy);
    EXPECT_EQ(arrived, 1);
    EXPECT_TRUE(waitedWithProgress);
    ASSERT_TRUE(WaitForPicture());
    ASSERT_TRUE(box.Calls().empty()) << box.Calls()[0].message;
    EXPECT_EQ(Logged(start), 1) << start;
    EXPECT_EQ(auxiliary->snapshotMode, 1);
    EXPECT_FALSE(frame->IsSnapshotRequested());
    EXPECT_EQ(frame->GetCtrl()->GetPointCount(), 2u);
    EXPECT_EQ(frame->GetControllerCanvas()->GetPointMarkers().size(), 2u);
    EXPECT_EQ(frame->GetAuxiliaryCanvas()->GetPointMarkers().size(), 2u);
    EXPECT_TRUE(SamePixels(*auxiliary->snapshot, FetchPicture(auxiliary, true)));
    EXPECT_TRUE(SamePixels(frame->GetAuxiliaryPicture(), mirrored));
    // The mirrored new picture, not the earlier view left on the screen.
    EXPECT_TRUE(DisplayShows(frame->GetAuxiliaryCanvas(), mirrored));
    EXPECT_FALSE(
        SameRegion(DisplayPicture(frame->GetAuxiliaryCanvas()), served, wxRect(10, 10, 100, 100), 8));
    EXPECT_TRUE(KeepForPeople(ScreenPicture(frame.get()), "FrameSnapshots.png"));
}

TEST_F(FrameSnapshotsCamsim, APickPastHalfATurnAsksForTheCamerasOwnPan)
{
    CMessageBoxStandIn box;
    StartPicking("aux170", box);
    ASSERT_EQ(auxiliary->minPan, -170);
    ASSERT_EQ(auxiliary->maxPan, 170);
    PanTiltRecord expected;
    wxPoint at = AtBearing(250, 100, &expected);
    ASSERT_GT(expected.pan, 170.0);
    Pick(at);
    ASSERT_TRUE(WaitForPicture());
    ASSERT_TRUE(box.Calls().empty()) << box.Calls()[0].message;
    // 250 degrees round is -110 for this camera.
    const std::string start = StartRequest(expected.pan - 360.0, expected.tilt);
    EXPECT_EQ(Logged(start, "aux170"), 1) << start;
    EXPECT_EQ(auxiliary->pan, expected.pan - 360.0);
    EXPECT_EQ(auxiliary->snapshotMode, 1);
    EXPECT_FALSE(frame->IsSnapshotRequested());
}

TEST_F(FrameSnapshotsCamsim, APickOutsideThePanLimitsAsksForNothing)
{
    CMessageBoxStandIn box;
    StartPicking("aux170", box);
    const std::string prefix = "/cgi-bin/admin/panorama.cgi?action=start";
    const int startsBefore = Logged(prefix, "aux170");
    // Between 170 and 190 (-170): beyond either limit.
    PanTiltRecord outside;
    Pick(AtBearing(175, 115, &outside));
    ASSERT_GT(outside.tilt, auxiliary->minTilt);
    ASSERT_LT(outside.tilt, auxiliary->maxTilt);
    EXPECT_FALSE(frame->IsSnapshotRequested());
    EXPECT_EQ(frame->GetProgress(), nullptr);
    EXPECT_TRUE(box.Calls().empty());
    EXPECT_TRUE(frame->IsPickingSnapshotPoint());
    // A pick inside is sent; by the time its picture is in, a request of the
    // pick before would be in the camera's log too.
    PanTiltRecord inside;
    Pick(AtBearing(100, 100, &inside));
    ASSERT_TRUE(WaitForPicture());
    ASSERT_TRUE(box.Calls().empty()) << box.Calls()[0].message;
    EXPECT_EQ(Logged(StartRequest(inside.pan, inside.tilt), "aux170"), 1);
    EXPECT_EQ(Logged(prefix, "aux170"), startsBefore + 1);
}

// Two picks that reach the window before the first is handled (a quick
// double click, or clicks while the program is held up): the first is taken,
// the second asks for nothing while its picture is on its way. One request,
// one progress box, none left once the picture is in, and Save writes the
// spot of the picture shown.
class TwoPicks : public FrameSnapshotsCamsim, public testing::WithParamInterface<bool> {};

TEST_P(TwoPicks, ASecondPickWhileThePictureIsOnItsWayAsksForNothing)
{
    const bool throughTheServer = GetParam();
    CMessageBoxStandIn box;
    StartPicking("aux", box);
    const std::string prefix = "/cgi-bin/admin/panorama.cgi?action=start";
    const int startsBefore = Logged(prefix);
    PanTiltRecord first, second;
    const wxPoint firstAt = AtBearing(60, 100, &first);
    const wxPoint secondAt = AtBearing(120, 100, &second);
    CSnapshotCanvas* canvas = frame->GetAuxiliaryCanvas();
    if (throughTheServer) {
        wxPoint last;
        ASSERT_TRUE(PointerOnto(canvas, firstAt, &last))
            << "the pointer never reached the first spot, last seen at " << last.x << "," << last.y;
    }
    auto boxesUp = [] {
        int up = 0;
        for (wxWindow* w : wxTopLevelWindows)
            up += dynamic_cast<CDlg_Progress*>(w) != nullptr && w->IsShown() ? 1 : 0;
        return up;
    };
    // How many boxes were up as each pick and the picture reached the frame.
    std::vector<int> atPick, atPicture;
    auto pickSpy = [&](wxCommandEvent& event) {
        atPick.push_back(boxesUp());
        event.Skip();
    };
    auto pictureSpy = [&](wxCommandEvent& event) {
        atPicture.push_back(boxesUp());
        event.Skip();
    };
    frame->Bind(wxEventTypeTag<wxCommandEvent>(EVT_SNAPSHOT_POINT_PICKED), pickSpy);
    frame->Bind(wxEventTypeTag<wxCommandEvent>(EVT_SNAPSHOT), pictureSpy);
    // Both clicks go in before the loop runs either pick's event: through
    // the X server while the program is busy sending them, or handed to the
    // view one after the other.
    for (const wxPoint& at : {firstAt, secondAt}) {
        if (throughTheServer) {
            ASSERT_TRUE(ClickOnScreen(canvas->ClientToScreen(at)));
        } else {
            Mouse(canvas, wxEVT_LEFT_DOWN, at.x, at.y, true);
            Mouse(canvas, wxEVT_LEFT_UP, at.x, at.y, false);
        }
    }
    ASSERT_TRUE(PumpUntil([&] { return atPick.size() == 2 && !atPicture.empty(); }))
        << atPick.size() << " picks reached the window";
    ASSERT_TRUE(WaitForPicture());
    frame->Unbind(wxEventTypeTag<wxCommandEvent>(EVT_SNAPSHOT_POINT_PICKED), pickSpy);
    frame->Unbind(wxEventTypeTag<wxCommandEvent>(EVT_SNAPSHOT), pictureSpy);
    ASSERT_TRUE(box.Calls().empty()) << box.Calls()[0].message;
    EXPECT_EQ(atPick, (std::vector<int>{0, 1}));
    EXPECT_EQ(atPicture, (std::vector<int>{1}));
    EXPECT_EQ(boxesUp(), 0) << "a progress box was left up";
    EXPECT_TRUE(frame->IsEnabled());
    EXPECT_FALSE(frame->IsSnapshotPending());
    EXPECT_EQ(Logged(StartRequest(first.pan, first.tilt)), 1);
    EXPECT_EQ(Logged(StartRequest(second.pan, second.tilt)), 0);
    EXPECT_EQ(Logged(prefix), startsBefore + 1);
    EXPECT_EQ(auxiliary->pan, first.pan);
    EXPECT_EQ(auxiliary->tilt, first.tilt);

    // The spot Save writes is the first pick's, where the picture was taken.
    const wxString folder = wxFileName::CreateTempFileName("quillmap-picks");
    wxRemoveFile(folder);
    ASSERT_TRUE(wxFileName::Mkdir(folder));
    {
        CFileDialogDriver driver(folder + "/picked.clf");
        frame->SaveAs();
        EXPECT_TRUE(driver.Answered());
    }
    std::ifstream in((folder + "/picked.clf").ToStdString(), std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
    EXPECT_NE(saved.find("<PanAngle>" + FormatFixed6(first.pan) + "</PanAngle>\r\n<TiltAngle>" +
                         FormatFixed6(first.tilt) + "</TiltAngle>"),
              std::string::npos)
        << saved;
    EXPECT_TRUE(box.Calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Delivered, TwoPicks, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "ThroughTheXServer" : "ToTheView";
                         });

}  // namespace
