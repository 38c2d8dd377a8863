// A marker dragged past its picture's edge, in the real main window: after
// the drop the marker is drawn where its point is saved and where the view
// shows it once built again, whatever motion events reached the canvas
// before the release. Past every edge and corner, in full and regional view,
// on both cameras, under a flip, a mirror and a turn; refused drops, dragged
// suggestions, and a new camera picture of another size or spot, which
// changes the saved work. One road goes through the X server.
#include "SceneWindowTest.h"
#include "SnapshotCursorTool.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// How the pointer leaves the picture before the release. A lost motion is
// one the canvas never saw: the pointer's last steps outside may not reach
// it before the release does.
struct Leaving {
    const char* name;
    int outside;    // motions past the edge
    bool lastLost;  // the last of them never arrives
    bool jump;      // the release is far beyond the last motion
};
const Leaving kLeavings[] = {
    {"one motion outside", 1, false, false},
    {"two motions outside, the last along the edge", 2, false, false},
    {"three motions outside, the last along the edge", 3, false, false},
    {"two motions outside, the last lost", 2, true, false},
    {"three motions outside, the last lost", 3, true, false},
    {"a jump outside at the release", 0, false, true},
    {"one motion outside, then a jump at the release", 1, false, true},
};
const int kLeavingCount = static_cast<int>(sizeof(kLeavings) / sizeof(kLeavings[0]));

// Past each edge and corner, in turn round the picture.
const wxPoint kDirections[] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};

// A drag in view-picture positions: the motions the canvas sees, then the
// release.
struct Path {
    std::vector<wxPoint> motions;
    wxPoint release;
};

int EdgeOf(int direction, int from, int size)
{
    return direction < 0 ? 0 : direction > 0 ? size - 1 : from;
}

// From `start` past the edge or corner in `direction` of a view of `size`.
Path PastTheEdge(const wxPoint& start, const wxPoint& direction, const wxSize& size, const Leaving& how)
{
    const wxPoint edge(EdgeOf(direction.x, start.x, size.x), EdgeOf(direction.y, start.y, size.y));
    // Along the edge means toward the middle of it.
    const wxPoint along = direction.y != 0 ? wxPoint(edge.x < size.x / 2 ? 40 : -40, 0)
                                           : wxPoint(0, edge.y < size.y / 2 ? 40 : -40);
    Path path;
    path.motions.push_back(wxPoint((start.x + edge.x) / 2, (start.y + edge.y) / 2));
    for (int i = 1; i <= how.outside; ++i) {
        wxPoint beyond = edge + wxPoint(direction.x * (1 + 20 * i), direction.y * (1 + 20 * i));
        if (i > 1 && i == how.outside)
            beyond += along;
        path.motions.push_back(beyond);
    }
    if (how.jump) {
        path.release = edge + wxPoint(direction.x * 90, direction.y * 90) + along;
    } else {
        path.release = path.motions.back();
        if (how.lastLost)
            path.motions.pop_back();
    }
    return path;
}

wxPoint Clamped(const wxPoint& at, const wxSize& size)
{
    return wxPoint(std::clamp(at.x, 0, size.x - 1), std::clamp(at.y, 0, size.y - 1));
}

class MarkerDrop : public CSceneWindowTest {
protected:
    // Every point marker of both views with its point, as drawn, but the
    // one of `left` out.
    std::vector<std::pair<const PointRecord*, wxPoint>> AllDrawn(const PointRecord* left = nullptr)
    {
        std::vector<std::pair<const PointRecord*, wxPoint>> out;
        for (int camera : {0, 1}) {
            for (const CCalibratingPoint* m : CanvasOf(camera)->GetPointMarkers()) {
                if (m->GetPoint() != left)
                    out.emplace_back(m->GetPoint(), Drawn(m));
            }
        }
        return out;
    }
    wxPoint Scroll(int camera)
    {
        return wxPoint(CanvasOf(camera)->GetScrollX(), CanvasOf(camera)->GetScrollY());
    }
    // The marker at this view position is brought into sight in regional
    // view when it is not well inside the panel.
    void BringIntoSight(int camera, const wxPoint& at)
    {
        const wxSize panel = CanvasOf(camera)->GetPanel()->GetSize();
        const wxRect sight(Scroll(camera) + wxPoint(30, 30), panel - wxSize(60, 60));
        if (!sight.Contains(at))
            PanToShow(camera, at);
    }
    // Pressed on the marker where it is drawn, the motions, the release: the
    // events the canvas gets, in its window positions.
    void Drag(int camera, const wxPoint& from, const Path& path)
    {
        CSnapshotCanvas* canvas = CanvasOf(camera);
        const wxPoint scroll = Scroll(camera);
        SendMouse(canvas, wxEVT_LEFT_DOWN, from - scroll, true);
        for (const wxPoint& p : path.motions)
            SendMouse(canvas, wxEVT_MOTION, p - scroll, true);
        SendMouse(canvas, wxEVT_LEFT_UP, path.release - scroll, false);
        PumpEvents();
    }
    // Drawn, saved and built again: each check of one drop. Returns the
    // file's points.
    std::vector<Points> ExpectDrawnWhereSaved(const std::string& what)
    {
        Command(CFrame_Quillmap::ID_SAVE);
        EXPECT_FALSE(frame->HasUnsavedChanges()) << what;
        const std::vector<Points> saved = FilePoints(lastSaved);
        ExpectMarkersOnFeatures(saved, what + ", as dropped");
        return saved;
    }
    void ExpectRebuiltInPlace(const std::vector<Points>& saved, const std::string& what)
    {
        const auto before = AllDrawn();
        Rebuild("mirror");
        const auto after = AllDrawn();
        ASSERT_EQ(after.size(), before.size()) << what;
        for (size_t k = 0; k < before.size(); ++k) {
            EXPECT_EQ(after[k].first, before[k].first) << what;
            EXPECT_LE(std::abs(after[k].second.x - before[k].second.x), 1) << what << ", marker " << k;
            EXPECT_LE(std::abs(after[k].second.y - before[k].second.y), 1) << what << ", marker " << k;
        }
        ExpectMarkersOnFeatures(saved, what + ", built again");
    }
    // The views flipped, mirrored or turned as the setting says.
    void Orient(const std::string& how)
    {
        for (const char* view : {"Controller", "Auxiliary"}) {
            if (how == "flip" || how == "mirror")
                Toggle(("rcCheckBox_" + std::string(view) + (how == "flip" ? "Flip" : "Mirror")).c_str());
            else if (how == "turn")
                Radio(("rcRadioBtn_" + std::string(view) + "90Degree").c_str());
        }
    }

    // Both cameras, each plain, flipped, mirrored and turned; the ways of
    // leaving rotate so every edge meets every way.
    void DragPastEveryEdgeInEverySetting(bool full)
    {
        int first = full ? 0 : 3;
        for (int camera : {0, 1}) {
            for (const char* orientation : {"plain", "flip", "mirror", "turn"}) {
                SCOPED_TRACE(std::string(camera == 0 ? "controller, " : "auxiliary, ") + orientation);
                DragPastEveryEdge(full, camera, orientation, first++);
                ASSERT_FALSE(HasFatalFailure());
            }
        }
    }
    // One setting of the table: pair 1 dragged past every edge and corner in
    // turn, pair 2 and the partner left alone.
    void DragPastEveryEdge(bool full, int camera, const std::string& orientation, int first)
    {
        const wxSize picture = full ? wxSize(kScene, kScene) : wxSize(1000, 760);
        Open(picture, picture, wxSize(1300, 880));
        ASSERT_FALSE(HasFatalFailure());
        if (full)
            Switch(true);
        Orient(orientation);
        const wxSize view = CanvasOf(camera)->GetSize();
        if (!full) {
            ASSERT_GT(view.x, CanvasOf(camera)->GetPanel()->GetSize().x)
                << "the panel shows the whole picture";
        }
        AddAtPicture(camera, wxPoint(view.x / 4, view.y / 3));
        AddAtPicture(camera, wxPoint(view.x / 2, view.y / 2));
        ASSERT_FALSE(HasFatalFailure());
        SaveAs("drops.clf");
        PointRecord* dragged = ListOf(camera)->Item(0);
        for (int d = 0; d < 8; ++d) {
            const Leaving& how = kLeavings[(first + d) % kLeavingCount];
            const wxPoint direction = kDirections[d];
            const std::string what =
                "past " + std::to_string(direction.x) + "," + std::to_string(direction.y) + ", " + how.name;
            SCOPED_TRACE(what);
            const wxPoint from = Drawn(MarkerOf(camera, dragged));
            BringIntoSight(camera, from);
            ASSERT_FALSE(HasFatalFailure());
            const Path path = PastTheEdge(from, direction, view, how);
            const wxPoint drop = Clamped(path.release, view);
            const auto others = AllDrawn(dragged);
            const size_t pairs = frame->GetCtrl()->GetPointCount();
            Drag(camera, from, path);
            // The press took the drawn marker's point, and the point went
            // where the release was, clamped onto the picture.
            ASSERT_EQ(frame->GetCtrl()->GetPointCount(), pairs);
            EXPECT_EQ(wxPoint(dragged->x, dragged->y), drop);
            EXPECT_EQ(Drawn(MarkerOf(camera, dragged)), drop) << "the marker is drawn elsewhere";
            EXPECT_EQ(AllDrawn(dragged), others) << "a marker that was not dragged moved";
            const std::vector<Points> saved = ExpectDrawnWhereSaved(what);
            ExpectRebuiltInPlace(saved, what);
            ASSERT_FALSE(HasFatalFailure());
        }
        if (full)
            return;
        // Past the panel's edge, still on the picture, the last motion lost.
        SCOPED_TRACE("past the panel's edge");
        const wxPoint from = Drawn(MarkerOf(camera, dragged));
        BringIntoSight(camera, from);
        ASSERT_FALSE(HasFatalFailure());
        const wxSize panel = CanvasOf(camera)->GetPanel()->GetSize();
        const wxPoint scroll = Scroll(camera);
        wxPoint release = scroll.x + panel.x + 30 < view.x - 1   ? wxPoint(scroll.x + panel.x + 30, from.y)
                          : scroll.y + panel.y + 30 < view.y - 1 ? wxPoint(from.x, scroll.y + panel.y + 30)
                                                                 : wxPoint(scroll.x - 30, from.y);
        ASSERT_TRUE(wxRect(view).Contains(release));
        Path path{{wxPoint((from.x + release.x) / 2, (from.y + release.y) / 2)}, release};
        Drag(camera, from, path);
        EXPECT_EQ(wxPoint(dragged->x, dragged->y), release);
        EXPECT_EQ(Drawn(MarkerOf(camera, dragged)), release);
        const std::vector<Points> saved = ExpectDrawnWhereSaved("past the panel's edge");
        ExpectRebuiltInPlace(saved, "past the panel's edge");
    }
};

TEST_F(MarkerDrop, InFullViewAMarkerDroppedPastAnyEdgeIsDrawnWhereItIsSaved)
{
    DragPastEveryEdgeInEverySetting(true);
}

TEST_F(MarkerDrop, InRegionalViewAMarkerDroppedPastAnyEdgeIsDrawnWhereItIsSaved)
{
    DragPastEveryEdgeInEverySetting(false);
}

// A drop onto another marker is refused, and the marker goes back onto its
// point, also when it was last drawn past the edge or somewhere the release
// never was; so it does after a drag released where it was pressed.
TEST_F(MarkerDrop, ARefusedOrNoDropPutsTheMarkerBackOnItsPoint)
{
    for (bool full : {true, false}) {
        for (int camera : {0, 1}) {
            SCOPED_TRACE(std::string(full ? "full view, " : "regional view, ") +
                         (camera == 0 ? "controller" : "auxiliary"));
            const wxSize picture = full ? wxSize(kScene, kScene) : wxSize(1000, 760);
            Open(picture, picture, wxSize(1300, 880));
            ASSERT_FALSE(HasFatalFailure());
            if (full)
                Switch(true);
            AddAtPicture(camera, wxPoint(120, 140));
            AddAtPicture(camera, wxPoint(230, 190));
            ASSERT_FALSE(HasFatalFailure());
            const std::string file = SaveAs("refused.clf");
            const PointRecord* dragged = ListOf(camera)->Item(0);
            const PointRecord* other = ListOf(camera)->Item(1);
            const wxPoint home(dragged->x, dragged->y);
            const auto before = AllDrawn();
            const wxPoint onOther(other->x + 3, other->y - 2);
            const struct {
                const char* name;
                std::vector<wxPoint> motions;
                wxPoint release;
            } cases[] = {
                {"onto the other marker, drawn on the way, the last motion lost", {{170, 100}}, onOther},
                {"onto the other marker, drawn past the top edge first",
                 {{150, 40}, {160, -25}, {180, -45}},
                 onOther},
                // No drop at all: released on the pixel of the press.
                {"back where it was pressed, drawn past the top edge", {{150, 40}, {160, -25}}, home},
            };
            for (const auto& c : cases) {
                SCOPED_TRACE(c.name);
                CMessageBoxStandIn box;
                Drag(camera, home, Path{c.motions, c.release});
                if (c.release == onOther) {
                    ASSERT_EQ(box.Calls().size(), 1u);
                    EXPECT_EQ(box.Calls()[0].message, "The points should not be overlapped.");
                } else {
                    EXPECT_TRUE(box.Calls().empty());
                }
                EXPECT_EQ(wxPoint(dragged->x, dragged->y), home);
                EXPECT_EQ(AllDrawn(), before) << "a marker is not drawn on its point";
                EXPECT_FALSE(frame->HasUnsavedChanges());
            }
            Command(CFrame_Quillmap::ID_SAVE);
            EXPECT_EQ(ReadAll(lastSaved), file);
        }
    }
}

// A suggestion dragged past the edge becomes a pair that is drawn where it
// is saved, on both views.
TEST_F(MarkerDrop, ASuggestionDroppedPastTheEdgeIsDrawnWhereItIsSaved)
{
    for (int camera : {0, 1}) {
        SCOPED_TRACE(camera == 0 ? "controller" : "auxiliary");
        Open(wxSize(kScene, kScene), wxSize(kScene, kScene), wxSize(1300, 880));
        ASSERT_FALSE(HasFatalFailure());
        Switch(true);
        const int v = Side(camera);
        for (const wxPoint& p :
             {wxPoint(v / 3, v / 3), wxPoint(v * 2 / 3, v * 2 / 5), wxPoint(v / 2, v * 3 / 4)})
            AddAt(camera, p.x, p.y);
        SaveAs("suggested.clf");
        const CCalPointList& suggestions = CanvasOf(camera)->GetSuggestionMarkers();
        ASSERT_FALSE(suggestions.empty());
        const wxPoint from = Drawn(suggestions[0]);
        const wxSize view = CanvasOf(camera)->GetSize();
        const Path path = PastTheEdge(from, wxPoint(1, 0), view, kLeavings[3]);
        Drag(camera, from, path);
        ASSERT_EQ(frame->GetCtrl()->GetPointCount(), 4u) << "the suggestion did not become a pair";
        const PointRecord* made = ListOf(camera)->Item(3);
        EXPECT_EQ(wxPoint(made->x, made->y), Clamped(path.release, view));
        for (int c : {0, 1}) {
            const PointRecord* p = ListOf(c)->Item(3);
            const CCalibratingPoint* marker = MarkerOf(c, p);
            ASSERT_NE(marker, nullptr) << "camera " << c;
            EXPECT_EQ(Drawn(marker), wxPoint(p->x, p->y)) << "camera " << c;
        }
        const std::vector<Points> saved = ExpectDrawnWhereSaved("the new pair");
        ExpectRebuiltInPlace(saved, "the new pair");
    }
}

// A new camera picture that changes what Save writes leaves the work unsaved
// until the next save, in either view: one of another size moves the points
// on the camera pictures, one taken at another spot changes the snapshot
// spot. The same size at the same spot changes nothing, nor does a picture
// that never came.
TEST_F(MarkerDrop, ANewPictureThatChangesWhatSaveWritesLeavesTheWorkUnsaved)
{
    const struct {
        const char* name;
        wxSize pictures, arriving;
        bool sameSpotBefore;  // a picture at the same spot came before the save
        bool fails;
        bool changes;
        bool tableStays;  // the point table made before still fits
    } cases[] = {
        {"the auxiliary picture alone, another size", {1440, 1440}, {1920, 1080}, false, false, true, false},
        {"both, the controller's matched to it", {640, 480}, {1280, 960}, false, false, true, false},
        {"the same size at another spot", {1440, 1440}, {1440, 1440}, false, false, true, true},
        {"the same size at the same spot again", {1440, 1440}, {1440, 1440}, true, false, false, true},
        {"another spot, the picture failed", {1440, 1440}, {1440, 1440}, false, true, false, true},
    };
    for (const auto& c : cases) {
        for (bool full : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (full ? ", full view" : ", regional view"));
            Open(c.pictures, c.pictures, wxSize(1300, 880));
            ASSERT_FALSE(HasFatalFailure());
            if (full)
                Switch(true);
            AddAtPicture(0, wxPoint(150, 170));
            AddAtPicture(1, wxPoint(310, 260));
            ASSERT_FALSE(HasFatalFailure());
            // A camera that takes pictures at a spot: the file carries the
            // spot of the picture shown.
            TakesPicturesAtASpot();
            if (c.sameSpotBefore)
                GetSnapshotByPick(SceneAt(c.arriving));
            const std::string before = SaveAs("work.clf");
            ASSERT_NE(before.find("<PointForGetSnapshot>"), std::string::npos);
            ASSERT_FALSE(frame->GetTitle().StartsWith("*"));
            // As an upload leaves it.
            frame->MarkTableGenerated();
            if (c.fails) {
                PickForSnapshot();
                ASSERT_FALSE(HasFatalFailure());
                CMessageBoxStandIn box;
                auto* result = new SnapshotResult{static_cast<int32_t>(0x80070083), nullptr, 0};
                ASSERT_TRUE(PostEventWithData(frame.get(), EVT_SNAPSHOT, result));
                ASSERT_TRUE(PumpUntil([&] { return !box.Calls().empty(); }));
                EXPECT_TRUE(box.Calls()[0].message.StartsWith("Get new snapshot failed"));
                Button("rcButton_GetSnapshot");
            } else {
                GetSnapshotByPick(SceneAt(c.arriving));
            }
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(frame->HasUnsavedChanges(), c.changes);
            EXPECT_EQ(frame->GetTitle().StartsWith("*"), c.changes) << frame->GetTitle().ToStdString();
            EXPECT_EQ(frame->IsTableCurrent(), c.tableStays);
            if (c.changes) {
                CMessageBoxStandIn box(wxID_CANCEL);
                frame->Close();
                PumpEvents();
                ASSERT_TRUE(frame) << "closed without asking";
                ASSERT_EQ(box.Calls().size(), 1u);
                EXPECT_TRUE(box.Calls()[0].message.StartsWith("Save file")) << box.Calls()[0].message;
                Command(CFrame_Quillmap::ID_SAVE);
                EXPECT_FALSE(frame->GetTitle().StartsWith("*"));
                EXPECT_NE(ReadAll(lastSaved), before) << "the save kept the old picture's pixels or spot";
            } else {
                Command(CFrame_Quillmap::ID_SAVE);
                EXPECT_EQ(ReadAll(lastSaved), before);
                // Written anew, it is still the work saved: the spot of the
                // picture shown, not of one that never came.
                EXPECT_EQ(SaveAs("again.clf"), before) << "a save writes another spot";
            }
            // Saved: closing asks nothing.
            CMessageBoxStandIn box(wxID_CANCEL);
            frame->Close();
            EXPECT_TRUE(PumpUntil([&] { return !frame; })) << "the saved work did not close";
            EXPECT_TRUE(box.Calls().empty());
        }
    }
}

// Through the X server, as the user drags: full view, a pair clicked, its
// controller marker pressed, moved up in two steps, then twice past the top
// edge without a pause, and released there; the same on the auxiliary view
// past its right edge. The marker on the screen stands where Save As writes
// the point.
TEST_F(MarkerDrop, ThroughTheXServerAMarkerDroppedPastTheEdgeIsDrawnWhereItIsSaved)
{
    Open(wxSize(kScene, kScene), wxSize(kScene, kScene), wxSize(1300, 880));
    ASSERT_FALSE(HasFatalFailure());
    WaitForThePointer();
    ASSERT_FALSE(HasFatalFailure());
    SwitchByClick(true);
    // Clicked on the auxiliary view: a press on the spot just clicked would
    // be a double click.
    ClickToAdd(1, wxPoint(300, 300));
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        int camera;
        std::vector<wxPoint> path;  // window positions after the press
        wxPoint drop;
    } drags[] = {
        {0, {{305, 200}, {310, 100}, {320, -21}, {360, -41}}, {360, 0}},
        {1, {{400, 305}, {500, 310}, {Side(1) + 20, 320}, {Side(1) + 40, 360}}, {Side(1) - 1, 360}},
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(d.camera == 0 ? "controller, past the top edge" : "auxiliary, past the right edge");
        CSnapshotCanvas* canvas = CanvasOf(d.camera);
        const PointRecord* point = ListOf(d.camera)->Item(0);
        const wxPoint start(point->x, point->y);
        ASSERT_TRUE(PumpUntil([&] { return MarkersOnScreen(d.camera) == std::vector<wxPoint>{start}; }))
            << "the marker is not on the screen before the drag";
        ASSERT_TRUE(MovePointerOnScreen(canvas->ClientToScreen(start)));
        ASSERT_TRUE(ButtonOnScreen(1, true));
        // The press reaches the canvas before the motions go out.
        ASSERT_TRUE(PumpUntil([&] { return CanvasOf(d.camera)->GetCursorTool()->GetBusy(); }));
        const CCalibratingPoint* dragged = MarkerOf(d.camera, point);
        for (size_t k = 0; k < d.path.size(); ++k) {
            ASSERT_TRUE(MovePointerOnScreen(canvas->ClientToScreen(d.path[k])));
            // Each step inside is drawn before the next goes out; the two past
            // the edge follow each other at once, as a quick hand makes them.
            if (k + 2 < d.path.size()) {
                ASSERT_TRUE(PumpUntil([&] { return Drawn(dragged) == d.path[k]; })) << "step " << k;
            }
        }
        ASSERT_TRUE(ButtonOnScreen(1, false));
        ASSERT_TRUE(PumpUntil([&] { return wxPoint(point->x, point->y) != start; })) << "nothing was dropped";
        EXPECT_EQ(wxPoint(point->x, point->y), d.drop);
        std::vector<wxPoint> shown;
        PumpUntil([&] {
            shown = MarkersOnScreen(d.camera);
            return shown == std::vector<wxPoint>{d.drop};
        });
        EXPECT_EQ(shown, std::vector<wxPoint>{d.drop}) << "the screen shows the marker elsewhere";

        SaveAsByShortcut(d.camera == 0 ? "top.clf" : "right.clf");
        const std::vector<Points> saved = FilePoints(lastSaved);
        ASSERT_EQ(saved[d.camera].size(), 1u);
        const wxPoint savedScene = SceneSaved(d.camera, saved[d.camera][0]);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(Near(SceneShown(d.camera, shown[0]), savedScene,
                         ScenePerPixel(ViewPicture(d.camera).GetSize()) +
                             ScenePerPixel(CameraPicture(d.camera).GetSize())))
            << "drawn at " << shown[0].x << "," << shown[0].y << ", saved at " << saved[d.camera][0].first
            << "," << saved[d.camera][0].second;
        ExpectMarkersOnFeatures(saved, "after the drop");
    }
}

}  // namespace
