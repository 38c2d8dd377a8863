// The main window with camera pictures cut from one textured scene whose
// colours tell each pixel's place in it: a marker is checked on the feature
// under it and a click or drop on the camera pixel it fell on, in the files
// Save as writes. Views are built again as a user has them built (Mirror,
// Flip, a turn, Get Snapshot).
#pragma once

#include "ViewWindowTest.h"

#include "PictureOracle.h"
#include "PointTransform.h"
#include "QuillmapEvents.h"
#include "SnapshotGetter.h"
#include "SnapshotTestSupport.h"
#include "ViewPan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

inline const int kScene = 1920;

inline const wxImage& Scene()
{
    static const wxImage scene = TexturedPicture(kScene, kScene);
    return scene;
}

// A camera picture of the scene at this size (a camera of another
// resolution sees the same places). Each pixel is one of the scene's: wx
// would average pixels where the sizes divide.
inline wxImage SceneAt(const wxSize& size)
{
    const wxImage& scene = Scene();
    wxImage picture(size.x, size.y, false);
    for (int y = 0; y < size.y; ++y) {
        int sy = static_cast<int>(static_cast<long>(y) * kScene / size.y);
        for (int x = 0; x < size.x; ++x) {
            int sx = static_cast<int>(static_cast<long>(x) * kScene / size.x);
            picture.SetRGB(x, y, scene.GetRed(sx, sy), scene.GetGreen(sx, sy), scene.GetBlue(sx, sy));
        }
    }
    return picture;
}

// Where in the scene a picture's pixel comes from; (-1, -1) off the picture.
inline wxPoint SceneOf(const wxImage& picture, const wxPoint& at)
{
    return TexturePixel(picture, at);
}

// Scene pixels per pixel of a picture of this size, on its coarser axis.
inline int ScenePerPixel(const wxSize& size)
{
    int side = std::max(std::min(size.x, size.y), 1);
    return (kScene + side - 1) / side;
}

inline bool Near(const wxPoint& a, const wxPoint& b, int tolerance)
{
    return a.x >= 0 && b.x >= 0 && std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance;
}

inline std::string SizeText(const wxSize& size)
{
    return std::to_string(size.x) + "x" + std::to_string(size.y);
}

// The panorama request only goes this far: the test hands the picture in
// as the snapshot getter would.
inline int32_t QuietInitEx(TasquinAgent*, TasquinToken*, TasquinCallback, void*, const TasquinHttpRequest*,
                           TasquinTransfer*, int32_t)
{
    return 0;
}

class CSceneWindowTest : public CViewWindowTest {
protected:
    static void SetUpTestSuite()
    {
        static TasquinApi api = [] {
            TasquinApi quiet = TasquinLibraryApi();
            quiet.InitEx = QuietInitEx;
            return quiet;
        }();
        SetTasquinApiForTesting(&api);
    }
    static void TearDownTestSuite() { SetTasquinApiForTesting(nullptr); }

    // Both cameras' pictures cut from the scene, in a window of this size.
    void Open(const wxSize& controller, const wxSize& auxiliary, const wxSize& window)
    {
        OpenWindow(SceneAt(controller), SceneAt(auxiliary));
        ASSERT_TRUE(ResizeWindow(window)) << "window " << SizeText(window);
    }
    const wxImage& ViewPicture(int camera)
    {
        return camera == 0 ? frame->GetControllerPicture() : frame->GetAuxiliaryPicture();
    }
    const wxImage& CameraPicture(int camera)
    {
        CameraEntry* entry = camera == 0 ? frame->GetControllerCamera() : frame->GetAuxiliaryCamera();
        return *entry->snapshot;
    }
    int Side(int camera) { return std::min(ViewPicture(camera).GetWidth(), ViewPicture(camera).GetHeight()); }
    // The scene under a view pixel.
    wxPoint SceneShown(int camera, const wxPoint& at) { return SceneOf(ViewPicture(camera), at); }
    // The scene at a camera pixel of a saved file.
    wxPoint SceneSaved(int camera, const std::pair<int32_t, int32_t>& at)
    {
        return SceneOf(CameraPicture(camera), wxPoint(at.first, at.second));
    }

    // Every marker stands on the feature its saved point marks, within one
    // view pixel (and one camera pixel for the pictures' resampling), and
    // every saved point lies on its camera picture.
    void ExpectMarkersOnFeatures(const std::vector<Points>& saved, const std::string& when)
    {
        std::vector<Points> shown = ShownPoints();
        for (int camera = 0; camera < 2; ++camera) {
            ASSERT_EQ(shown[camera].size(), saved[camera].size()) << when;
            const int tolerance =
                ScenePerPixel(ViewPicture(camera).GetSize()) + ScenePerPixel(CameraPicture(camera).GetSize());
            for (size_t k = 0; k < saved[camera].size(); ++k) {
                wxPoint marker(shown[camera][k].first, shown[camera][k].second);
                wxPoint file(saved[camera][k].first, saved[camera][k].second);
                EXPECT_TRUE(wxRect(CameraPicture(camera).GetSize()).Contains(file))
                    << when << ": camera " << camera << ", pair " << k + 1 << " saved at " << file.x << ","
                    << file.y << " on a " << SizeText(CameraPicture(camera).GetSize()) << " picture";
                EXPECT_TRUE(wxRect(ViewPicture(camera).GetSize()).Contains(marker))
                    << when << ": camera " << camera << ", pair " << k + 1 << " shown at " << marker.x << ","
                    << marker.y << " on a " << SizeText(ViewPicture(camera).GetSize()) << " view";
                wxPoint under = SceneShown(camera, marker);
                wxPoint feature = SceneSaved(camera, saved[camera][k]);
                EXPECT_TRUE(Near(under, feature, tolerance))
                    << when << ": camera " << camera << ", pair " << k + 1 << ": the marker at " << marker.x
                    << "," << marker.y << " shows scene " << under.x << "," << under.y << ", its point "
                    << file.x << "," << file.y << " is scene " << feature.x << "," << feature.y;
            }
        }
    }
    // The point saved for a click or drop stands on the camera pixel the
    // view showed there (one camera pixel for the view's resampling).
    void ExpectSavedAt(const std::vector<Points>& saved, int camera, size_t index, const wxPoint& scene,
                       const std::string& what)
    {
        ASSERT_LT(index, saved[camera].size()) << what;
        wxPoint got = SceneSaved(camera, saved[camera][index]);
        EXPECT_TRUE(Near(got, scene, ScenePerPixel(CameraPicture(camera).GetSize())))
            << what << ": saved " << saved[camera][index].first << "," << saved[camera][index].second
            << " is scene " << got.x << "," << got.y << ", the click was on scene " << scene.x << ","
            << scene.y;
    }
    // Where the screen shows a marker's picture in a view, by its opaque
    // pixels (part of it may be cut off by the view's edge), in window
    // positions, row by row.
    std::vector<wxPoint> MarkersOnScreen(int camera)
    {
        static const wxImage marker("image/Point.png", wxBITMAP_TYPE_PNG);
        std::vector<wxPoint> found;
        EXPECT_TRUE(marker.IsOk());
        CSnapshotCanvas* canvas = CanvasOf(camera);
        const wxRect visible = wxRect(canvas->GetSize()).Intersect(wxRect(canvas->GetPanel()->GetSize()));
        const wxImage shot =
            CaptureScreen(wxRect(canvas->ClientToScreen(visible.GetPosition()), visible.GetSize()));
        if (!shot.IsOk() || !marker.IsOk())
            return found;
        const int w = marker.GetWidth(), h = marker.GetHeight();
        for (int cy = -h / 2; cy < visible.height + h / 2; ++cy) {
            for (int cx = -w / 2; cx < visible.width + w / 2; ++cx) {
                int seen = 0;
                bool same = true;
                for (int y = 0; y < h && same; ++y) {
                    for (int x = 0; x < w && same; ++x) {
                        const int sx = cx - w / 2 + x, sy = cy - h / 2 + y;
                        if ((marker.HasAlpha() && marker.GetAlpha(x, y) < 255) || sx < 0 || sy < 0 ||
                            sx >= shot.GetWidth() || sy >= shot.GetHeight())
                            continue;
                        ++seen;
                        same = shot.GetRed(sx, sy) == marker.GetRed(x, y) &&
                               shot.GetGreen(sx, sy) == marker.GetGreen(x, y) &&
                               shot.GetBlue(sx, sy) == marker.GetBlue(x, y);
                    }
                }
                if (same && seen >= 20)
                    found.push_back(wxPoint(cx, cy));
            }
        }
        return found;
    }
    // A view position no marker of the camera is near, close to `around`.
    // The partner of a click lands on the same view position of the other
    // view until there are 4 pairs: that one must be free too.
    wxPoint FreeSpotNear(int camera, const wxPoint& around)
    {
        const wxSize view = CanvasOf(camera)->GetSize();
        const int reach = 2 * frame->GetCtrl()->GetMarkerHalfWidth() + 6;
        for (int k = 0; k < 400; ++k) {
            wxPoint at = around + wxPoint((k % 20 - 10) * 9, (k / 20 - 10) * 9);
            bool free = wxRect(view).Contains(at);
            for (const CPointList* list :
                 {frame->GetCtrl()->GetControllerPoints(), frame->GetCtrl()->GetAuxiliaryPoints()}) {
                for (const PointRecord* p : *list)
                    free = free && (std::abs(p->x - at.x) > reach || std::abs(p->y - at.y) > reach);
            }
            if (free)
                return at;
        }
        ADD_FAILURE() << "no free spot near " << around.x << "," << around.y;
        return around;
    }
    // Regional view panned with a drag, as a user brings a place into sight,
    // so that this view-picture position is in the middle of the panel as
    // far as the picture allows. Full view has nothing to pan.
    void PanToShow(int camera, const wxPoint& at)
    {
        if (frame->IsFullView())
            return;
        CSnapshotCanvas* canvas = CanvasOf(camera);
        const wxSize panel = canvas->GetPanel()->GetSize();
        const wxPoint now = frame->GetCtrl()->GetViewOffset(camera);
        // Grabbed on free space, so the drag pans.
        const wxPoint grab = FreeSpotNear(camera, now + wxPoint(panel.x / 2, panel.y / 2)) - now;
        wxPoint want(at.x - panel.x / 2, at.y - panel.y / 2);
        ClampScrollOrigin(panel, canvas->GetSize(), &want.x, &want.y);
        PanIntoSight(canvas, at, grab);
        ASSERT_EQ(frame->GetCtrl()->GetViewOffset(camera), want) << "the view did not pan";
    }
    // A click on this view-picture position, brought into sight first.
    void AddAtPicture(int camera, const wxPoint& at)
    {
        PanToShow(camera, at);
        ASSERT_FALSE(HasFatalFailure());
        const wxPoint origin = frame->GetCtrl()->GetViewOffset(camera);
        AddAt(camera, at.x - origin.x, at.y - origin.y);
    }
    std::vector<Points> Save(const std::string& name)
    {
        SaveAs(name);
        return FilePoints(lastSaved);
    }
    // Saved in full view, then in regional view: the same file.
    std::vector<Points> SaveInBothViews(const std::string& name)
    {
        EXPECT_TRUE(frame->IsFullView()) << name;
        const std::string full = SaveAs(name + "-full.clf");
        std::vector<Points> points = FilePoints(lastSaved);
        Switch(false);
        EXPECT_TRUE(SaveAs(name + "-regional.clf") == full) << name << ": the views save other points";
        ExpectMarkersOnFeatures(points, name + " in regional view");
        Switch(true);
        return points;
    }

    // Get Snapshot as a user asks for it: identical exposure, a pick on the
    // auxiliary view, then the new panorama comes in.
    void GetSnapshotByPick(const wxImage& picture, wxPoint at = wxDefaultPosition)
    {
        PickForSnapshot(at);
        ASSERT_FALSE(HasFatalFailure());
        DeliverSnapshot(picture);
        ASSERT_FALSE(HasFatalFailure());
        // Back to the camera information: clicks add points again.
        Button("rcButton_GetSnapshot");
        ASSERT_FALSE(frame->IsPickingSnapshotPoint());
    }
    // The auxiliary camera takes its pictures where a pick on its view points
    // it; a file saved then carries that spot.
    void TakesPicturesAtASpot()
    {
        CameraEntry* auxiliary = frame->GetAuxiliaryCamera();
        auxiliary->panoramaSupported = 1;
        auxiliary->minPan = 0;
        auxiliary->maxPan = 360;
        auxiliary->minTilt = -90;
        auxiliary->maxTilt = 90;
    }
    // The panel up with identical exposure and a pick on the auxiliary view:
    // the picture is asked for.
    void PickForSnapshot(wxPoint at = wxDefaultPosition)
    {
        TakesPicturesAtASpot();
        Button("rcButton_GetSnapshot");
        ASSERT_TRUE(frame->IsPickingSnapshotPoint());
        if (at == wxDefaultPosition)
            at = wxPoint(Side(1) / 2 + 17, Side(1) / 2 - 23);
        SendMouse(CanvasOf(1), wxEVT_LEFT_DOWN, at, true);
        SendMouse(CanvasOf(1), wxEVT_LEFT_UP, at, false);
        ASSERT_TRUE(PumpUntil([&] { return frame->IsSnapshotRequested(); })) << "the pick asked for nothing";
    }
    // A spot picked and the panel closed again: the picture is on its way,
    // and clicks edit points meanwhile.
    void AskForASnapshot()
    {
        PickForSnapshot();
        ASSERT_FALSE(HasFatalFailure());
        Button("rcButton_GetSnapshot");
        ASSERT_FALSE(frame->IsPickingSnapshotPoint());
    }
    // The asked-for picture comes in as the snapshot getter hands it over.
    void DeliverSnapshot(const wxImage& picture)
    {
        std::vector<uint8_t> bytes = EncodePicture(picture);
        auto* result = new SnapshotResult{0, bytes.data(), static_cast<uint32_t>(bytes.size())};
        ASSERT_TRUE(PostEventWithData(frame.get(), EVT_SNAPSHOT, result));
        ASSERT_TRUE(PumpUntil([&] { return !frame->IsSnapshotRequested(); }));
    }
    // Builds both views again as the rebuild says, leaving every box and
    // button as it was.
    void Rebuild(const std::string& how)
    {
        if (how == "snapshot") {
            GetSnapshotByPick(SceneAt(CameraPicture(1).GetSize()));
            return;
        }
        for (const char* view : {"Controller", "Auxiliary"}) {
            std::string name = std::string(view);
            if (how == "turn") {
                Radio(("rcRadioBtn_" + name + "90Degree").c_str());
                Radio(("rcRadioBtn_" + name + "ZeroDegree").c_str());
            } else {
                std::string box = "rcCheckBox_" + name + (how == "flip" ? "Flip" : "Mirror");
                Toggle(box.c_str());
                Toggle(box.c_str());
            }
        }
    }
};
