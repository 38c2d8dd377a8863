// Point placement in the controller, headless: overlap, the partner's free
// spot, prediction through Mappel, offsets, and the model left alone when an
// edit is refused.
#include "QuillmapCtrl.h"

#include <gtest/gtest.h>

#include <wx/image.h>

#include <utility>
#include <vector>

namespace {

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
        ctrl = std::make_unique<CQuillmapCtrl>(nullptr);
        ctrl->SetPlacementHost(&views);
        ctrl->SetMarkerHalfSize(8, 8);  // a 15 x 15 marker
    }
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
    EXPECT_EQ(ctrl->GetRedoCount(), 1u);
}

TEST_F(CtrlPoints, PartnerMovesToTheFirstFreeSpotOrFails)
{
    ASSERT_EQ(ctrl->AddAuxiliaryPoint(100, 100, 0), 0);  // both views get (100,100)
    ctrl->MovePoint(ctrl->GetControllerPoints()->Item(0), 400, 400);
    // Free on the controller view; the partner would touch (100,100) on the
    // auxiliary view and goes to the leftmost free column, topmost spot.
    ASSERT_EQ(ctrl->AddControllerPoint(110, 100, 0), 0);
    EXPECT_EQ(Points(1).back(), std::make_pair(117, 84));
    // Searched only up to width - 1 and height - 1: nothing is free there.
    ctrl->MovePoint(ctrl->GetControllerPoints()->Item(1), 600, 600);
    views.auxiliaryView = wxSize(117, 110);
    size_t redo = ctrl->GetRedoCount();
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
    EXPECT_EQ(Points(1).back(), std::make_pair(271, 197));
    ASSERT_EQ(ctrl->AddControllerPoint(150, 390, 0), 0);
    EXPECT_EQ(Points(1).back(), std::make_pair(150, 271));
    views.controllerView = wxSize(180, 180);
    ASSERT_EQ(ctrl->AddAuxiliaryPoint(260, 20, 0), 0);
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
    ctrl->SetViewOffset(30, 40, 0);
    ASSERT_EQ(ctrl->AddControllerPoint(10, 10, 0), 0);
    EXPECT_EQ(Points(0).back(), std::make_pair(40, 50));
    EXPECT_EQ(Points(1).back(), std::make_pair(40, 50));
    ctrl->SetViewOffset(5, 6, 1);
    EXPECT_EQ(ctrl->GetViewOffset(0), wxPoint(30, 40));
    ASSERT_EQ(ctrl->AddAuxiliaryPoint(300, 300, 0), 0);
    EXPECT_EQ(Points(1).back(), std::make_pair(305, 306));
    PointRecord* moved = ctrl->GetControllerPoints()->Item(0);
    ctrl->MovePoint(moved, 200, 200);
    EXPECT_EQ(Points(0).front(), std::make_pair(200, 200));
}

TEST_F(CtrlPoints, FromFourPairsThePartnerIsPredicted)
{
    const int at[4][4] = {
        {300, 300, 250, 250}, {500, 300, 550, 250}, {500, 500, 550, 550}, {300, 500, 250, 550}};
    for (const auto& p : at) {
        ASSERT_EQ(ctrl->AddControllerPoint(p[0], p[1], 0), 0);
        ctrl->MovePoint(ctrl->GetAuxiliaryPoints()->Item(ctrl->GetPointCount() - 1), p[2], p[3]);
    }
    ASSERT_EQ(ctrl->AddControllerPoint(350, 320, 0), 0);
    auto partner = Points(1).back();
    EXPECT_NE(partner, std::make_pair(350, 320)) << "predicted, not copied";
    int32_t x = 0, y = 0;
    EXPECT_EQ(ctrl->PredictPoint(400, 400, &x, &y, 1, 0), 0);
    EXPECT_GE(x, 0);
    EXPECT_LE(x, 799);
    EXPECT_LE(y, 799);
}

TEST_F(CtrlPoints, FailedPredictionLeavesThePartnerAtTheClick)
{
    for (int k = 0; k < 4; ++k)
        ASSERT_EQ(ctrl->AddControllerPoint(100 + 40 * k, 100, 0), 0);  // on one line: no triangle
    views.controller->pictureWidth = 0;  // no camera records: the library refuses
    int32_t x = 0, y = 0;
    EXPECT_NE(ctrl->PredictPoint(600, 600, &x, &y, 1, 0), 0);
    EXPECT_EQ(x, 600);
    EXPECT_EQ(y, 600);
}

TEST_F(CtrlPoints, DeletingOnePointTakesItsPartnerAndOneUndoRestoresBoth)
{
    ASSERT_EQ(ctrl->AddControllerPoint(100, 100, 0), 0);
    ASSERT_EQ(ctrl->AddControllerPoint(300, 100, 0), 0);
    CPointList selection;
    selection.Append(ctrl->GetControllerPoints()->Item(0));
    ctrl->DeleteControllerPoints(&selection);
    EXPECT_EQ(Points(0), (std::vector<std::pair<int, int>>{{300, 100}}));
    EXPECT_EQ(Points(1), (std::vector<std::pair<int, int>>{{300, 100}}));
    ctrl->Undo();
    EXPECT_EQ(ctrl->GetPointCount(), 2u);
    CPointList auxiliarySelection;
    auxiliarySelection.Append(ctrl->GetAuxiliaryPoints()->Item(1));
    ctrl->DeleteAuxiliaryPoints(&auxiliarySelection);
    EXPECT_EQ(Points(0), (std::vector<std::pair<int, int>>{{100, 100}}));
}

}  // namespace
