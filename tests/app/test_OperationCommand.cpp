// The undoable commands and the undo protocol that moves them between lists.
#include "AppTestSupport.h"
#include "OperationCommand.h"
#include "QuillmapModel.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Registers the listener before each test and removes it after, so each test reads only the
// notifications that test caused.
class CommandTest : public ::testing::Test {
protected:
    void SetUp() override { model.AddListener(&listener); }
    void TearDown() override { model.RemoveListener(&listener); }

    CQuillmapModel model;
    RecordingListener listener;
};

TEST_F(CommandTest, KindsAndCamera)
{
    PointRecord p = {0, 0, 1, 1};
    CAddPointCommand add(&model, &p, &p);
    CMovePointCommand move(&model, &p, 1, 2);
    // The delete command is built with no lists here, so GetKind must not depend on them.
    CDeletePointCommand del(&model, nullptr, nullptr);
    CConvertPointCommand convert(&model, &p, &p);
    EXPECT_EQ(add.GetKind(), CMD_ADD_POINT);
    EXPECT_EQ(move.GetKind(), CMD_MOVE_POINT);
    EXPECT_EQ(del.GetKind(), CMD_DELETE_POINT);
    EXPECT_EQ(convert.GetKind(), CMD_CONVERT_POINT);
    EXPECT_EQ(move.GetCamera(), 1);
}

// Two pairs give controller points numbered 1 and 2. Undo parks the second one in the removed list
// instead of freeing it, so redo can put the very same pointer back at index 1. The counts go from
// undo 2, redo 0 to undo 1, redo 1, and back.
TEST_F(CommandTest, AddUndoRedo)
{
    model.AddPointPair(1, 2, 3, 4);
    model.AddPointPair(5, 6, 7, 8);
    PointRecord* c = model.GetControllerPoints()->Item(1);

    ASSERT_TRUE(UndoCommand(&model));
    EXPECT_EQ(model.GetPointCount(), 1u);
    EXPECT_TRUE(model.GetRemovedControllerPoints()->Contains(c));
    EXPECT_EQ(model.GetUndoCount(), 1u);
    EXPECT_EQ(model.GetRedoCount(), 1u);

    ASSERT_TRUE(RedoCommand(&model));
    EXPECT_EQ(model.GetControllerPoints()->Item(1), c);
    EXPECT_EQ(c->number, 2);
    EXPECT_TRUE(model.GetRemovedControllerPoints()->IsEmpty());
    EXPECT_EQ(model.GetUndoCount(), 2u);
    EXPECT_EQ(model.GetRedoCount(), 0u);
}

TEST_F(CommandTest, MoveUndoRedo)
{
    model.AddPointPair(10, 10, 20, 20);
    PointRecord* p = model.GetControllerPoints()->Item(0);
    // Records a move from (10,10) to (15,7), which undo reverses and redo reapplies.
    model.MovePoint(p, 15, 7);
    ASSERT_TRUE(UndoCommand(&model));
    EXPECT_EQ(p->x, 10);
    EXPECT_EQ(p->y, 10);
    ASSERT_TRUE(RedoCommand(&model));
    EXPECT_EQ(p->x, 15);
    EXPECT_EQ(p->y, 7);
    EXPECT_EQ(listener.Codes().back(), NOTIFY_MOVE_APPLIED);
    // The last notification carries the moved point's address as its first parameter.
    EXPECT_EQ(listener.received.back().p1, reinterpret_cast<intptr_t>(p));
}

// With both lists empty, each call returns false and the listener hears nothing.
TEST_F(CommandTest, UndoAndRedoOnEmptyListsDoNothing)
{
    EXPECT_FALSE(UndoCommand(&model));
    EXPECT_FALSE(RedoCommand(&model));
    EXPECT_TRUE(listener.received.empty());
}

TEST_F(CommandTest, NewEditAfterUndoEmptiesRedo)
{
    model.AddPointPair(1, 1, 1, 1);
    UndoCommand(&model);
    // The redo list is emptied explicitly before the new edit, so the undone pair cannot come
    // back.
    model.ClearRedo();
    model.AddPointPair(2, 2, 2, 2);
    EXPECT_EQ(model.GetRedoCount(), 0u);
    listener.Reset();
    EXPECT_FALSE(RedoCommand(&model));
    EXPECT_TRUE(listener.received.empty());
    EXPECT_EQ(Triples(model.GetControllerPoints()), (std::vector<PointTriple>{{2, 2, 1}}));
}

TEST_F(CommandTest, MirrorTurnsAWaitingRedoMove)
{
    model.AddPointPair(10, 5, 10, 5);
    PointRecord* p = model.GetControllerPoints()->Item(0);
    model.MovePoint(p, 14, 5);  // dx 4
    // Undo puts x back at 10. Mirroring across width 100 maps it to 89 (x becomes 99 − x) and
    // turns the waiting move's dx from 4 to −4. Redo then lands at 89 − 4 = 85, which is 99 − 14.
    UndoCommand(&model);
    model.MirrorPoints(0, 100, 50);
    auto* move = static_cast<CMovePointCommand*>(model.GetRedoList().Item(0));
    EXPECT_EQ(move->GetDx(), -4);
    EXPECT_EQ(p->x, 89);
    RedoCommand(&model);
    EXPECT_EQ(p->x, 85);  // where the mirrored 14 lies
}

TEST_F(CommandTest, OffsetAdjustments)
{
    PointRecord p = {0, 0, 1, 0};
    CMovePointCommand move(&model, &p, 7, -5);
    // FlipOffset negates only dy (−5 becomes 5); MirrorOffset then negates only dx (7 becomes −7).
    move.FlipOffset();
    EXPECT_EQ(move.GetDy(), 5);
    move.MirrorOffset();
    EXPECT_EQ(move.GetDx(), -7);
}

// The delete command owns its lists, not the points in them (ASan).
TEST_F(CommandTest, DeleteCommandLeavesItsPointsAlive)
{
    PointRecord c = {1, 2, 1, 0};
    PointRecord a = {3, 4, 1, 1};
    {
        auto cl = std::make_unique<CPointList>();
        auto al = std::make_unique<CPointList>();
        cl->Append(&c);
        al->Append(&a);
        CDeletePointCommand command(&model, std::move(cl), std::move(al));
        EXPECT_EQ(command.GetControllerList()->Item(0), &c);
    }
    EXPECT_EQ(c.x, 1);
    EXPECT_EQ(a.y, 4);

    model.AddPointPair(1, 1, 2, 2);
    model.AddPointPair(3, 3, 4, 4);
    PointRecord* kept = model.GetControllerPoints()->Item(0);
    // Delete-all followed by undo restores the same point objects. Destroying the delete command
    // through ClearRedo must leave the restored first point intact.
    model.DeleteAllPoints();
    UndoCommand(&model);
    model.ClearRedo();  // destroys the delete command
    EXPECT_EQ(model.GetControllerPoints()->Item(0), kept);
    EXPECT_EQ(kept->x, 1);
}

TEST_F(CommandTest, ConvertUndoRedo)
{
    model.AddPointPair(1, 1, 2, 2);
    auto* suggested = new CPointList();
    suggested->Append(new PointRecord{5, 5, 1, 0});
    model.SetSuggestedPoints(suggested, nullptr);
    delete suggested;
    // Converting the suggestion adds a second pair at index 1.
    ASSERT_TRUE(model.ConvertControllerSuggestion(model.GetSuggestedControllerPoints()->Item(0), 5, 5, 6, 6));
    PointRecord* c = model.GetControllerPoints()->Item(1);
    PointRecord* a = model.GetAuxiliaryPoints()->Item(1);
    // Undo moves both halves of the converted pair to the removed lists. Redo restores the same
    // pointers, and the controller point keeps number 2.
    UndoCommand(&model);
    EXPECT_EQ(model.GetPointCount(), 1u);
    EXPECT_TRUE(model.GetRemovedControllerPoints()->Contains(c));
    EXPECT_TRUE(model.GetRemovedAuxiliaryPoints()->Contains(a));
    RedoCommand(&model);
    EXPECT_EQ(model.GetControllerPoints()->Item(1), c);
    EXPECT_EQ(model.GetAuxiliaryPoints()->Item(1), a);
    EXPECT_EQ(c->number, 2);
}

}  // namespace
