// Point placement in the controller, headless: overlap, the partner's free
// spot, prediction through Mappel, offsets, the model left alone when an
// edit is refused, and edits aimed at points that have left the model.
#include "QuillmapCtrl.h"

#include <gtest/gtest.h>

#include <wx/image.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// A headless placement host. It offers two 800 x 800 views without flip or mirror, and two camera
// entries with an 800 x 800 snapshot each. The controller entry gets a picture width of 800, a
// centre at (400, 400) and a radius of 400; the auxiliary entry gets a maximum tilt of 90. Tests
// resize the views through the public size fields.
class FakeViews : public CPointPlacementHost {
public:
    FakeViews()
    {
        for (CameraEntry** c : {&controller, &auxiliary}) {
            *c = NewCameraEntry();
            (*c)->discoveryRecord = NewDiscoveryRecord();
            (*c)->snapshot = new wxImage(800, 800);
        }
        controller->pictureWidth = 800;
        controller->centerX = 400;
        controller->centerY = 400;
        controller->radius = 400;
        auxiliary->maxTilt = 90;
    }
    ~FakeViews() override
    {
        FreeCameraEntry(controller);
        FreeCameraEntry(auxiliary);
    }
    wxSize GetControllerViewSize() const override { return controllerView; }
    wxSize GetAuxiliaryViewSize() const override { return auxiliaryView; }
    CameraEntry* GetControllerCamera() const override { return controller; }
    CameraEntry* GetAuxiliaryCamera() const override { return auxiliary; }
    bool IsFullView() const override { return false; }
    ViewState GetViewState(int32_t camera) const override
    {
        // Camera 0 selects the controller view; any other number selects the auxiliary view.
        wxSize size = camera == 0 ? controllerView : auxiliaryView;
        return ViewState{0, 0, size.x, size.y};
    }
    wxSize controllerView{800, 800};
    wxSize auxiliaryView{800, 800};
    CameraEntry* controller;
    CameraEntry* auxiliary;
};

class CtrlPoints : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a fresh controller. The host outlives it, since views is declared before
        // ctrl and so is destroyed after it.
        ctrl = std::make_unique<CQuillmapCtrl>(nullptr);
        ctrl->SetPlacementHost(&views);
        ctrl->SetMarkerHalfSize(8, 8);  // a 15 x 15 marker
    }
    // Returns positions only, in list order: 0 for the controller's points, any other number for
    // the auxiliary's.
    std::vector<std::pair<int, int>> Points(int camera) const
    {
        std::vector<std::pair<int, int>> v;
        for (PointRecord* p : camera == 0 ? *ctrl->GetControllerPoints() : *ctrl->GetAuxiliaryPoints())
            v.emplace_back(p->x, p->y);
        return v;
    }
    FakeViews views;
    std::unique_ptr<CQuillmapCtrl> ctrl;
};

TEST_F(CtrlPoints, OverlapRefusesAndLeavesModelAndRedoAlone)
{
    // Two adds followed by an undo leave one pair at (100, 100) on both views and one redo step.
    ASSERT_EQ(ctrl->AddControllerPoint(100, 100, 0), 0);
    ASSERT_EQ(ctrl->AddControllerPoint(300, 100, 0), 0);
    ctrl->Undo();
    ASSERT_EQ(ctrl->GetRedoCount(), 1u);
    struct Row {
        int x, y, result;
    } rows[] = {{116, 100, 1}, {84, 100, 1}, {100, 116, 1}, {100, 84, 1}};
    for (const Row& r : rows) {
        EXPECT_EQ(ctrl->AddControllerPoint(r.x, r.y, 0), r.result) << r.x << "," << r.y;
        EXPECT_EQ(ctrl->AddAuxiliaryPoint(r.x, r.y, 0), r.result) << r.x << "," << r.y;
    }
    EXPECT_EQ(ctrl->GetPointCount(), 1u);
    // A refused add neither adds a pair nor drops the redo step.
    EXPECT_EQ(ctrl->GetRedoCount(), 1u);
}

TEST_F(CtrlPoints, PartnerMovesToTheFirstFreeSpotOrFails)
{
    ASSERT_EQ(ctrl->AddAuxiliaryPoint(100, 100, 0), 0);  // both views get (100,100)
    // The auxiliary point stays at (100, 100), so the next partner has to avoid it there.
    ctrl->MovePoint(ctrl->GetControllerPoints()->Item(0), 400, 400);
    // Free on the controller view; the partner would touch (100,100) on the
    // auxiliary view and goes to the leftmost free column, topmost spot.
    ASSERT_EQ(ctrl->AddControllerPoint(110, 100, 0), 0);
    // The result is x = 100 + 17, the first column clear of (100, 100), and y = 100 - 16.
    EXPECT_EQ(Points(1).back(), std::make_pair(117, 84));
    // Searched only up to width - 1 and height - 1: nothing is free there.
    ctrl->MovePoint(ctrl->GetControllerPoints()->Item(1), 600, 600);
    // An auxiliary view 117 wide ends at column 116, which leaves no column clear of (100, 100)
    // near the click.
    views.auxiliaryView = wxSize(117, 110);
    size_t redo = ctrl->GetRedoCount();
    // The add fails with 2. It keeps the two pairs and the redo count.
    EXPECT_EQ(ctrl->AddControllerPoint(100, 105, 0), 2);
    EXPECT_EQ(ctrl->GetPointCount(), 2u);
    EXPECT_EQ(ctrl->GetRedoCount(), redo);
}

// Views of other sizes (panels of other sides, pictures of other shapes):
// a partner never lands past the other view's last pixel, whether it copies
// the click, is predicted or the prediction fails.
TEST_F(CtrlPoints, APartnerStaysOnTheOtherView)
{
    views.auxiliaryView = wxSize(272, 272);
    ASSERT_EQ(ctrl->AddControllerPoint(394, 197, 0), 0);
    // The click copied onto a 272-wide view would lie at x = 394. It lands on 271, the last
    // column, and keeps y = 197.
    EXPECT_EQ(Points(1).back(), std::make_pair(271, 197));
    ASSERT_EQ(ctrl->AddControllerPoint(150, 390, 0), 0);
    EXPECT_EQ(Points(1).back(), std::make_pair(150, 271));
    views.controllerView = wxSize(180, 180);
    ASSERT_EQ(ctrl->AddAuxiliaryPoint(260, 20, 0), 0);
    // The same holds the other way: x = 260 on a 180-wide controller view becomes 179.
    EXPECT_EQ(Points(0).back(), std::make_pair(179, 20));
    ASSERT_EQ(ctrl->AddAuxiliaryPoint(90, 200, 0), 0);
    EXPECT_EQ(Points(0).back(), std::make_pair(90, 179));
    // From four pairs the partner is predicted, or keeps the click when
    // the prediction fails: on the view either way.
    for (const wxPoint& click : {wxPoint(250, 240), wxPoint(20, 260), wxPoint(266, 100)}) {
        ASSERT_EQ(ctrl->AddAuxiliaryPoint(click.x, click.y, 0), 0);
        auto partner = Points(0).back();
        EXPECT_TRUE(wxRect(views.controllerView).Contains(partner.first, partner.second))
            << partner.first << "," << partner.second;
    }
}

TEST_F(CtrlPoints, OffsetsGoToClicksOnly)
{
    // An offset applies to a single camera's clicks. (10, 10) + (30, 40) gives (40, 50), and the
    // copied partner takes that same spot.
    ctrl->SetViewOffset(30, 40, 0);
    ASSERT_EQ(ctrl->AddControllerPoint(10, 10, 0), 0);
    EXPECT_EQ(Points(0).back(), std::make_pair(40, 50));
    EXPECT_EQ(Points(1).back(), std::make_pair(40, 50));
    // The auxiliary offset leaves the controller's offset untouched; the auxiliary click then
    // becomes (300 + 5, 300 + 6).
    ctrl->SetViewOffset(5, 6, 1);
    EXPECT_EQ(ctrl->GetViewOffset(0), wxPoint(30, 40));
    ASSERT_EQ(ctrl->AddAuxiliaryPoint(300, 300, 0), 0);
    EXPECT_EQ(Points(1).back(), std::make_pair(305, 306));
    PointRecord* moved = ctrl->GetControllerPoints()->Item(0);
    // MovePoint takes its position as given, with no offset added.
    ctrl->MovePoint(moved, 200, 200);
    EXPECT_EQ(Points(0).front(), std::make_pair(200, 200));
}

TEST_F(CtrlPoints, FromFourPairsThePartnerIsPredicted)
{
    // The controller points form the square with corners 300 and 500. Their auxiliary partners
    // form the wider square with corners 250 and 550, so a prediction from these pairs differs
    // from a plain copy.
    const int at[4][4] = {
        {300, 300, 250, 250}, {500, 300, 550, 250}, {500, 500, 550, 550}, {300, 500, 250, 550}};
    for (const auto& p : at) {
        ASSERT_EQ(ctrl->AddControllerPoint(p[0], p[1], 0), 0);
        // Each add first gives the partner the click's spot; the partner, the last auxiliary
        // point, is then moved to its own spot.
        ctrl->MovePoint(ctrl->GetAuxiliaryPoints()->Item(ctrl->GetPointCount() - 1), p[2], p[3]);
    }
    ASSERT_EQ(ctrl->AddControllerPoint(350, 320, 0), 0);
    auto partner = Points(1).back();
    EXPECT_NE(partner, std::make_pair(350, 320)) << "predicted, not copied";
    int32_t x = 0, y = 0;
    // The prediction must succeed with 0 and keep x within 0..799 and y at most 799.
    EXPECT_EQ(ctrl->PredictPoint(400, 400, &x, &y, 1, 0), 0);
    EXPECT_GE(x, 0);
    EXPECT_LE(x, 799);
    EXPECT_LE(y, 799);
}

TEST_F(CtrlPoints, FailedPredictionLeavesThePartnerAtTheClick)
{
    for (int k = 0; k < 4; ++k)
        ASSERT_EQ(ctrl->AddControllerPoint(100 + 40 * k, 100, 0), 0);  // on one line: no triangle
    // The four points lie on one row, y = 100.
    views.controller->pictureWidth = 0;  // no camera records: the library refuses
    int32_t x = 0, y = 0;
    // The outputs start at 0, so finding (600, 600) afterwards shows that a failed prediction
    // writes the click into them.
    EXPECT_NE(ctrl->PredictPoint(600, 600, &x, &y, 1, 0), 0);
    EXPECT_EQ(x, 600);
    EXPECT_EQ(y, 600);
}

// Lists that do not pair up (made here by hand: no edit makes them), the
// shorter list either camera's: the prediction copies no pairs from them and
// leaves the partner at the click.
TEST_F(CtrlPoints, ThePredictionTakesNoListsThatDoNotPairUp)
{
    const int at[5][4] = {{300, 300, 250, 250},
                          {500, 300, 550, 250},
                          {500, 500, 550, 550},
                          {300, 500, 250, 550},
                          {400, 250, 400, 200}};
    for (const auto& p : at) {
        ASSERT_EQ(ctrl->AddControllerPoint(p[0], p[1], 0), 0);
        ctrl->MovePoint(ctrl->GetAuxiliaryPoints()->Item(ctrl->GetPointCount() - 1), p[2], p[3]);
    }
    int32_t x = 0, y = 0;
    // Five consistent pairs predict, which shows that the failures below come from the shortened
    // list alone.
    ASSERT_EQ(ctrl->PredictPoint(400, 400, &x, &y, 1, 0), 0) << "five pairs predict";
    for (int shorter : {1, 0}) {
        SCOPED_TRACE(shorter == 0 ? "the controller list shorter" : "the auxiliary list shorter");
        CPointList* list = shorter == 0 ? ctrl->GetControllerPoints() : ctrl->GetAuxiliaryPoints();
        PointRecord* taken = list->Item(4);
        // The fifth point is taken out of the list directly, bypassing the controller's edits, so
        // the model no longer pairs up.
        ASSERT_TRUE(list->DeleteObject(taken));
        ASSERT_FALSE(ctrl->GetModel()->PairsUp());
        for (int direction : {1, 0}) {
            x = y = 0;
            EXPECT_NE(ctrl->PredictPoint(420, 380, &x, &y, direction, 0), 0);
            // In both directions the prediction fails and hands back the click.
            EXPECT_EQ(wxPoint(x, y), wxPoint(420, 380));
        }
        // Appending puts the point back at the end, which was its index 4, so the lists pair up as
        // before.
        list->Append(taken);
        ASSERT_TRUE(ctrl->GetModel()->PairsUp());
    }
}

TEST_F(CtrlPoints, DeletingOnePointTakesItsPartnerAndOneUndoRestoresBoth)
{
    ASSERT_EQ(ctrl->AddControllerPoint(100, 100, 0), 0);
    ASSERT_EQ(ctrl->AddControllerPoint(300, 100, 0), 0);
    CPointList selection;
    // Only the controller's first point is selected; its auxiliary partner must go with it.
    selection.Append(ctrl->GetControllerPoints()->Item(0));
    ctrl->DeleteControllerPoints(&selection);
    // Each partner was copied from its click, so both lists keep only (300, 100).
    EXPECT_EQ(Points(0), (std::vector<std::pair<int, int>>{{300, 100}}));
    EXPECT_EQ(Points(1), (std::vector<std::pair<int, int>>{{300, 100}}));
    ctrl->Undo();
    EXPECT_EQ(ctrl->GetPointCount(), 2u);
    CPointList auxiliarySelection;
    // Auxiliary item 1 is the (300, 100) partner, so this time the controller's (300, 100) goes
    // with it.
    auxiliarySelection.Append(ctrl->GetAuxiliaryPoints()->Item(1));
    ctrl->DeleteAuxiliaryPoints(&auxiliarySelection);
    EXPECT_EQ(Points(0), (std::vector<std::pair<int, int>>{{100, 100}}));
}

// --- Edits aimed at points that have left the model -------------------------

// Counts what the model sends: an edit that changed nothing sends nothing.
class CountingListener : public CListener {
public:
    int32_t OnNotify(CDispatcher*, Notification*) override
    {
        // Every notification counts, whatever its kind; the return value is always 0.
        ++count;
        return 0;
    }
    int count = 0;
};

using Spots = std::vector<std::pair<int, int>>;

// Both cameras' current points in order, by pointer and position: one state
// of the edit history.
struct Pairs {
    // Points are compared by pointer as well as position, so a different record at the same spot
    // counts as a change.
    std::array<std::vector<const PointRecord*>, 2> points;
    std::array<Spots, 2> at;
    // Both arrays compare whole, one vector per camera, in list order.
    bool operator==(const Pairs& o) const { return points == o.points && at == o.at; }
};

// All that a step may change.
struct ModelState {
    Pairs current;
    std::array<std::vector<const PointRecord*>, 2> removed;
    std::array<Spots, 2> removedAt;
    std::array<std::vector<const PointRecord*>, 2> suggested;  // compared, never read
    // These hold the undo and redo step counts; the random test matches them against its own
    // history position.
    size_t undo = 0;
    size_t redo = 0;
    bool operator==(const ModelState& o) const
    {
        return current == o.current && removed == o.removed && removedAt == o.removedAt &&
               suggested == o.suggested && undo == o.undo && redo == o.redo;
    }
};

// Only positions are printed, never pointers.
void PrintSpots(const std::array<Spots, 2>& at, std::ostream* os)
{
    for (int c = 0; c < 2; ++c) {
        *os << (c == 0 ? "controller" : "; auxiliary");
        for (const auto& p : at[c])
            *os << " (" << p.first << "," << p.second << ")";
    }
}

// Googletest picks up these PrintTo overloads from the same namespace to print Pairs and
// ModelState in failure messages.
void PrintTo(const Pairs& pairs, std::ostream* os)
{
    PrintSpots(pairs.at, os);
}

void PrintTo(const ModelState& s, std::ostream* os)
{
    // Removed points print by position; suggestions print only as counts per camera.
    PrintTo(s.current, os);
    *os << "; removed: ";
    PrintSpots(s.removedAt, os);
    *os << "; suggested " << s.suggested[0].size() << "+" << s.suggested[1].size() << ", undo " << s.undo
        << ", redo " << s.redo;
}

// Two markers of half size 8 touch when they are 16 pixels or less apart on
// both axes.
bool Touch(std::pair<int, int> a, std::pair<int, int> b)
{
    // For example, (100, 100) touches (116, 84) but not (117, 100).
    return std::abs(a.first - b.first) <= 16 && std::abs(a.second - b.second) <= 16;
}

class CtrlStaleTargets : public CtrlPoints {
protected:
    void SetUp() override
    {
        CtrlPoints::SetUp();
        // The listener goes on after the base setup has built the controller, and comes off in
        // TearDown while the model still exists.
        ctrl->GetModel()->AddListener(&sent);
    }
    void TearDown() override { ctrl->GetModel()->RemoveListener(&sent); }
    // A new controller, as each test gets it.
    void Restart()
    {
        // The listener leaves the old model before CtrlPoints::SetUp replaces the controller, and
        // joins the new model afterwards.
        ctrl->GetModel()->RemoveListener(&sent);
        CtrlPoints::SetUp();
        ctrl->GetModel()->AddListener(&sent);
    }
    CPointList* Current(int camera) const
    {
        return camera == 0 ? ctrl->GetControllerPoints() : ctrl->GetAuxiliaryPoints();
    }
    CPointList* Removed(int camera) const
    {
        CQuillmapModel* model = ctrl->GetModel();
        return camera == 0 ? model->GetRemovedControllerPoints() : model->GetRemovedAuxiliaryPoints();
    }
    CPointList* Suggested(int camera) const
    {
        CQuillmapModel* model = ctrl->GetModel();
        return camera == 0 ? model->GetSuggestedControllerPoints() : model->GetSuggestedAuxiliaryPoints();
    }
    // Both cameras' current lists, by pointer and by position.
    Pairs CurrentPairs() const
    {
        Pairs pairs;
        for (int c = 0; c < 2; ++c) {
            pairs.points[c].assign(Current(c)->begin(), Current(c)->end());
            pairs.at[c] = Points(c);
        }
        return pairs;
    }
    ModelState Capture() const
    {
        // A full snapshot of current, removed and suggested lists and both step counts. The random
        // test takes one before and one after each step.
        ModelState s;
        s.current = CurrentPairs();
        for (int c = 0; c < 2; ++c) {
            for (const PointRecord* p : *Removed(c)) {
                s.removed[c].push_back(p);
                s.removedAt[c].emplace_back(p->x, p->y);
            }
            s.suggested[c].assign(Suggested(c)->begin(), Suggested(c)->end());
        }
        s.undo = ctrl->GetUndoCount();
        s.redo = ctrl->GetRedoCount();
        return s;
    }
    // Pair k at at[k] on both cameras.
    void Suggest(const Spots& at)
    {
        // Pair k gets number k + 1 and the same spot on both cameras. Only the two list objects
        // are deleted here; the point records go to the model.
        auto* controller = new CPointList;
        auto* auxiliary = new CPointList;
        for (size_t k = 0; k < at.size(); ++k) {
            int32_t number = static_cast<int32_t>(k + 1);
            controller->Append(new PointRecord{at[k].first, at[k].second, number, 0});
            auxiliary->Append(new PointRecord{at[k].first, at[k].second, number, 1});
        }
        ctrl->GetModel()->SetSuggestedPoints(controller, auxiliary);
        delete controller;
        delete auxiliary;
    }
    int32_t Add(int camera, std::pair<int, int> at)
    {
        return camera == 0 ? ctrl->AddControllerPoint(at.first, at.second, 0)
                           : ctrl->AddAuxiliaryPoint(at.first, at.second, 0);
    }
    int32_t Convert(int camera, PointRecord* suggestion, std::pair<int, int> at)
    {
        return camera == 0 ? ctrl->ConvertControllerSuggestion(suggestion, at.first, at.second, 0)
                           : ctrl->ConvertAuxiliarySuggestion(suggestion, at.first, at.second, 0);
    }
    // A one-point selection from the camera's view; it must end empty.
    bool DeleteOne(int camera, PointRecord* point)
    {
        CPointList selection;
        selection.Append(point);
        // Returns whatever the delete call reports. The one-item selection must come back empty
        // whether or not anything was deleted.
        bool deleted =
            camera == 0 ? ctrl->DeleteControllerPoints(&selection) : ctrl->DeleteAuxiliaryPoints(&selection);
        EXPECT_TRUE(selection.IsEmpty());
        return deleted;
    }

    // The model's own rules, seen from outside: the lists pair up and every
    // point of a camera is in exactly one of its current or removed lists.
    // `known` collects every point seen so far; only an add brings new ones.
    void ExpectConsistent(std::set<const PointRecord*> (&known)[2]) const
    {
        // The number check ties list order to numbering: the k-th current point of each camera
        // must carry number k + 1.
        EXPECT_TRUE(ctrl->GetModel()->PairsUp());
        ASSERT_EQ(Current(0)->GetCount(), Current(1)->GetCount());
        for (int c = 0; c < 2; ++c) {
            std::set<const PointRecord*> held;
            for (size_t k = 0; k < Current(c)->GetCount(); ++k) {
                const PointRecord* p = Current(c)->Item(k);
                EXPECT_EQ(p->number, static_cast<int32_t>(k + 1)) << "camera " << c << " entry " << k;
                EXPECT_EQ(p->camera, c);
                EXPECT_TRUE(held.insert(p).second) << "twice in camera " << c;
                known[c].insert(p);
            }
            for (const PointRecord* p : *Removed(c)) {
                EXPECT_EQ(p->camera, c);
                // A removed point must have been current at some earlier check, because known
                // grows only from current lists.
                EXPECT_TRUE(known[c].count(p)) << "a removed point that was never current";
                EXPECT_TRUE(held.insert(p).second) << "twice in camera " << c;
            }
            // Every point ever seen must still be in either the current or the removed list, which
            // catches a point dropped from both.
            EXPECT_EQ(held, known[c]) << "a point of camera " << c << " was lost";
        }
    }
    // A done add or conversion: the point at the click closes its view's
    // list, its partner closes the other's, on that view and clear of its
    // markers, and no earlier point moved or went.
    void ExpectNewPair(const ModelState& before, int camera, std::pair<int, int> click,
                       const std::set<const PointRecord*> (&known)[2]) const
    {
        // This must run before ExpectConsistent adds the new points to known. Otherwise the
        // not-a-new-point check could not tell them apart.
        ModelState now = Capture();
        for (int c = 0; c < 2; ++c) {
            const size_t n = before.current.points[c].size();
            ASSERT_EQ(now.current.points[c].size(), n + 1);
            // The earlier points keep both their records and their spots; only the last entry is
            // new.
            EXPECT_TRUE(std::equal(before.current.points[c].begin(), before.current.points[c].end(),
                                   now.current.points[c].begin()));
            EXPECT_TRUE(std::equal(before.current.at[c].begin(), before.current.at[c].end(),
                                   now.current.at[c].begin()));
            EXPECT_EQ(known[c].count(now.current.points[c].back()), 0u) << "not a new point";
        }
        EXPECT_EQ(now.current.at[camera].back(), click);
        const int other = 1 - camera;
        const std::pair<int, int> partner = now.current.at[other].back();
        wxSize view = other == 0 ? views.controllerView : views.auxiliaryView;
        EXPECT_TRUE(wxRect(view).Contains(partner.first, partner.second));
        for (const auto& at : before.current.at[other])
            EXPECT_FALSE(Touch(partner, at)) << "the partner covers (" << at.first << "," << at.second << ")";
        EXPECT_EQ(now.removed, before.removed);
        EXPECT_EQ(now.removedAt, before.removedAt);
    }
    // Pair k, both points, went to the removed lists and nothing else did.
    void ExpectPairWithdrawn(const ModelState& before, size_t k) const
    {
        ModelState now = Capture();
        for (int c = 0; c < 2; ++c) {
            std::vector<const PointRecord*> removed = before.removed[c];
            // The withdrawn pair must join the end of each removed list, with the earlier removed
            // points kept in order.
            removed.push_back(before.current.points[c][k]);
            EXPECT_EQ(now.removed[c], removed);
        }
    }

    // Left by BuildScene(kNumberTakenOver).
    PointRecord* withdrawn[2] = {nullptr, nullptr};
    // The first suggestion records from the scene; the second Suggest frees them.
    PointRecord* replaced[2] = {nullptr, nullptr};  // freed: only passed on
    CountingListener sent;

    enum Scene {
        kFresh,
        kOnePair,
        kEmptyWithARedoStep,
        // The add of pair 2 undone, a new pair 2 added, a redo step left
        // and suggestions made twice.
        kNumberTakenOver,
    };
    void BuildScene(Scene scene)
    {
        if (scene == kFresh)
            return;
        // Pair 1 is at (100, 100) on both views.
        ASSERT_EQ(Add(0, {100, 100}), ADD_POINT_DONE);
        if (scene == kEmptyWithARedoStep) {
            ASSERT_TRUE(ctrl->Undo());
            return;
        }
        if (scene == kOnePair)
            return;
        // This makes pair 2; its records become withdrawn once the undo moves them to the removed
        // lists.
        ASSERT_EQ(Add(1, {300, 100}), ADD_POINT_DONE);
        withdrawn[0] = Current(0)->Item(1);
        withdrawn[1] = Current(1)->Item(1);
        ASSERT_TRUE(ctrl->Undo());
        // A new add after the undo takes number 2 and drops the redo step of the undone add.
        ASSERT_EQ(Add(0, {500, 100}), ADD_POINT_DONE);
        ASSERT_EQ(Add(1, {700, 100}), ADD_POINT_DONE);
        // The add of pair 3 is undone, leaving the single redo step that the rows must keep.
        ASSERT_TRUE(ctrl->Undo());
        // The second Suggest replaces these records, so the addresses kept in replaced are only
        // ever passed on, never read.
        Suggest({{200, 400}, {400, 400}});
        replaced[0] = Suggested(0)->Item(0);
        replaced[1] = Suggested(1)->Item(1);
        Suggest({{200, 600}, {400, 600}});
        // The scene is what the rows are about.
        ASSERT_TRUE(Removed(0)->Contains(withdrawn[0]));
        ASSERT_TRUE(Removed(1)->Contains(withdrawn[1]));
        ASSERT_EQ(withdrawn[0]->number, 2);
        ASSERT_EQ(withdrawn[1]->number, 2);
        ASSERT_EQ(Current(0)->GetCount(), 2u);
        ASSERT_EQ(ctrl->GetRedoCount(), 1u);
    }
};

TEST_F(CtrlStaleTargets, AStaleOrIdleEditChangesNothingAndKeepsTheRedoStep)
{
    struct Row {
        const char* name;
        Scene scene;
        // The lambdas read withdrawn and replaced when they are called, after BuildScene has set
        // them.
        std::function<int32_t()> act;
        int32_t result;
    };
    const Row rows[] = {
        // The number now names the new pair 2: a partner found by it is
        // another pair's.
        {"controller delete of a withdrawn point whose number another pair took", kNumberTakenOver,
         [this] { return DeleteOne(0, withdrawn[0]); }, false},
        {"auxiliary delete of a withdrawn point whose number another pair took", kNumberTakenOver,
         [this] { return DeleteOne(1, withdrawn[1]); }, false},
        {"controller move of a withdrawn point", kNumberTakenOver,
         [this] { return ctrl->MovePoint(withdrawn[0], 600, 300); }, false},
        {"auxiliary move of a withdrawn point", kNumberTakenOver,
         [this] { return ctrl->MovePoint(withdrawn[1], 600, 300); }, false},
        {"move of a point onto its own spot", kNumberTakenOver,
         [this] {
             PointRecord* p = Current(1)->Item(1);
             return ctrl->MovePoint(p, p->x, p->y);
         },
         false},
        {"controller conversion of a replaced suggestion", kNumberTakenOver,
         [this] {
             return Convert(0, replaced[0], {600, 300});
         },
         ADD_POINT_GONE},
        {"auxiliary conversion of a replaced suggestion", kNumberTakenOver,
         [this] {
             return Convert(1, replaced[1], {600, 300});
         },
         ADD_POINT_GONE},
        {"delete all with no points", kEmptyWithARedoStep, [this] { return ctrl->DeleteAllPoints(); }, false},
        {"undo with only a redo step", kEmptyWithARedoStep, [this] { return ctrl->Undo(); }, false},
        {"redo with only an undo step", kOnePair, [this] { return ctrl->Redo(); }, false},
        {"undo of a fresh model", kFresh, [this] { return ctrl->Undo(); }, false},
        {"redo of a fresh model", kFresh, [this] { return ctrl->Redo(); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        BuildScene(row.scene);
        // A failed ASSERT inside BuildScene returns only from BuildScene, so the test has to stop
        // here itself.
        if (HasFatalFailure())
            return;
        const ModelState before = Capture();
        const int sentBefore = sent.count;
        // Each act must report nothing done. The snapshot, the notification count and the pairing
        // must then be exactly as before.
        EXPECT_EQ(row.act(), row.result);
        EXPECT_EQ(Capture(), before);
        EXPECT_EQ(sent.count, sentBefore) << "a notification for nothing";
        EXPECT_TRUE(ctrl->GetModel()->PairsUp());
    }
}

// Long random runs of every edit, undo and redo, mixed with edits aimed at
// points that have left the model and at suggestions made anew since. The
// model is checked after each step against the history of the states the
// edits made: undo and redo walk it, a new edit drops what lies ahead.
TEST_F(CtrlStaleTargets, RandomEditsWithStaleTargetsWalkTheHistory)
{
    // Thirty fixed seeds make every run repeatable; each seed starts a fresh controller.
    for (unsigned seed = 1; seed <= 30; ++seed) {
        Restart();
        std::mt19937 random(seed);
        auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
        auto spot = [&pick] {
            return std::make_pair(static_cast<int>(pick(800)), static_cast<int>(pick(800)));
        };
        auto spots = [&spot](size_t n) {
            Spots at;
            for (size_t k = 0; k < n; ++k)
                at.push_back(spot());
            return at;
        };
        // history[0] is the empty model, and position is the index of the state that is current
        // now. The undo count must equal position, and the redo count the states after it.
        std::vector<Pairs> history = {Pairs{}};
        size_t position = 0;
        std::set<const PointRecord*> known[2];
        // Suggestions made anew since: freed, so only passed on.
        std::vector<PointRecord*> gone[2];
        Suggest(spots(2));

        for (int step = 0; step < 200; ++step) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
            const ModelState before = Capture();
            const int sentBefore = sent.count;
            const size_t n = before.current.points[0].size();
            const int camera = static_cast<int>(pick(2));
            // There are 16 ops: 0-3 add, 4-5 move, 6 delete one, 7 delete all, 8 suggest anew, 9
            // convert, 10 undo, 11 redo, 12 either of those, 13-15 stale move, delete and convert.
            size_t op = pick(16);
            // Move and delete-one need a point. With none, they turn into an add, which also keeps
            // pick(n) from taking a remainder by zero.
            if (n == 0 && op >= 4 && op <= 6)
                op = 0;
            // What came of the step: nothing changed, an edit made the next
            // state, a walk through the history, or the suggestions changed.
            enum { kNothing, kEdit, kWalk, kSuggested } outcome = kNothing;

            if (op <= 3) {
                std::pair<int, int> at = spot();
                // One add in three lands within 20 pixels of a marker on the clicked view, clamped
                // to 0..799, so refusals do occur.
                if (n > 0 && pick(3) == 0) {
                    // Near a marker of the view, to meet the refusal.
                    std::pair<int, int> near = before.current.at[camera][pick(n)];
                    at.first = std::clamp(near.first + static_cast<int>(pick(41)) - 20, 0, 799);
                    at.second = std::clamp(near.second + static_cast<int>(pick(41)) - 20, 0, 799);
                }
                // An add counts as covered if it touches any marker on the clicked view; a covered
                // add must be refused as an overlap.
                bool covered = std::any_of(before.current.at[camera].begin(), before.current.at[camera].end(),
                                           [at](std::pair<int, int> q) { return Touch(at, q); });
                int32_t result = Add(camera, at);
                if (covered) {
                    EXPECT_EQ(result, ADD_POINT_OVERLAPS);
                } else {
                    EXPECT_TRUE(result == ADD_POINT_DONE || result == ADD_POINT_NO_PARTNER) << result;
                }
                if (result == ADD_POINT_DONE) {
                    ExpectNewPair(before, camera, at, known);
                    outcome = kEdit;
                }
            } else if (op <= 5) {
                size_t k = pick(n);
                // One move in six targets the point's own spot. Such a move, like a random spot
                // that happens to match, must be refused.
                std::pair<int, int> to = pick(6) == 0 ? before.current.at[camera][k] : spot();
                bool same = to == before.current.at[camera][k];
                bool moved = ctrl->MovePoint(Current(camera)->Item(k), to.first, to.second);
                EXPECT_EQ(moved, !same);
                if (moved) {
                    Pairs expected = before.current;
                    expected.at[camera][k] = to;
                    EXPECT_EQ(CurrentPairs(), expected);
                    outcome = kEdit;
                }
            } else if (op == 6) {
                size_t k = pick(n);
                EXPECT_TRUE(DeleteOne(camera, Current(camera)->Item(k)));
                Pairs expected = before.current;
                for (int c = 0; c < 2; ++c) {
                    // Deleting one point removes the pair at index k from both cameras.
                    expected.points[c].erase(expected.points[c].begin() + static_cast<std::ptrdiff_t>(k));
                    expected.at[c].erase(expected.at[c].begin() + static_cast<std::ptrdiff_t>(k));
                }
                EXPECT_EQ(CurrentPairs(), expected);
                ExpectPairWithdrawn(before, k);
                outcome = kEdit;
            } else if (op == 7) {
                bool deleted = ctrl->DeleteAllPoints();
                EXPECT_EQ(deleted, n > 0);
                if (deleted) {
                    EXPECT_EQ(CurrentPairs(), Pairs{});
                    ModelState now = Capture();
                    for (int c = 0; c < 2; ++c) {
                        std::vector<const PointRecord*> removed = before.removed[c];
                        removed.insert(removed.end(), before.current.points[c].begin(),
                                       before.current.points[c].end());
                        EXPECT_EQ(now.removed[c], removed);
                    }
                    outcome = kEdit;
                }
            } else if (op == 8) {
                for (int c = 0; c < 2; ++c) {
                    // Every current suggestion becomes a stale target once new suggestions replace
                    // it.
                    gone[c].insert(gone[c].end(), Suggested(c)->begin(), Suggested(c)->end());
                }
                Suggest(spots(1 + pick(3)));
                // A freed address may come back for a new suggestion: then
                // it is no stale target.
                auto live = [this](PointRecord* p) {
                    return Suggested(0)->Contains(p) || Suggested(1)->Contains(p);
                };
                for (int c = 0; c < 2; ++c)
                    gone[c].erase(std::remove_if(gone[c].begin(), gone[c].end(), live), gone[c].end());
                ModelState now = Capture();
                // New suggestions leave the current and removed lists and both step counts alone,
                // and they add no history entry.
                EXPECT_EQ(now.current, before.current);
                EXPECT_EQ(now.removed, before.removed);
                EXPECT_EQ(now.undo, before.undo);
                EXPECT_EQ(now.redo, before.redo);
                outcome = kSuggested;
            } else if (op == 9) {
                CPointList* suggested = Suggested(camera);
                PointRecord* target = suggested->Item(pick(suggested->GetCount()));
                std::pair<int, int> at = spot();
                int32_t result = Convert(camera, target, at);
                // A live suggestion must convert into a new pair or fail for want of a partner,
                // never report that it is gone.
                EXPECT_TRUE(result == ADD_POINT_DONE || result == ADD_POINT_NO_PARTNER) << result;
                if (result == ADD_POINT_DONE) {
                    ExpectNewPair(before, camera, at, known);
                    outcome = kEdit;
                }
            } else if (op == 10 || (op == 12 && pick(2) == 0)) {
                bool undone = ctrl->Undo();
                EXPECT_EQ(undone, position > 0);
                // Position moves only when the model and the history agree, and the checks below
                // report any disagreement.
                if (undone && position > 0) {
                    --position;
                    outcome = kWalk;
                }
            } else if (op <= 12) {
                bool redone = ctrl->Redo();
                EXPECT_EQ(redone, position + 1 < history.size());
                if (redone && position + 1 < history.size()) {
                    ++position;
                    outcome = kWalk;
                }
            } else if (op == 13 && !Removed(camera)->IsEmpty()) {
                PointRecord* p = Removed(camera)->Item(pick(Removed(camera)->GetCount()));
                std::pair<int, int> to = spot();
                EXPECT_FALSE(ctrl->MovePoint(p, to.first, to.second));
            } else if (op == 14 && !Removed(camera)->IsEmpty()) {
                PointRecord* p = Removed(camera)->Item(pick(Removed(camera)->GetCount()));
                EXPECT_FALSE(DeleteOne(camera, p));
            } else if (op == 15 && !gone[camera].empty()) {
                EXPECT_EQ(Convert(camera, gone[camera][pick(gone[camera].size())], spot()), ADD_POINT_GONE);
            }

            ModelState after = Capture();
            if (outcome == kEdit) {
                // An edit drops every state ahead of position and appends the new one, just as the
                // model drops its redo steps.
                history.resize(position + 1);
                history.push_back(after.current);
                ++position;
            }
            if (outcome == kNothing) {
                // A step that changed nothing must leave the whole snapshot, suggestions included,
                // unchanged and send no notification.
                EXPECT_EQ(after, before) << "op " << op;
                EXPECT_EQ(sent.count, sentBefore) << "op " << op << ": a notification for nothing";
            } else {
                EXPECT_GT(sent.count, sentBefore) << "op " << op;
            }
            EXPECT_EQ(after.current, history[position]);
            EXPECT_EQ(after.undo, position);
            EXPECT_EQ(after.redo, history.size() - 1 - position);
            ExpectConsistent(known);
            // The seed ends at the first failing step, since every later step would start from a
            // state the history does not hold.
            if (HasFailure())
                return;
        }
    }
}

}  // namespace
