// The controller's suggestions and outlines with the Grelm stand-in, headless:
// what reaches the model, and that it is told also when the library fails.
#include "QuillmapCtrl.h"

#include "Grelm.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class RecordingListener : public CListener {
public:
    int32_t OnNotify(CDispatcher*, Notification* n) override
    {
        codes.push_back(n->code);
        return 0;
    }
    std::vector<int32_t> codes;
};

class CtrlSuggestions : public testing::Test {
protected:
    void SetUp() override
    {
        ctrl = std::make_unique<CQuillmapCtrl>(nullptr);
        ctrl->GetModel()->AddListener(&listener);
    }
    void TearDown() override { ctrl->GetModel()->RemoveListener(&listener); }
    CPointList* SuggestedController() { return ctrl->GetModel()->GetSuggestedControllerPoints(); }
    CPointList* SuggestedAuxiliary() { return ctrl->GetModel()->GetSuggestedAuxiliaryPoints(); }

    RecordingListener listener;
    std::unique_ptr<CQuillmapCtrl> ctrl;
};

TEST_F(CtrlSuggestions, ThreePairsGiveNumberedSuggestionsOnBothCameras)
{
    CQuillmapModel* model = ctrl->GetModel();
    model->AddPointPair(100, 100, 110, 105);
    model->AddPointPair(300, 120, 310, 125);
    model->AddPointPair(200, 300, 210, 305);
    listener.codes.clear();
    ASSERT_EQ(ctrl->UpdateSuggestedPoints(800 * 800), 0);
    EXPECT_EQ(listener.codes, (std::vector<int32_t>{NOTIFY_SUGGESTIONS_SET}));
    size_t n = SuggestedController()->GetCount();
    ASSERT_GT(n, 0u);
    ASSERT_EQ(SuggestedAuxiliary()->GetCount(), n);
    for (size_t i = 0; i < n; ++i) {
        const PointRecord* c = SuggestedController()->Item(i);
        const PointRecord* a = SuggestedAuxiliary()->Item(i);
        EXPECT_EQ(c->number, static_cast<int32_t>(i + 1));
        EXPECT_EQ(a->number, c->number);
        EXPECT_EQ(c->camera, 0);
        EXPECT_EQ(a->camera, 1);
        // The pairs are shifted by (10, 5); the fit carries that over.
        EXPECT_NEAR(a->x, c->x + 10, 1);
        EXPECT_NEAR(a->y, c->y + 5, 1);
    }
    EXPECT_EQ(ctrl->UpdatePointOutlines(), 0);  // no frame: the points are freed
    ctrl->ClearSuggestedPoints();
    EXPECT_EQ(listener.codes.back(), NOTIFY_SUGGESTIONS_CLEARED);
    EXPECT_TRUE(SuggestedController()->IsEmpty());
}

TEST_F(CtrlSuggestions, TheModelIsToldAlsoWhenThereIsNothingOrTheLibraryFails)
{
    CQuillmapModel* model = ctrl->GetModel();
    for (int k = 0; k < 3; ++k)
        model->AddPointPair(100 + 200 * k, 100 + 50 * k, 100 + 200 * k, 100 + 50 * k);
    ASSERT_EQ(ctrl->UpdateSuggestedPoints(800 * 800), 0);
    ASSERT_FALSE(SuggestedController()->IsEmpty());
    // A picture of no pixels: no suggestions, and the old ones are gone.
    listener.codes.clear();
    EXPECT_EQ(ctrl->UpdateSuggestedPoints(0), 0);
    EXPECT_EQ(listener.codes, (std::vector<int32_t>{NOTIFY_SUGGESTIONS_SET}));
    EXPECT_TRUE(SuggestedController()->IsEmpty());
    EXPECT_TRUE(SuggestedAuxiliary()->IsEmpty());
    // More pairs than the library takes: the call fails part-way.
    ASSERT_EQ(ctrl->UpdateSuggestedPoints(800 * 800), 0);
    for (int k = 3; k <= GRELM_MAX_PAIRS; ++k)
        model->AddPointPair(k % 800, k / 800, k % 800, k / 800);
    listener.codes.clear();
    EXPECT_EQ(ctrl->UpdateSuggestedPoints(800 * 800), GRELM_E_FULL);
    EXPECT_EQ(listener.codes, (std::vector<int32_t>{NOTIFY_SUGGESTIONS_SET}));
    EXPECT_TRUE(SuggestedController()->IsEmpty());
    EXPECT_EQ(ctrl->UpdatePointOutlines(), GRELM_E_FULL);
}

}  // namespace
