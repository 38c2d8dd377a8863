// The point model: scripted edits with undo and redo, file input, view
// changes against wxImage's transforms, and a randomised run against a small
// reference model.
#include "AppTestSupport.h"
#include "PictureOracle.h"
#include "QuillmapModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Triples3 = std::vector<PointTriple>;

// Fixture with one model and one recording listener. The helpers issue edits the way the
// controller does, clearing the redo list before each edit. They address a point by camera (0 for
// the controller view, 1 for the auxiliary view) and by one-based pair number, so pair 1 is entry
// 0 of that camera's current list.
class ModelTest : public ::testing::Test {
protected:
    // The listener is registered before the test body runs, so every notification of the test is
    // recorded. TearDown removes it again because the listener member is destroyed before the
    // model, which is declared first.
    void SetUp() override { model.AddListener(&listener); }
    void TearDown() override { model.RemoveListener(&listener); }

    // The controller's protocol: the redo list goes before every edit.
    void Add(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        // Clearing the redo list first follows the controller's order. Tests that call
        // AddPointPair directly without it, such as the undo-of-an-add scripts, would otherwise
        // keep a stale redo entry.
        model.ClearRedo();
        model.AddPointPair(x0, y0, x1, y1);
    }

    void Move(int32_t camera, int32_t number, int32_t x, int32_t y)
    {
        model.ClearRedo();
        // The number is one-based, so number 1 reads entry 0. The position is a view position of
        // that camera's list, the same kind a click would give.
        model.MovePoint(Current(camera)->Item(static_cast<size_t>(number - 1)), x, y);
    }

    // As the controller deletes from one view: the selection and the
    // partners of the same numbers.
    void Delete(int32_t camera, std::vector<int32_t> numbers)
    {
        // For each number, the helper takes that camera's point and looks up the point of the same
        // number in the other camera's current list. A missing partner is left out rather than
        // passed as null. DeletePoints takes the controller list first, so for camera 1 the two
        // lists are passed the other way round.
        CPointList selection;
        CPointList partners;
        for (int32_t n : numbers) {
            PointRecord* p = Current(camera)->Item(static_cast<size_t>(n - 1));
            selection.Append(p);
            PointRecord* partner = CQuillmapModel::FindPointByNumber(Current(1 - camera), p);
            if (partner != nullptr) {
                partners.Append(partner);
            }
        }
        model.ClearRedo();
        if (camera == 0) {
            model.DeletePoints(&selection, &partners);
        } else {
            model.DeletePoints(&partners, &selection);
        }
        // Every delete made through this helper is expected to leave both lists it handed over
        // empty, which shows the model moved each entry out of them.
        EXPECT_TRUE(selection.IsEmpty());
        EXPECT_TRUE(partners.IsEmpty());
    }

    void DeleteAll()
    {
        model.ClearRedo();
        model.DeleteAllPoints();
    }

    CPointList* Current(int32_t camera) const
    {
        // Camera 0 selects the controller list; any other value selects the auxiliary list.
        return camera == 0 ? model.GetControllerPoints() : model.GetAuxiliaryPoints();
    }

    // The model is declared before the listener, so it is constructed first and destroyed last.
    CQuillmapModel model;
    RecordingListener listener;
};

// As the frame switches views: each view is built at its size and takes its
// own scale (sizes unturned), then the switch is announced.
void ShowViews(CQuillmapModel* m, wxSize picture, wxSize view)
{
    // Both cameras get the same picture and view size. Each view's scale is set before ScalePoints
    // announces the switch, which is the frame's order. An ASSERT here records a fatal failure and
    // returns from this helper only, not from the calling test.
    for (int32_t camera = 0; camera < 2; camera++) {
        ASSERT_TRUE(m->SetViewScale(camera, picture.x, picture.y, view.x, view.y));
    }
    ASSERT_TRUE(m->ScalePoints(picture.x, picture.y, view.x, view.y));
}

// --- scripted edits --------------------------------------------------------

enum Op { ADD, MOVE, DEL, DEL_ALL, UNDO, REDO };

// One scripted action. For ADD, a to d are x0, y0, x1, y1; for MOVE they are camera, number, x, y.
// DEL uses a as the camera and numbers as one-based pair numbers. The other ops leave every field
// zero.
struct Step {
    Op op;
    int32_t a, b, c, d;
    std::vector<int32_t> numbers;
};

// Each builder fills only the fields its op reads; unused fields stay zero and numbers stays
// empty.
Step AddStep(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    return {ADD, x0, y0, x1, y1, {}};
}
Step MoveStep(int32_t camera, int32_t number, int32_t x, int32_t y)
{
    return {MOVE, camera, number, x, y, {}};
}
Step DelStep(int32_t camera, std::vector<int32_t> numbers)
{
    return {DEL, camera, 0, 0, 0, numbers};
}
Step DelAllStep()
{
    return {DEL_ALL, 0, 0, 0, 0, {}};
}
Step UndoStep()
{
    return {UNDO, 0, 0, 0, 0, {}};
}
Step RedoStep()
{
    return {REDO, 0, 0, 0, 0, {}};
}

// A script and the state it must end in: each current list as (x, y, number) triples, the length
// of each removed list, and the lengths of the undo and redo lists.
struct Script {
    std::string name;
    std::vector<Step> steps;
    Triples3 controller;
    Triples3 auxiliary;
    size_t removed;  // in each camera's removed list
    // Commands left on the undo list after the last step, counted after every clear of the redo
    // list that the helpers make.
    size_t undoCount;
    size_t redoCount;
};

// The four adds use auxiliary coordinates that are the controller's plus 100, and tens digits 1 to
// 4. This lets an expected triple show which add it came from even after renumbering.
const Step A1 = AddStep(10, 11, 110, 111);
const Step A2 = AddStep(20, 21, 120, 121);
const Step A3 = AddStep(30, 31, 130, 131);
const Step A4 = AddStep(40, 41, 140, 141);

// Worked example, "delete pair 2 of 3": after A1 to A3 and the delete, pair 3 is renumbered 2,
// giving {30, 31, 2}. One point sits in each removed list, and the undo list holds four commands:
// three adds and the delete. Undoing an add also puts its pair in the removed lists, as "undo an
// add" expects one removed point and one redo entry.
const Script scripts[] = {
    {"three adds",
     {A1, A2, A3},
     {{10, 11, 1}, {20, 21, 2}, {30, 31, 3}},
     {{110, 111, 1}, {120, 121, 2}, {130, 131, 3}},
     0,
     3,
     0},
    {"delete pair 2 of 3",
     {A1, A2, A3, DelStep(0, {2})},
     {{10, 11, 1}, {30, 31, 2}},
     {{110, 111, 1}, {130, 131, 2}},
     1,
     4,
     0},
    {"delete pair 2 of 3 and undo",
     {A1, A2, A3, DelStep(0, {2}), UndoStep()},
     {{10, 11, 1}, {20, 21, 2}, {30, 31, 3}},
     {{110, 111, 1}, {120, 121, 2}, {130, 131, 3}},
     0,
     3,
     1},
    {"delete from the auxiliary view takes the partner",
     {A1, A2, DelStep(1, {1})},
     {{20, 21, 1}},
     {{120, 121, 1}},
     1,
     3,
     0},
    {"delete pairs 1 and 3 of 4, undo",
     {A1, A2, A3, A4, DelStep(0, {1, 3}), UndoStep()},
     {{10, 11, 1}, {20, 21, 2}, {30, 31, 3}, {40, 41, 4}},
     {{110, 111, 1}, {120, 121, 2}, {130, 131, 3}, {140, 141, 4}},
     0,
     4,
     1},
    {"delete pairs 1 and 3 of 4, undo, redo",
     {A1, A2, A3, A4, DelStep(0, {1, 3}), UndoStep(), RedoStep()},
     {{20, 21, 1}, {40, 41, 2}},
     {{120, 121, 1}, {140, 141, 2}},
     2,
     5,
     0},
    {"undo an add", {A1, A2, UndoStep()}, {{10, 11, 1}}, {{110, 111, 1}}, 1, 1, 1},
    {"undo an add, redo",
     {A1, A2, UndoStep(), RedoStep()},
     {{10, 11, 1}, {20, 21, 2}},
     {{110, 111, 1}, {120, 121, 2}},
     0,
     2,
     0},
    // The withdrawn pair stays in the removed lists; only redo is lost.
    {"undo an add, then a new edit",
     {A1, A2, UndoStep(), A3},
     {{10, 11, 1}, {30, 31, 2}},
     {{110, 111, 1}, {130, 131, 2}},
     1,
     2,
     0},
    {"undo the first of three adds back to front",
     {A1, A2, A3, UndoStep(), UndoStep()},
     {{10, 11, 1}},
     {{110, 111, 1}},
     2,
     1,
     2},
    {"move, undo, redo", {A1, MoveStep(0, 1, 15, 8), UndoStep()}, {{10, 11, 1}}, {{110, 111, 1}}, 0, 1, 1},
    {"move redone",
     {A1, MoveStep(0, 1, 15, 8), UndoStep(), RedoStep()},
     {{15, 8, 1}},
     {{110, 111, 1}},
     0,
     2,
     0},
    {"move an auxiliary point",
     {A1, A2, MoveStep(1, 2, 0, 0)},
     {{10, 11, 1}, {20, 21, 2}},
     {{110, 111, 1}, {0, 0, 2}},
     0,
     3,
     0},
    {"delete all on an empty model", {DelAllStep()}, {}, {}, 0, 0, 0},
    {"delete all, undo",
     {A1, A2, DelAllStep(), UndoStep()},
     {{10, 11, 1}, {20, 21, 2}},
     {{110, 111, 1}, {120, 121, 2}},
     0,
     2,
     1},
    {"delete all, undo, redo", {A1, A2, DelAllStep(), UndoStep(), RedoStep()}, {}, {}, 2, 3, 0},
    {"undo everything",
     {A1, MoveStep(0, 1, 1, 2), A2, DelStep(0, {1}), UndoStep(), UndoStep(), UndoStep(), UndoStep()},
     {},
     {},
     2,
     0,
     4},
    {"undo everything and redo it",
     {A1, MoveStep(0, 1, 1, 2), A2, DelStep(0, {1}), UndoStep(), UndoStep(), UndoStep(), UndoStep(),
      RedoStep(), RedoStep(), RedoStep(), RedoStep()},
     {{20, 21, 1}},
     {{120, 121, 1}},
     1,
     4,
     0},
};

// gtest finds this overload by argument-dependent lookup when it prints a parameter. Printing the
// name alone keeps failure messages short instead of dumping every step.
void PrintTo(const Script& script, std::ostream* os)
{
    *os << script.name;
}

// Runs each Script on a fresh ModelTest fixture, so scripts never share a model.
class ModelScript : public ModelTest, public ::testing::WithParamInterface<Script> {};

// Replays the steps in order through the fixture helpers, then compares every list and counter
// with the script's expected end state.
TEST_P(ModelScript, EndsInTheExpectedLists)
{
    const Script& script = GetParam();
    for (const Step& s : script.steps) {
        switch (s.op) {
        case ADD:
            Add(s.a, s.b, s.c, s.d);
            break;
        case MOVE:
            Move(s.a, s.b, s.c, s.d);
            break;
        case DEL:
            Delete(s.a, s.numbers);
            break;
        case DEL_ALL:
            DeleteAll();
            break;
        case UNDO:
            // UndoCommand and RedoCommand report whether a command was there to apply. Every
            // scripted undo and redo is expected to find one.
            EXPECT_TRUE(UndoCommand(&model));
            break;
        case REDO:
            EXPECT_TRUE(RedoCommand(&model));
            break;
        }
    }
    // Triples reduces a list to (x, y, number), so one expectation compares the whole list,
    // including its order and numbering.
    EXPECT_EQ(Triples(model.GetControllerPoints()), script.controller);
    EXPECT_EQ(Triples(model.GetAuxiliaryPoints()), script.auxiliary);
    // Both removed lists are checked against one count, since every edit in the scripts removes or
    // restores whole pairs.
    EXPECT_EQ(model.GetRemovedControllerPoints()->GetCount(), script.removed);
    EXPECT_EQ(model.GetRemovedAuxiliaryPoints()->GetCount(), script.removed);
    EXPECT_EQ(model.GetUndoCount(), script.undoCount);
    EXPECT_EQ(model.GetRedoCount(), script.redoCount);
    // GetPointCount is expected to count pairs, which equals the length of the controller list.
    EXPECT_EQ(model.GetPointCount(), script.controller.size());
}

// gtest test names allow only letters, digits and underscores. Every other character of the script
// name becomes '_', so "delete pair 2 of 3" becomes delete_pair_2_of_3.
INSTANTIATE_TEST_SUITE_P(Scripts, ModelScript, ::testing::ValuesIn(scripts),
                         [](const ::testing::TestParamInfo<Script>& info) {
                             std::string name;
                             for (char ch : info.param.name) {
                                 // The cast to unsigned char keeps std::isalnum defined for
                                 // characters with the high bit set.
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

// --- notifications ---------------------------------------------------------

TEST_F(ModelTest, EditsNotifyWithTheirPoints)
{
    // The add notification carries the new controller point in p1 and the new auxiliary point in
    // p2, as their addresses cast to intptr_t.
    Add(1, 2, 3, 4);
    ASSERT_EQ(listener.Codes(), (std::vector<int32_t>{NOTIFY_POINTS_ADDED}));
    EXPECT_EQ(listener.received[0].p1, reinterpret_cast<intptr_t>(model.GetControllerPoints()->Item(0)));
    EXPECT_EQ(listener.received[0].p2, reinterpret_cast<intptr_t>(model.GetAuxiliaryPoints()->Item(0)));
    // Each new point is stamped with its own camera: 0 in the controller list, 1 in the auxiliary
    // list.
    EXPECT_EQ(model.GetControllerPoints()->Item(0)->camera, 0);
    EXPECT_EQ(model.GetAuxiliaryPoints()->Item(0)->camera, 1);

    listener.Reset();
    // Trace of the commands: the undo list holds add, move, delete. Undo and redo apply to the
    // delete, then two undos take back the delete and then the move, and the move is then redone,
    // undone and redone. Undoing and redoing a delete have separate codes, but every undo or redo
    // of a move is expected as NOTIFY_MOVE_APPLIED.
    Move(0, 1, 5, 5);
    Delete(0, {1});
    UndoCommand(&model);
    RedoCommand(&model);
    UndoCommand(&model);
    UndoCommand(&model);
    RedoCommand(&model);
    UndoCommand(&model);
    RedoCommand(&model);
    EXPECT_EQ(listener.Codes(),
              (std::vector<int32_t>{NOTIFY_POINT_MOVED, NOTIFY_POINTS_DELETED, NOTIFY_DELETE_UNDONE,
                                    NOTIFY_DELETE_REDONE, NOTIFY_DELETE_UNDONE, NOTIFY_MOVE_APPLIED,
                                    NOTIFY_MOVE_APPLIED, NOTIFY_MOVE_APPLIED, NOTIFY_MOVE_APPLIED}));
    listener.Reset();
    // The move is on top again: the first undo takes it back, the second withdraws the add, and
    // redo brings the add back with its own code.
    UndoCommand(&model);
    UndoCommand(&model);
    RedoCommand(&model);
    EXPECT_EQ(listener.Codes(),
              (std::vector<int32_t>{NOTIFY_MOVE_APPLIED, NOTIFY_ADD_UNDONE, NOTIFY_ADD_REDONE}));
}

// An edit aimed at points the model no longer holds, or at points that are
// not one pair, changes nothing: no command, no notification, the redo list
// kept, and the lists still pair up. Before, a delete took any partner it was
// given, and an empty one still left an undo step.
TEST_F(ModelTest, EditsOfPointsNotHeldOrNotPairedChangeNothing)
{
    // Pairs 1 to 3; pair 2 deleted (its points keep number 2, and pair 3
    // carries that number now); a fourth added and undone (redo list 1).
    Add(10, 11, 110, 111);
    // The four adds in this setup use the same coordinates as the scripts' A1 to A4, so positions
    // read back here can be traced to an add.
    Add(20, 21, 120, 121);
    Add(30, 31, 130, 131);
    // c2 is captured before the delete, while it is still current. It remains a valid record
    // afterwards because the removed list holds it.
    PointRecord* c2 = Current(0)->Item(1);
    Delete(0, {2});
    Add(40, 41, 140, 141);
    // Pair 2 is gone, so the fourth add becomes entry 2, the third pair.
    PointRecord* c4 = Current(0)->Item(2);
    PointRecord* a4 = Current(1)->Item(2);
    // Undoing withdraws the fourth pair, leaving c4 and a4 held only by the command on the redo
    // list. The undo list keeps three adds and the delete.
    UndoCommand(&model);
    ASSERT_EQ(model.GetRedoCount(), 1u);
    PointRecord* c1 = Current(0)->Item(0);
    PointRecord* a1 = Current(1)->Item(0);
    PointRecord* a3 = Current(1)->Item(1);
    // After the delete, pair 3 took number 2, so a3 now carries the same number that withdrawn c2
    // keeps. One case below checks that a shared number alone does not make two points partners.
    ASSERT_EQ(a3->number, c2->number);
    // A record built here and never given to the model. Its braces follow the order used elsewhere
    // in this file: x, y, number, camera.
    PointRecord unknown{30, 31, 1, 0};

    // Each case makes one edit directly, without ClearRedo, so a refused edit can be seen to leave
    // the redo list as it found it.
    const struct {
        const char* name;
        std::function<bool()> edit;
    } cases[] = {
        {"a move of a withdrawn point", [&] { return model.MovePoint(c4, 5, 5); }},
        {"a move of a point not the model's", [&] { return model.MovePoint(&unknown, 5, 5); }},
        {"a move onto the pixel it stands on", [&] { return model.MovePoint(c1, c1->x, c1->y); }},
        {"a delete of a withdrawn pair",
         [&] {
             CPointList c, a;
             c.Append(c4);
             a.Append(a4);
             return model.DeletePoints(&c, &a);
         }},
        {"a delete of a withdrawn point with the current point of its old number",
         [&] {
             CPointList c, a;
             c.Append(c2);
             a.Append(a3);
             return model.DeletePoints(&c, &a);
         }},
        {"a delete of two points of different pairs",
         [&] {
             CPointList c, a;
             c.Append(c1);
             a.Append(a3);
             return model.DeletePoints(&c, &a);
         }},
        {"a delete of a point without its partner",
         [&] {
             CPointList c, a;
             c.Append(c1);
             return model.DeletePoints(&c, &a);
         }},
        {"a conversion of a point that is no suggestion",
         [&] { return model.ConvertControllerSuggestion(c1, 50, 50, 60, 60); }},
    };
    // Snapshots of the record pointers let each case check that no entry was replaced, reordered
    // or dropped, not only that positions match.
    const std::vector<PointRecord*> controller(Current(0)->begin(), Current(0)->end());
    const std::vector<PointRecord*> auxiliary(Current(1)->begin(), Current(1)->end());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the recorded notifications are cleared; the model's lists and commands carry over
        // from case to case.
        listener.received.clear();
        EXPECT_FALSE(c.edit());
        EXPECT_TRUE(listener.Codes().empty());
        // Four commands stay on the undo list (three adds and the delete), and the withdrawn
        // fourth add stays as the one redo entry.
        EXPECT_EQ(model.GetUndoCount(), 4u);
        EXPECT_EQ(model.GetRedoCount(), 1u);
        EXPECT_EQ(std::vector<PointRecord*>(Current(0)->begin(), Current(0)->end()), controller);
        EXPECT_EQ(std::vector<PointRecord*>(Current(1)->begin(), Current(1)->end()), auxiliary);
        EXPECT_TRUE(model.PairsUp());
        // The first auxiliary point must keep its place, so a refused move or delete did not shift
        // a partner instead.
        EXPECT_EQ(wxPoint(a1->x, a1->y), wxPoint(110, 111));
    }
    // The redo list still brings the fourth pair back.
    RedoCommand(&model);
    // Redo must bring back the very records withdrawn earlier, compared by address, at entry 2 of
    // each list.
    EXPECT_EQ(Current(0)->Item(2), c4);
    EXPECT_EQ(Current(1)->Item(2), a4);
}

// Lists of one length pair up only when entry k of each is the point
// numbered k of its own camera: made here by hand, as no edit makes them.
// Saving, tables and the partner prediction copy nothing from such lists.
TEST_F(ModelTest, ListsOfOneLengthWithStrayEntriesDoNotPairUp)
{
    // Three pairs made by ordinary edits pair up, so each spoil below is the only reason a later
    // check could fail.
    Add(10, 10, 110, 110);
    Add(20, 20, 120, 120);
    Add(30, 30, 130, 130);
    ASSERT_TRUE(model.PairsUp());
    // second and third point into the auxiliary list itself, so the spoil and mend lambdas change
    // the model's own records.
    CPointList* auxiliary = Current(1);
    PointRecord* second = auxiliary->Item(1);
    PointRecord* third = auxiliary->Item(2);
    const struct {
        const char* name;
        std::function<void()> spoil;
        std::function<void()> mend;
    } cases[] = {
        {"two auxiliary entries swapped",
         [&] {
             // Removing the third entry and inserting it at index 1 turns [1, 2, 3] into [1, 3,
             // 2]. Mend removes the second entry and inserts it at index 1, giving [1, 2, 3]
             // again.
             auxiliary->DeleteObject(third);
             auxiliary->Insert(1, third);
         },
         [&] {
             auxiliary->DeleteObject(second);
             auxiliary->Insert(1, second);
         }},
        {"an auxiliary entry numbered as another", [&] { second->number = 3; }, [&] { second->number = 2; }},
        {"an auxiliary entry of the controller camera", [&] { third->camera = 0; },
         [&] { third->camera = 1; }},
        {"a controller entry of the auxiliary camera", [&] { Current(0)->Item(0)->camera = 1; },
         [&] { Current(0)->Item(0)->camera = 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each spoil keeps the two lists the same length, so PairsUp cannot pass on lengths alone.
        c.spoil();
        ASSERT_EQ(Current(0)->GetCount(), auxiliary->GetCount());
        EXPECT_FALSE(model.PairsUp());
        PointPairList pairs;
        // Both copies must refuse and leave the target list empty, even though the lists have
        // entries to copy.
        EXPECT_FALSE(model.CopyPairs(&pairs));
        EXPECT_FALSE(model.CopyPicturePairs(&pairs));
        EXPECT_TRUE(pairs.empty());
        // Mending before the next case means each spoil starts from lists that pair up, which the
        // final check confirms.
        c.mend();
        EXPECT_TRUE(model.PairsUp());
    }
}

// Nothing to delete is no edit: no command, no notification, and the redo
// list (what an undo left) stays.
TEST_F(ModelTest, DeleteAllOnAnEmptyModelChangesNothing)
{
    // Adding and then undoing leaves both current lists empty and exactly one command on the redo
    // list.
    Add(1, 1, 2, 2);
    UndoCommand(&model);
    listener.received.clear();
    // The return value, not only the counters, reports that nothing was done.
    EXPECT_FALSE(model.DeleteAllPoints());
    EXPECT_TRUE(listener.Codes().empty());
    EXPECT_EQ(model.GetUndoCount(), 0u);
    EXPECT_EQ(model.GetRedoCount(), 1u);
}

TEST_F(ModelTest, DeleteNotifiesWithTheCommandsLists)
{
    Add(1, 1, 2, 2);
    Add(3, 3, 4, 4);
    PointRecord* c2 = model.GetControllerPoints()->Item(1);
    listener.Reset();
    Delete(0, {2});
    ASSERT_EQ(listener.Codes(), (std::vector<int32_t>{NOTIFY_POINTS_DELETED}));
    // p1 carries the address of the delete command's controller list. It is read at once, while
    // the command holding it is still on the undo list.
    auto* cl = reinterpret_cast<CPointList*>(listener.received[0].p1);
    ASSERT_EQ(cl->GetCount(), 1u);
    EXPECT_EQ(cl->Item(0), c2);
    // A withdrawn point keeps its number.
    EXPECT_EQ(c2->number, 2);
    EXPECT_TRUE(model.GetRemovedControllerPoints()->Contains(c2));
}

TEST_F(ModelTest, ConvertControllerSuggestionNotifiesBothSuggestions)
{
    // The model takes the records but not the lists, so the test deletes the lists it made and
    // leaves the records.
    auto* sc = new CPointList();
    auto* sa = new CPointList();
    sc->Append(new PointRecord{5, 5, 1, 0});
    sa->Append(new PointRecord{6, 6, 1, 1});
    // Suggestion number 1 on each camera; the controller suggestion is converted below and its
    // auxiliary counterpart is expected to come along.
    model.SetSuggestedPoints(sc, sa);
    delete sc;  // the model took the points, not the lists
    delete sa;
    Add(1, 1, 2, 2);
    listener.Reset();

    PointRecord* s = model.GetSuggestedControllerPoints()->Item(0);
    // ConvertControllerSuggestion is called directly, so the redo list is cleared here as the
    // controller would.
    model.ClearRedo();
    model.ConvertControllerSuggestion(s, 50, 51, 60, 61);
    ASSERT_EQ(listener.Codes(), (std::vector<int32_t>{NOTIFY_SUGGESTION_CONVERTED}));
    // firstPairs holds (controller suggestion, new controller point) and secondPairs holds
    // (auxiliary suggestion, new auxiliary point). The conversion appends the new pair as pair 2,
    // at entry 1.
    EXPECT_EQ(listener.firstPairs[0].first, s);
    EXPECT_EQ(listener.firstPairs[0].second, model.GetControllerPoints()->Item(1));
    EXPECT_EQ(listener.secondPairs[0].first, model.GetSuggestedAuxiliaryPoints()->Item(0));
    EXPECT_EQ(listener.secondPairs[0].second, model.GetAuxiliaryPoints()->Item(1));
    EXPECT_EQ(Triples(model.GetControllerPoints()), (Triples3{{1, 1, 1}, {50, 51, 2}}));
    EXPECT_EQ(Triples(model.GetAuxiliaryPoints()), (Triples3{{2, 2, 1}, {60, 61, 2}}));
    // The converted suggestion stays in the suggested list; only a new pair is added to the
    // current lists.
    EXPECT_EQ(model.GetSuggestedControllerPoints()->GetCount(), 1u);

    listener.Reset();
    UndoCommand(&model);
    ASSERT_EQ(listener.Codes(), (std::vector<int32_t>{NOTIFY_CONVERT_APPLIED}));
    // p2 is 1 on this undo and 0 on the redo that follows, so the same code serves both, told
    // apart by p2.
    EXPECT_EQ(listener.received[0].p2, 1);
    EXPECT_EQ(model.GetPointCount(), 1u);
    // An undone conversion puts the added pair in the removed lists, as undoing an add does.
    EXPECT_EQ(model.GetRemovedControllerPoints()->GetCount(), 1u);
    RedoCommand(&model);
    // The listener was not reset after the undo, so the redo's notification is the second one
    // recorded.
    EXPECT_EQ(listener.received[1].p2, 0);
    EXPECT_EQ(Triples(model.GetControllerPoints()), (Triples3{{1, 1, 1}, {50, 51, 2}}));
}

TEST_F(ModelTest, ConvertAuxiliarySuggestionWithoutPartner)
{
    // Only an auxiliary suggestion exists; the controller list is passed as null.
    auto* sa = new CPointList();
    sa->Append(new PointRecord{6, 6, 1, 1});
    model.SetSuggestedPoints(nullptr, sa);
    delete sa;
    listener.Reset();

    PointRecord* s = model.GetSuggestedAuxiliaryPoints()->Item(0);
    model.ConvertAuxiliarySuggestion(s, 10, 11, 20, 21);
    ASSERT_EQ(listener.Codes(), (std::vector<int32_t>{NOTIFY_SUGGESTION_CONVERTED}));
    // There is no controller suggestion, so the controller half of the notification has no
    // suggestion to report.
    EXPECT_EQ(listener.firstPairs[0].first, nullptr);
    EXPECT_EQ(listener.secondPairs[0].first, s);
    // (x0, y0) is the controller position either way.
    EXPECT_EQ(Triples(model.GetControllerPoints()), (Triples3{{10, 11, 1}}));
    EXPECT_EQ(Triples(model.GetAuxiliaryPoints()), (Triples3{{20, 21, 1}}));
}

TEST_F(ModelTest, SuggestionsAreReplacedWholeAndCleared)
{
    auto* sc = new CPointList();
    sc->Append(new PointRecord{5, 5, 1, 0});
    model.SetSuggestedPoints(sc, nullptr);
    // The first record now belongs to the model. Clearing the test's list lets the same list carry
    // a second, larger set.
    sc->Clear();
    sc->Append(new PointRecord{7, 7, 1, 0});
    sc->Append(new PointRecord{8, 8, 2, 0});
    model.SetSuggestedPoints(sc, nullptr);
    delete sc;
    // The second call replaces the whole set: only the two new records remain, not three.
    EXPECT_EQ(Triples(model.GetSuggestedControllerPoints()), (Triples3{{7, 7, 1}, {8, 8, 2}}));
    model.ClearSuggestedPoints();
    EXPECT_TRUE(model.GetSuggestedControllerPoints()->IsEmpty());
    EXPECT_EQ(listener.Codes(), (std::vector<int32_t>{NOTIFY_SUGGESTIONS_SET, NOTIFY_SUGGESTIONS_SET,
                                                      NOTIFY_SUGGESTIONS_CLEARED}));
}

// --- file input ------------------------------------------------------------

struct SetPointsCase {
    // One file-input row: the pair numbers written into each list, and whether SetPoints is
    // expected to take the lists.
    const char* name;
    std::vector<int32_t> controllerNumbers;
    std::vector<int32_t> auxiliaryNumbers;
    bool accepted;
};

// Returns 1 to n in order; an n of zero or less gives an empty list.
std::vector<int32_t> OneTo(int32_t n)
{
    std::vector<int32_t> numbers;
    for (int32_t i = 1; i <= n; i++) {
        numbers.push_back(i);
    }
    return numbers;
}

void PrintTo(const SetPointsCase& row, std::ostream* os)
{
    *os << row.name;
}

class SetPointsTest : public ModelTest, public ::testing::WithParamInterface<SetPointsCase> {};

// Before loading, an add, a move and an undo leave one command on each of the undo and redo lists.
// A refused load can then be seen to keep both lists.
TEST_P(SetPointsTest, ValidatesTheFilesLists)
{
    const SetPointsCase& row = GetParam();
    Add(1, 1, 2, 2);
    Move(0, 1, 3, 3);
    UndoCommand(&model);
    listener.Reset();

    auto* cl = new CPointList();
    auto* al = new CPointList();
    for (int32_t n : row.controllerNumbers) {
        // Positions are derived from the number, with x = 10n and y = n for the controller and x =
        // 20n for the auxiliary. Number 3, for example, gives (30, 3) and (60, 3).
        cl->Append(new PointRecord{n * 10, n, n, 0});
    }
    for (int32_t n : row.auxiliaryNumbers) {
        al->Append(new PointRecord{n * 20, n, n, 1});
    }
    bool accepted = model.SetPoints(cl, al);
    EXPECT_EQ(accepted, row.accepted);
    if (accepted) {
        // Accepted lists are taken over as they are: the model's current lists are the very
        // objects passed in.
        EXPECT_EQ(model.GetControllerPoints(), cl);
        EXPECT_EQ(model.GetAuxiliaryPoints(), al);
        EXPECT_EQ(model.GetUndoCount(), 0u);
        EXPECT_EQ(model.GetRedoCount(), 0u);
        ASSERT_EQ(listener.Codes(), (std::vector<int32_t>{NOTIFY_POINTS_SET}));
        EXPECT_EQ(listener.received[0].p1, reinterpret_cast<intptr_t>(cl));
        // Nothing left that points at the deleted points (ASan).
        EXPECT_FALSE(UndoCommand(&model));
        EXPECT_FALSE(RedoCommand(&model));
    } else {
        EXPECT_TRUE(listener.received.empty());
        // After a refusal the one pair still stands at (1, 1), where the undone move put it back.
        EXPECT_EQ(Triples(model.GetControllerPoints()), (Triples3{{1, 1, 1}}));
        EXPECT_EQ(model.GetUndoCount(), 1u);
        EXPECT_EQ(model.GetRedoCount(), 1u);
        // Refused lists stay the caller's.
        CQuillmapModel::DeleteListPoints(cl);
        CQuillmapModel::DeleteListPoints(al);
        delete cl;
        delete al;
    }
}

// The table expects acceptance only for equal lengths, at most 256 pairs, and numbers running 1,
// 2, 3 in order in both lists. Two empty lists are accepted.
const SetPointsCase setPointsCases[] = {
    {"three_pairs", {1, 2, 3}, {1, 2, 3}, true},     {"empty", {}, {}, true},
    {"pair_limit", OneTo(256), OneTo(256), true},    {"over_the_pair_limit", OneTo(257), OneTo(257), false},
    {"unequal_lengths", {1, 2, 3}, {1, 2}, false},   {"gap_in_numbers", {1, 3}, {1, 3}, false},
    {"numbers_out_of_order", {2, 1}, {2, 1}, false}, {"auxiliary_misnumbered", {1, 2}, {1, 1}, false},
    {"zero_based", {0, 1}, {0, 1}, false},
};

// The row names are already valid test names, so they are used unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, SetPointsTest, ::testing::ValuesIn(setPointsCases),
                         [](const ::testing::TestParamInfo<SetPointsCase>& info) { return info.param.name; });

TEST_F(ModelTest, SetPointsRefusesNullsAndSharedLists)
{
    // cl holds only a null entry, so deleting the list frees everything it has. al's one record is
    // freed below with DeleteListPoints, since every call refuses it.
    auto* cl = new CPointList();
    cl->Append(nullptr);
    auto* al = new CPointList();
    al->Append(new PointRecord{1, 1, 1, 1});
    EXPECT_FALSE(model.SetPoints(cl, al));
    // The same list given for both cameras is refused, as well as a null list.
    EXPECT_FALSE(model.SetPoints(al, al));
    EXPECT_FALSE(model.SetPoints(nullptr, al));
    EXPECT_TRUE(listener.received.empty());
    CQuillmapModel::DeleteListPoints(al);
    delete cl;
    delete al;
}

// --- view changes ----------------------------------------------------------

TEST_F(ModelTest, MirrorMapsEdgesAndOnlyThatCamerasOffsets)
{
    // Pairs stand at x 0, 99 and 40 on both cameras. After the edits below: the auxiliary move of
    // pair 3 is undone, then pair 3 is deleted (removed controller x 44, auxiliary x 40), the
    // auxiliary pair 1 is moved by dx 3, and the controller pair 1 move (dx 2) waits on the redo
    // list.
    Add(0, 5, 0, 5);
    Add(99, 6, 99, 6);
    Add(40, 7, 40, 7);
    Move(0, 3, 44, 7);    // controller dx 4
    Move(1, 3, 44, 7);    // auxiliary dx 4
    UndoCommand(&model);  // auxiliary move waits on the redo list
    Delete(0, {3});       // clears redo; pair 3 goes to the removed lists
    Move(1, 1, 3, 5);     // auxiliary dx 3
    Move(0, 1, 2, 5);     // controller dx 2
    UndoCommand(&model);
    listener.Reset();

    // Mirroring camera 0 in a 100-wide view maps x to 99 - x: 0 becomes 99, 99 becomes 0, and the
    // removed controller point at 44 becomes 55. The auxiliary lists, including the removed point
    // at 40, are left as they were.
    model.MirrorPoints(0, 100, 50);
    EXPECT_EQ(Triples(model.GetControllerPoints()), (Triples3{{99, 5, 1}, {0, 6, 2}}));
    EXPECT_EQ(Triples(model.GetAuxiliaryPoints()), (Triples3{{3, 5, 1}, {99, 6, 2}}));
    EXPECT_EQ(model.GetRemovedControllerPoints()->Item(0)->x, 55);
    EXPECT_EQ(model.GetRemovedAuxiliaryPoints()->Item(0)->x, 40);
    ASSERT_EQ(listener.Codes(), (std::vector<int32_t>{NOTIFY_POINTS_MIRRORED}));
    // p1 is the mirrored camera and p2 the address of that camera's current list.
    EXPECT_EQ(listener.received[0].p1, 0);
    EXPECT_EQ(listener.received[0].p2, reinterpret_cast<intptr_t>(model.GetControllerPoints()));

    // The redone controller move goes the mirrored way: 99 - 2.
    RedoCommand(&model);
    EXPECT_EQ(model.GetControllerPoints()->Item(0)->x, 97);
    // The auxiliary move keeps its offset: 3 - 3 on undo.
    UndoCommand(&model);
    // The first undo takes back the redone controller move; the second takes back the auxiliary
    // move.
    UndoCommand(&model);
    EXPECT_EQ(model.GetAuxiliaryPoints()->Item(0)->x, 0);
}

TEST_F(ModelTest, FlipMapsRowsAndNegatesDy)
{
    Add(5, 0, 5, 0);
    Add(6, 49, 6, 49);
    Move(1, 2, 6, 40);  // auxiliary dy -9
    // Flipping camera 1 in a 100 x 50 view maps y to 49 - y: auxiliary 0 becomes 49 and the moved
    // 40 becomes 9. The move's dy of -9 turns into +9, so undo goes from 9 to 0, the flipped image
    // of the starting 49.
    model.FlipPoints(1, 100, 50);
    EXPECT_EQ(Triples(model.GetControllerPoints()), (Triples3{{5, 0, 1}, {6, 49, 2}}));
    EXPECT_EQ(Triples(model.GetAuxiliaryPoints()), (Triples3{{5, 49, 1}, {6, 9, 2}}));
    UndoCommand(&model);
    EXPECT_EQ(model.GetAuxiliaryPoints()->Item(1)->y, 0);  // 49 - 49 mirrored back: 49 - 0 - 1
}

TEST_F(ModelTest, QuarterTurnOfA200By100View)
{
    Add(0, 0, 0, 0);
    Add(199, 99, 199, 99);
    // Turn 1 of a 200 x 100 view maps (x, y) to (99 - y, x): (0, 0) becomes (99, 0) and (199, 99)
    // becomes (0, 199). Camera 1 is left untouched.
    model.RotatePoints(0, 1, 200, 100);
    EXPECT_EQ(Triples(model.GetControllerPoints()), (Triples3{{99, 0, 1}, {0, 199, 2}}));
    EXPECT_EQ(Triples(model.GetAuxiliaryPoints()), (Triples3{{0, 0, 1}, {199, 99, 2}}));
    EXPECT_EQ(model.GetRotation(0), 1);
    EXPECT_EQ(model.GetRotation(1), 0);
    // The turn argument is the turn to reach, not a step. Going back to 0 passes the size as now
    // shown, 100 x 200, and restores the starting positions.
    model.RotatePoints(0, 0, 100, 200);
    EXPECT_EQ(Triples(model.GetControllerPoints()), (Triples3{{0, 0, 1}, {199, 99, 2}}));
    EXPECT_EQ(listener.Codes().back(), NOTIFY_ROTATED_0);
}

TEST_F(ModelTest, TurnOutOfRangeChangesNothing)
{
    Add(3, 4, 5, 6);
    listener.Reset();
    // Only turns 0 to 3 are taken: 4 and -1 change neither the points nor the stored turn, and
    // nothing is notified.
    model.RotatePoints(0, 4, 200, 100);
    model.RotatePoints(0, -1, 200, 100);
    EXPECT_EQ(Triples(model.GetControllerPoints()), (Triples3{{3, 4, 1}}));
    EXPECT_EQ(model.GetRotation(0), 0);
    EXPECT_TRUE(listener.received.empty());
}

// Every (old, new) pair of turns comes back to where it started, removed
// points and move offsets included.
TEST_F(ModelTest, AllTurnPairsRoundTrip)
{
    const int32_t W = 200;
    const int32_t H = 100;
    // Pair 3 is deleted so a removed point takes part, and the move of pair 2 (dx 5, dy -10) is
    // the last command, so its offsets can be read back.
    Add(3, 7, 3, 7);
    Add(150, 90, 150, 90);
    Add(60, 20, 60, 20);
    Delete(0, {3});
    Move(0, 2, 155, 80);
    for (int32_t from = 0; from < 4; from++) {
        for (int32_t to = 0; to < 4; to++) {
            // w and h are the view size while the controller is at turn `from`: 200 x 100 for even
            // turns and 100 x 200 for odd ones.
            int32_t w = (from % 2 == 0) ? W : H;
            int32_t h = (from % 2 == 0) ? H : W;
            // The controller is first brought to turn `from`. The size passed is the one shown at
            // the controller's current turn, since each call must be given the view as it stands
            // before the change.
            model.RotatePoints(0, from, model.GetRotation(0) % 2 == 0 ? W : H,
                               model.GetRotation(0) % 2 == 0 ? H : W);
            Triples3 before = Triples(model.GetControllerPoints());
            Triples3 removedBefore = Triples(model.GetRemovedControllerPoints());
            // The move is the last command on the undo list. Its offsets are read before the turn
            // and compared after the return trip.
            auto* move = static_cast<CMovePointCommand*>(model.GetUndoList().Item(model.GetUndoCount() - 1));
            int32_t dx = move->GetDx();
            int32_t dy = move->GetDy();
            // Turning to `to` uses from's shown size; turning back uses to's shown size, tw x th.
            model.RotatePoints(0, to, w, h);
            int32_t tw = (to % 2 == 0) ? W : H;
            int32_t th = (to % 2 == 0) ? H : W;
            model.RotatePoints(0, from, tw, th);
            EXPECT_EQ(Triples(model.GetControllerPoints()), before) << from << " -> " << to;
            EXPECT_EQ(Triples(model.GetRemovedControllerPoints()), removedBefore) << from << " -> " << to;
            EXPECT_EQ(move->GetDx(), dx) << from << " -> " << to;
            EXPECT_EQ(move->GetDy(), dy) << from << " -> " << to;
        }
    }
}

// Into a view half the picture's size: the view positions (removed points
// too, suggestions not) are truncated; the picture positions and the move
// offsets, in picture pixels, stay, and the way back gives every position back.
TEST_F(ModelTest, ScalingMakesViewPositionsAndKeepsPicturePositionsAndOffsets)
{
    // After these edits, the moved controller point stands at (7, 1), its partner at (7, 9), and
    // the removed controller point at (100, 200). The one suggestion is at (10, 10).
    Add(3, 5, 7, 9);
    Add(100, 200, 300, 400);
    Delete(0, {2});
    Move(0, 1, 7, 1);  // dx 4, dy -4
    auto* sc = new CPointList();
    sc->Append(new PointRecord{10, 10, 1, 0});
    model.SetSuggestedPoints(sc, nullptr);
    delete sc;
    listener.Reset();

    // Halving both views makes each view position the picture position times 0.5, truncated: (7,
    // 1) shows at (3, 0), (7, 9) at (3, 4) and the removed (100, 200) at (50, 100). The suggestion
    // stays at (10, 10).
    ShowViews(&model, wxSize(1000, 1000), wxSize(500, 500));
    EXPECT_TRUE(model.IsScaled(0));
    EXPECT_TRUE(model.IsScaled(1));
    EXPECT_EQ(Triples(model.GetControllerPoints()), (Triples3{{3, 0, 1}}));
    EXPECT_EQ(Triples(model.GetAuxiliaryPoints()), (Triples3{{3, 4, 1}}));
    EXPECT_EQ(Triples(model.GetRemovedControllerPoints()), (Triples3{{50, 100, 2}}));
    EXPECT_EQ(Triples(model.GetSuggestedControllerPoints()), (Triples3{{10, 10, 1}}));
    // The picture position is still the exact (7, 1) even though the view shows (3, 0).
    PicturePosition moved = model.GetPicturePosition(model.GetControllerPoints()->Item(0));
    EXPECT_EQ(moved.x, 7);
    EXPECT_EQ(moved.y, 1);
    auto* move = static_cast<CMovePointCommand*>(model.GetUndoList().Item(model.GetUndoCount() - 1));
    EXPECT_EQ(move->GetDx(), 4);
    EXPECT_EQ(move->GetDy(), -4);
    ASSERT_EQ(listener.Codes(), (std::vector<int32_t>{NOTIFY_POINTS_SCALED}));

    // Back to equal sizes, the exact picture positions return, not the halved ones doubled: (7, 1)
    // rather than (6, 0).
    ShowViews(&model, wxSize(1000, 1000), wxSize(1000, 1000));
    EXPECT_FALSE(model.IsScaled(0));
    EXPECT_EQ(Triples(model.GetControllerPoints()), (Triples3{{7, 1, 1}}));
    EXPECT_EQ(Triples(model.GetAuxiliaryPoints()), (Triples3{{7, 9, 1}}));
    EXPECT_EQ(Triples(model.GetRemovedControllerPoints()), (Triples3{{100, 200, 2}}));
}

TEST_F(ModelTest, HalvingThePictureTruncatesOddCoordinates)
{
    Add(3, 5, 3, 5);
    ShowViews(&model, wxSize(1000, 1000), wxSize(500, 500));
    // 3 and 5 times 0.5 truncate to 1 and 2.
    EXPECT_EQ(Triples(model.GetControllerPoints()), (Triples3{{1, 2, 1}}));
}

TEST_F(ModelTest, ScaleFromOrToAnEmptySizeIsRefused)
{
    Add(3, 5, 3, 5);
    listener.Reset();
    // A zero or negative width or height of the picture or of the view is refused by both
    // ScalePoints and SetViewScale. Neither camera becomes scaled and nothing is notified.
    EXPECT_FALSE(model.ScalePoints(0, 1000, 500, 500));
    EXPECT_FALSE(model.ScalePoints(1000, 0, 500, 500));
    EXPECT_FALSE(model.ScalePoints(1000, 1000, 0, 500));
    EXPECT_FALSE(model.ScalePoints(1000, 1000, 500, -1));
    EXPECT_FALSE(model.SetViewScale(0, 0, 1000, 500, 500));
    EXPECT_FALSE(model.SetViewScale(0, 1000, -1, 500, 500));
    EXPECT_FALSE(model.SetViewScale(1, 1000, 1000, 0, 500));
    EXPECT_FALSE(model.SetViewScale(1, 1000, 1000, 500, 0));
    EXPECT_FALSE(model.IsScaled(0));
    EXPECT_FALSE(model.IsScaled(1));
    EXPECT_EQ(Triples(model.GetControllerPoints()), (Triples3{{3, 5, 1}}));
    EXPECT_TRUE(listener.received.empty());
}

// Flip, mirror and turn the view picture with wxImage; the current point, a
// move's undo and a removed point's return must all land on their marked
// pixels.
TEST_F(ModelTest, ViewChangesFollowThePicture)
{
    const int W = 7;
    const int H = 5;
    // The test reads FindMark(view, value) as the view pixel showing the camera pixel marked with
    // that value, and compares each model position with it.
    wxImage camera = MarkedPicture(W, H);
    Mark(&camera, 1, 1, 100);  // where the moved point started
    Mark(&camera, 5, 3, 150);  // where it was moved to
    Mark(&camera, 2, 4, 200);  // the deleted pair's point

    Add(1, 1, 1, 1);
    Add(2, 4, 2, 4);
    // The controller point of pair 1 moves from the 100 mark to the 150 mark, then pair 2, on the
    // 200 mark, is deleted. Both commands stay for the undo checks after the loop.
    Move(0, 1, 5, 3);
    Delete(0, {2});

    bool flip = false;
    bool mirror = false;
    int rotation = 0;
    struct Change {
        char kind;
        int turn;
    };
    const Change changes[] = {{'r', 1}, {'f', 0}, {'m', 0}, {'r', 3}, {'f', 0}, {'r', 2},
                              {'m', 0}, {'r', 1}, {'m', 0}, {'r', 0}, {'f', 0}};
    for (const Change& change : changes) {
        // shown is the view before the change; its size is what the model is given, as the frame
        // would pass it.
        wxImage shown = ViewPicture(camera, flip, mirror, rotation);
        if (change.kind == 'f') {
            model.FlipPoints(0, shown.GetWidth(), shown.GetHeight());
            // flip and mirror toggle and the turn is absolute, matching how the model is told.
            flip = !flip;
        } else if (change.kind == 'm') {
            model.MirrorPoints(0, shown.GetWidth(), shown.GetHeight());
            mirror = !mirror;
        } else {
            model.RotatePoints(0, change.turn, shown.GetWidth(), shown.GetHeight());
            rotation = change.turn;
        }
        // After each change, pair 1's current view position must be the pixel where the view now
        // shows the 150 mark.
        wxImage view = ViewPicture(camera, flip, mirror, rotation);
        PointRecord* p = model.GetControllerPoints()->Item(0);
        EXPECT_EQ(wxPoint(p->x, p->y), FindMark(view, 150)) << change.kind << change.turn;
    }

    wxImage view = ViewPicture(camera, flip, mirror, rotation);
    // Undoing the delete puts pair 2 back at entry 1. It must stand on the 200 mark, so the
    // removed point followed every change while it was out of the list.
    UndoCommand(&model);  // the delete
    PointRecord* removed = model.GetControllerPoints()->Item(1);
    EXPECT_EQ(wxPoint(removed->x, removed->y), FindMark(view, 200));
    // The move's offsets must have been turned and mirrored along with the view, or this undo
    // would miss the 100 mark.
    UndoCommand(&model);  // the move
    PointRecord* moved = model.GetControllerPoints()->Item(0);
    EXPECT_EQ(wxPoint(moved->x, moved->y), FindMark(view, 100));
    RedoCommand(&model);
    EXPECT_EQ(wxPoint(moved->x, moved->y), FindMark(view, 150));

    // And back to the camera picture for the mapping library.
    CPointList copies;
    model.CopyPoints(&copies, 0);
    CPointList none;
    // ViewState is filled as {flip, mirror, width, height} of the view as finally shown; the
    // unturned auxiliary view has no flags.
    ViewState controllerView = {flip, mirror, view.GetWidth(), view.GetHeight()};
    ViewState auxiliaryView = {0, 0, W, H};
    // With full view off, mapping the copies back must give the camera pixels the points were put
    // on: the moved point at (5, 3) and the restored pair 2 at (2, 4).
    ASSERT_TRUE(model.MapPointsToCameras(false, controllerView, auxiliaryView, &copies, &none, W, H, W, H));
    EXPECT_EQ(Triples(&copies), (Triples3{{5, 3, 1}, {2, 4, 2}}));
    // The copies are the caller's records, so the test frees them.
    CQuillmapModel::DeleteListPoints(&copies);
}

TEST_F(ModelTest, CopyPointsMakesTheCallersCopies)
{
    Add(1, 2, 3, 4);
    Add(5, 6, 7, 8);
    CPointList copies;
    // Camera 1 is copied, so the copies hold the auxiliary positions (3, 4) and (7, 8) with their
    // numbers.
    model.CopyPoints(&copies, 1);
    ASSERT_EQ(Triples(&copies), (Triples3{{3, 4, 1}, {7, 8, 2}}));
    EXPECT_NE(copies.Item(0), model.GetAuxiliaryPoints()->Item(0));
    // Changing a copy must leave the model's record untouched, which shows the copies are separate
    // objects.
    copies.Item(0)->x = 99;
    EXPECT_EQ(model.GetAuxiliaryPoints()->Item(0)->x, 3);
    CQuillmapModel::DeleteListPoints(&copies);
}

TEST_F(ModelTest, ClearEmptiesEverythingButKeepsTheTurns)
{
    Add(1, 2, 3, 4);
    Add(5, 6, 7, 8);
    Delete(0, {1});
    UndoCommand(&model);
    // Camera 1 is turned to 2 before Clear, to show that Clear keeps the turn while dropping
    // points and commands.
    model.RotatePoints(1, 2, 100, 100);
    model.Clear();
    EXPECT_EQ(model.GetPointCount(), 0u);
    EXPECT_TRUE(model.GetRemovedControllerPoints()->IsEmpty());
    EXPECT_EQ(model.GetUndoCount(), 0u);
    EXPECT_EQ(model.GetRedoCount(), 0u);
    EXPECT_EQ(model.GetRotation(1), 2);
    // After Clear, numbering starts again at 1.
    Add(9, 9, 9, 9);
    EXPECT_EQ(Triples(model.GetControllerPoints()), (Triples3{{9, 9, 1}}));
}

// --- switching between full and regional view --------------------------------

// Camera pictures and full-view sides where the scale is not a whole number,
// and one where the full view enlarges the picture.
const struct SwitchCase {
    // width and height are the camera picture; side is the full view's square side. 1920 in 627
    // gives a scale of about 3.06, and 400 x 300 in 627 enlarges the picture.
    int32_t width, height, side;
} kSwitchCases[] = {{1920, 1920, 627}, {1000, 800, 600}, {1280, 960, 500}, {400, 300, 627}};

// Label used in SCOPED_TRACE, for example "1000x800 in 600".
std::string Describe(const SwitchCase& c)
{
    return std::to_string(c.width) + "x" + std::to_string(c.height) + " in " + std::to_string(c.side);
}

void ToFullView(CQuillmapModel* m, const SwitchCase& c)
{
    // Full view shows each camera picture on a side x side square.
    ShowViews(m, wxSize(c.width, c.height), wxSize(c.side, c.side));
}

void ToRegionalView(CQuillmapModel* m, const SwitchCase& c)
{
    // Regional view is the picture at its own size, so view and picture positions coincide.
    ShowViews(m, wxSize(c.width, c.height), wxSize(c.width, c.height));
}

wxSize Shown(const SwitchCase& c, int32_t rotation)
{
    // Odd turns swap the sides: 1000 x 800 turned once shows as 800 x 1000.
    return rotation % 2 == 0 ? wxSize(c.width, c.height) : wxSize(c.height, c.width);
}

using Positions = std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>>;  // x, y, number, camera

// What no switch may change: the picture positions of every point, current and
// removed, the move offsets waiting in both lists, and the camera-picture
// pixels that a save or a table takes.
struct WorkState {
    // Picture positions as (x, y, number, camera), in the order ViewPositions lists them.
    Positions pictures;
    // (dx, dy) of every move command, undo list first and then redo list.
    std::vector<std::pair<int32_t, int32_t>> offsets;
    // What MapPointsToCameras gives for copies of the current points: the camera-picture pixels a
    // save or table would take.
    Positions camera;
};

// Lets EXPECT_EQ compare two states field by field.
bool operator==(const WorkState& a, const WorkState& b)
{
    return a.pictures == b.pictures && a.offsets == b.offsets && a.camera == b.camera;
}

// Prints only x and y for positions, which is enough to spot a moved point in a failure message.
std::ostream& operator<<(std::ostream& out, const WorkState& w)
{
    out << "pictures:";
    for (const auto& p : w.pictures)
        out << " " << std::get<0>(p) << "," << std::get<1>(p);
    out << "; offsets:";
    for (const auto& o : w.offsets)
        out << " " << o.first << "," << o.second;
    out << "; camera:";
    for (const auto& p : w.camera)
        out << " " << std::get<0>(p) << "," << std::get<1>(p);
    return out;
}

// Lists the current and removed view positions of both cameras in a fixed order, so two calls
// compare entry by entry.
Positions ViewPositions(const CQuillmapModel& m)
{
    Positions out;
    for (const CPointList* list : {m.GetControllerPoints(), m.GetRemovedControllerPoints(),
                                   m.GetAuxiliaryPoints(), m.GetRemovedAuxiliaryPoints()}) {
        for (const PointRecord* p : *list)
            out.emplace_back(p->x, p->y, p->number, p->camera);
    }
    return out;
}

// viewSize: the view pictures as shown now; the boxes are unchecked.
WorkState StateOf(const CQuillmapModel& m, bool fullView, const wxSize viewSize[2], const SwitchCase& c)
{
    WorkState w;
    for (const CPointList* list : {m.GetControllerPoints(), m.GetRemovedControllerPoints(),
                                   m.GetAuxiliaryPoints(), m.GetRemovedAuxiliaryPoints()}) {
        for (const PointRecord* p : *list) {
            PicturePosition at = m.GetPicturePosition(p);
            w.pictures.emplace_back(at.x, at.y, p->number, p->camera);
        }
    }
    // Only move commands carry offsets. Commands of any other kind are skipped, and the kind check
    // decides which ones are cast to CMovePointCommand.
    for (const CCommandList* list : {&m.GetUndoList(), &m.GetRedoList()}) {
        for (const auto& command : *list) {
            if (command->GetKind() == CMD_MOVE_POINT) {
                auto* move = static_cast<const CMovePointCommand*>(command.get());
                w.offsets.emplace_back(move->GetDx(), move->GetDy());
            }
        }
    }
    CPointList controller;
    CPointList auxiliary;
    m.CopyPoints(&controller, 0);
    m.CopyPoints(&auxiliary, 1);
    ViewState cv = {0, 0, viewSize[0].x, viewSize[0].y};
    ViewState av = {0, 0, viewSize[1].x, viewSize[1].y};
    // The copies are mapped in place to camera pixels, and the result is checked as part of the
    // state.
    EXPECT_TRUE(m.MapPointsToCameras(fullView, cv, av, &controller, &auxiliary, c.width, c.height, c.width,
                                     c.height));
    for (const CPointList* list : {&controller, &auxiliary}) {
        for (const PointRecord* p : *list)
            w.camera.emplace_back(p->x, p->y, p->number, p->camera);
    }
    // The copies belong to this function and are freed once read.
    CQuillmapModel::DeleteListPoints(&controller);
    CQuillmapModel::DeleteListPoints(&auxiliary);
    return w;
}

// Pairs across the views shown as cw x ch and aw x ah (corners included),
// two moves, a deleted pair and a move waiting for its redo.
void FillWork(CQuillmapModel* m, wxSize cs, wxSize as)
{
    // The twelve controller positions are the four corners, the middle, and places built with % or
    // division so they fall inside any view size used here.
    const int32_t w = cs.x;
    const int32_t h = cs.y;
    const int32_t at[][2] = {{0, 0},
                             {w - 1, h - 1},
                             {w - 1, 0},
                             {0, h - 1},
                             {w / 2, h / 2},
                             {961 % w, 961 % h},
                             {493 % w, 390 % h},
                             {w / 3, h / 7},
                             {w / 7 + 1, h / 3 + 2},
                             {w - 2, h / 2 + 1},
                             {13, h - 3},
                             {w / 2 + 5, 17}};
    for (const auto& p : at) {
        m->ClearRedo();
        // The auxiliary position is derived from the controller one: (0, 0) gives (3 % as.x, 1 %
        // as.y), which is (3, 1) for any larger view.
        m->AddPointPair(p[0], p[1], (p[0] * 7 + 3) % as.x, (p[1] * 5 + 1) % as.y);
    }
    m->ClearRedo();
    // Pair 4's controller point moves, and pair 6's auxiliary point moves to near the right edge.
    m->MovePoint(m->GetControllerPoints()->Item(3), w / 4 + 3, h / 5 + 1);
    m->ClearRedo();
    m->MovePoint(m->GetAuxiliaryPoints()->Item(5), as.x - 5, 3);
    CPointList selection;
    CPointList partners;
    // Pair 2, made at the bottom-right corner, is deleted with its partner given directly, so
    // removed points take part.
    selection.Append(m->GetControllerPoints()->Item(1));
    partners.Append(m->GetAuxiliaryPoints()->Item(1));
    m->ClearRedo();
    m->DeletePoints(&selection, &partners);
    m->ClearRedo();
    // After the delete, entry 0 is still pair 1. Its move is undone at once, so one move waits on
    // the redo list.
    m->MovePoint(m->GetControllerPoints()->Item(0), 11, 12);
    UndoCommand(m);
}

// Any number of round trips, whatever turn the views have, gives back every
// position of the first regional view; each full view shows the same, near
// where the picture's content lies; saving in full view gives what saving in
// regional view gives.
TEST(ModelViewSwitch, RoundTripsKeepEveryPointWhereItStands)
{
    for (const SwitchCase& c : kSwitchCases) {
        for (int32_t turn = 0; turn < 4; turn++) {
            SCOPED_TRACE(Describe(c) + ", controller turned " + std::to_string(turn));
            CQuillmapModel m;
            // The turn is set on an empty model. The size passed is the unturned picture, the view
            // shown at turn 0.
            m.RotatePoints(0, turn, c.width, c.height);
            // The controller shows the turned picture; the auxiliary view stays unturned.
            const wxSize regional[2] = {Shown(c, turn), Shown(c, 0)};
            const wxSize full[2] = {wxSize(c.side, c.side), wxSize(c.side, c.side)};
            FillWork(&m, regional[0], regional[1]);
            const Positions firstViews = ViewPositions(m);
            // The reference state: picture positions, offsets and saved camera pixels in the first
            // regional view.
            const WorkState first = StateOf(m, false, regional, c);
            Positions fullViews;
            for (int trip = 1; trip <= 4; trip++) {
                ToFullView(&m, c);
                EXPECT_EQ(StateOf(m, true, full, c), first) << "full view, trip " << trip;
                Positions views = ViewPositions(m);
                // The first full view's positions are kept, and every later trip must show exactly
                // the same pixels, so the positions do not drift from trip to trip.
                if (trip == 1)
                    fullViews = views;
                EXPECT_EQ(views, fullViews) << "full view, trip " << trip;
                for (size_t i = 0; i < views.size(); i++) {
                    int32_t camera = std::get<3>(views[i]);
                    // fx and fy are view pixels per picture pixel. For 1920 in 627 that is about
                    // 0.33, so the allowed error is 1 plus that factor, one truncation on each
                    // side.
                    double fx = static_cast<double>(c.side) / regional[camera].x;
                    double fy = static_cast<double>(c.side) / regional[camera].y;
                    // The view pixel that shows the picture pixel, up to the truncations.
                    EXPECT_NEAR(std::get<0>(views[i]), std::get<0>(firstViews[i]) * fx, 1.0 + fx) << i;
                    EXPECT_NEAR(std::get<1>(views[i]), std::get<1>(firstViews[i]) * fy, 1.0 + fy) << i;
                }
                ToRegionalView(&m, c);
                // Back in regional view, every view position must equal the first one exactly,
                // removed points included.
                EXPECT_EQ(ViewPositions(m), firstViews) << "regional view, trip " << trip;
                EXPECT_EQ(StateOf(m, false, regional, c), first) << "regional view, trip " << trip;
            }
        }
    }
}

// A pair added or moved in full view stands where the click puts it on the
// camera picture, and stays there through later switches; the full view shows
// it again on the pixel clicked.
TEST(ModelViewSwitch, PointsMadeInFullViewKeepTheirPlace)
{
    for (const SwitchCase& c : kSwitchCases) {
        SCOPED_TRACE(Describe(c));
        CQuillmapModel m;
        ToFullView(&m, c);
        // fx and fy are picture pixels per view pixel. For 1000 x 800 in 600 they are about 1.67
        // and 1.33.
        const float fx = static_cast<float>(c.width) / static_cast<float>(c.side);
        const float fy = static_cast<float>(c.height) / static_cast<float>(c.side);
        const int32_t s = c.side;
        const int32_t clicks[][2] = {{0, 0},         {s - 1, s - 1}, {301, 457},
                                     {s / 3, s / 7}, {s - 2, 1},     {97, 98}};
        for (const auto& v : clicks) {
            m.ClearRedo();
            // The auxiliary click mirrors the controller's across the square, so both cameras get
            // points near both edges.
            m.AddPointPair(v[0], v[1], s - 1 - v[0], v[1]);
        }
        m.ClearRedo();
        // Pair 3 moves from its click at (301, 457) to (302, 455), so a move is checked along with
        // the adds.
        m.MovePoint(m.GetControllerPoints()->Item(2), 302, 455);
        auto expectPictures = [&](const char* when) {
            for (size_t k = 0; k < m.GetPointCount(); k++) {
                // Pair 3 is expected at its move target; the other pairs at their clicks.
                int32_t vx = k == 2 ? 302 : clicks[k][0];
                int32_t vy = k == 2 ? 455 : clicks[k][1];
                PicturePosition at = m.GetPicturePosition(m.GetControllerPoints()->Item(k));
                EXPECT_EQ(at.x, ScaleCoordinate(vx, fx)) << when << ", pair " << k + 1;
                EXPECT_EQ(at.y, ScaleCoordinate(vy, fy)) << when << ", pair " << k + 1;
            }
        };
        expectPictures("as made");
        const Positions clicked = ViewPositions(m);
        for (int trip = 1; trip <= 3; trip++) {
            ToRegionalView(&m, c);
            expectPictures("regional view");
            // In regional view each controller view position must equal its picture position.
            for (const PointRecord* p : *m.GetControllerPoints()) {
                PicturePosition at = m.GetPicturePosition(p);
                EXPECT_EQ(wxPoint(p->x, p->y), wxPoint(at.x, at.y)) << "pair " << p->number;
            }
            ToFullView(&m, c);
            expectPictures("full view");
            // Only when the picture is at least as large as the view on both axes must the full
            // view give back the clicked pixels exactly. For 400 x 300 in 627, several view pixels
            // show one picture pixel, so only the picture position is required.
            if (fx >= 1.0f && fy >= 1.0f) {
                EXPECT_EQ(ViewPositions(m), clicked) << "trip " << trip;
            }
        }
    }
}

// A move made in one view and undone in the other comes back exactly; redo
// puts it where the move put it. Every combination of views, every case.
TEST(ModelViewSwitch, UndoAndRedoAcrossSwitchesLandExactly)
{
    for (const SwitchCase& c : kSwitchCases) {
        for (int combination = 0; combination < 8; combination++) {
            // Bit 0 of the combination picks the view for the move, bit 1 for the undo and bit 2
            // for the redo, covering all eight orders.
            bool moveFull = combination & 1;
            bool undoFull = combination & 2;
            bool redoFull = combination & 4;
            SCOPED_TRACE(Describe(c) + ": move in " + (moveFull ? "full" : "regional") + ", undo in " +
                         (undoFull ? "full" : "regional") + ", redo in " + (redoFull ? "full" : "regional"));
            CQuillmapModel m;
            // The pairs are added before any scaling, so their view positions are picture
            // positions.
            m.AddPointPair(493, 390, 120, 130);
            m.AddPointPair(c.width - 40, c.height - 30, 60, 70);
            PointRecord* p = m.GetControllerPoints()->Item(0);
            const PicturePosition start = m.GetPicturePosition(p);
            bool full = false;
            // The view switches only when the wanted view differs from the current one, so
            // repeated requests do nothing.
            auto view = [&](bool wanted) {
                if (wanted && !full)
                    ToFullView(&m, c);
                else if (!wanted && full)
                    ToRegionalView(&m, c);
                full = wanted;
            };
            view(moveFull);
            m.ClearRedo();
            // The target differs by view so that each lies inside both the square and the picture
            // of every case.
            m.MovePoint(p, moveFull ? 217 : 651, moveFull ? 131 : 391);
            const PicturePosition moved = m.GetPicturePosition(p);
            view(undoFull);
            ASSERT_TRUE(UndoCommand(&m));
            EXPECT_EQ(wxPoint(m.GetPicturePosition(p).x, m.GetPicturePosition(p).y),
                      wxPoint(start.x, start.y));
            view(redoFull);
            ASSERT_TRUE(RedoCommand(&m));
            EXPECT_EQ(wxPoint(m.GetPicturePosition(p).x, m.GetPicturePosition(p).y),
                      wxPoint(moved.x, moved.y));
            // The run ends in regional view, where the view position must equal the picture
            // position of the move's end and then of its start.
            view(false);
            EXPECT_EQ(wxPoint(p->x, p->y), wxPoint(moved.x, moved.y));
            ASSERT_TRUE(UndoCommand(&m));
            EXPECT_EQ(wxPoint(p->x, p->y), wxPoint(start.x, start.y));
        }
    }
}

// Flips, mirrors and quarter turns made in full view, then back to regional
// view: every point, removed ones and move offsets included, stands where the
// same changes made in regional view put it.
TEST(ModelViewSwitch, ViewChangesInFullViewMatchThoseInRegionalView)
{
    // A step prefixed "auxiliary " acts on camera 1; any other step acts on camera 0.
    const std::vector<std::vector<std::string>> sequences = {
        {"flip"},
        {"mirror"},
        {"turn 1"},
        {"turn 2"},
        {"turn 3"},
        {"auxiliary flip", "auxiliary turn 1"},
        {"turn 1", "flip", "mirror", "turn 3", "flip", "turn 2", "auxiliary mirror", "turn 0"},
    };
    for (const SwitchCase& c : kSwitchCases) {
        for (const auto& sequence : sequences) {
            std::string name;
            for (const std::string& step : sequence)
                name += step + "; ";
            SCOPED_TRACE(Describe(c) + ": " + name);
            CQuillmapModel inFull;
            CQuillmapModel inRegional;
            const wxSize start[2] = {Shown(c, 0), Shown(c, 0)};
            // Both models get the same work in regional view; only inFull switches to full view
            // before the changes.
            FillWork(&inFull, start[0], start[1]);
            FillWork(&inRegional, start[0], start[1]);
            ToFullView(&inFull, c);
            for (const std::string& step : sequence) {
                // rfind with position 0 only matches at the start, so it tests for the prefix.
                // substr(10) drops the ten characters of "auxiliary ".
                int32_t camera = step.rfind("auxiliary ", 0) == 0 ? 1 : 0;
                std::string what = camera == 1 ? step.substr(10) : step;
                // The regional size is read from inRegional's turn before the step is applied,
                // which is the view as shown before the change.
                wxSize regional = Shown(c, inRegional.GetRotation(camera));
                for (CQuillmapModel* m : {&inFull, &inRegional}) {
                    // In full view the square is side x side whatever the turn.
                    wxSize shown = m == &inFull ? wxSize(c.side, c.side) : regional;
                    if (what == "flip")
                        m->FlipPoints(camera, shown.x, shown.y);
                    else if (what == "mirror")
                        m->MirrorPoints(camera, shown.x, shown.y);
                    else
                        m->RotatePoints(camera, std::stoi(what.substr(5)), shown.x, shown.y);
                }
            }
            ToRegionalView(&inFull, c);
            EXPECT_EQ(ViewPositions(inFull), ViewPositions(inRegional));
            // Both models made the same turns, so inRegional's turns give the shown sizes for
            // both.
            const wxSize now[2] = {Shown(c, inRegional.GetRotation(0)), Shown(c, inRegional.GetRotation(1))};
            EXPECT_EQ(StateOf(inFull, false, now, c), StateOf(inRegional, false, now, c));
        }
    }
}

// Each view has its own scale: views of other sizes, or pictures of other
// shapes, map each camera's clicks with that camera's view only.
TEST(ModelViewScale, EachCameraMapsWithItsOwnView)
{
    const struct {
        const char* name;
        wxSize picture[2];
        wxSize view[2];
    } cases[] = {
        {"views a pixel apart", {{1920, 1920}, {1920, 1920}}, {{539, 539}, {540, 540}}},
        {"a narrow controller panel", {{1920, 1920}, {1920, 1920}}, {{272, 272}, {485, 485}}},
        {"equal areas, other shapes", {{1440, 1440}, {1920, 1080}}, {{590, 590}, {590, 590}}},
        {"the other way round", {{1920, 1080}, {1440, 1440}}, {{590, 590}, {601, 601}}},
        {"a full view that enlarges", {{400, 300}, {640, 480}}, {{627, 627}, {500, 500}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CQuillmapModel m;
        for (int32_t camera = 0; camera < 2; camera++) {
            // Each camera gets its own picture and view size. ScalePoints then announces the
            // switch with the controller's sizes, on a model that has no points yet.
            ASSERT_TRUE(m.SetViewScale(camera, c.picture[camera].x, c.picture[camera].y, c.view[camera].x,
                                       c.view[camera].y));
        }
        ASSERT_TRUE(m.ScalePoints(c.picture[0].x, c.picture[0].y, c.view[0].x, c.view[0].y));
        // Corners, the middle and odd places of each view.
        auto clicks = [](wxSize v) {
            // Corners, the middle, and two odd places that stay in range for any view size.
            return std::vector<wxPoint>{{0, 0},
                                        {v.x - 1, v.y - 1},
                                        {v.x - 1, 0},
                                        {0, v.y - 1},
                                        {v.x / 2, v.y / 2},
                                        {v.x * 2 / 5, v.y * 7 / 9},
                                        {213 % v.x, 419 % v.y}};
        };
        std::vector<wxPoint> controller = clicks(c.view[0]);
        std::vector<wxPoint> auxiliary = clicks(c.view[1]);
        for (size_t k = 0; k < controller.size(); k++) {
            m.ClearRedo();
            m.AddPointPair(controller[k].x, controller[k].y, auxiliary[k].x, auxiliary[k].y);
        }
        for (int32_t camera = 0; camera < 2; camera++) {
            const std::vector<wxPoint>& made = camera == 0 ? controller : auxiliary;
            // Each camera's factor uses only its own picture and view. For the views a pixel apart
            // these are 1920/539 (about 3.562) and 1920/540 (about 3.556).
            const float fx = static_cast<float>(c.picture[camera].x) / static_cast<float>(c.view[camera].x);
            const float fy = static_cast<float>(c.picture[camera].y) / static_cast<float>(c.view[camera].y);
            const CPointList* list = camera == 0 ? m.GetControllerPoints() : m.GetAuxiliaryPoints();
            for (size_t k = 0; k < made.size(); k++) {
                PicturePosition at = m.GetPicturePosition(list->Item(k));
                EXPECT_EQ(wxPoint(at.x, at.y),
                          wxPoint(ScaleCoordinate(made[k].x, fx), ScaleCoordinate(made[k].y, fy)))
                    << "camera " << camera << ", click " << made[k].x << "," << made[k].y;
                // Every picture position must lie inside that camera's picture, and every view
                // position inside its view.
                EXPECT_TRUE(wxRect(c.picture[camera]).Contains(at.x, at.y)) << "camera " << camera;
                EXPECT_TRUE(wxRect(c.view[camera]).Contains(list->Item(k)->x, list->Item(k)->y));
            }
        }
    }
}

// The view built again at another size (the window resized, then Mirror,
// Flip, a turn or a new snapshot): the picture positions stay, the view
// positions follow the new view, and new clicks use the new view's scale.
TEST(ModelViewScale, AViewBuiltAtAnotherSizeKeepsThePicturePositions)
{
    // The controller view is rebuilt smaller than, close to, and larger than the 626 px it was
    // first shown at.
    for (wxSize rebuilt : {wxSize(531, 531), wxSize(500, 500), wxSize(900, 900)}) {
        SCOPED_TRACE(std::to_string(rebuilt.x) + " px after 626 px");
        CQuillmapModel m;
        ShowViews(&m, wxSize(1920, 1920), wxSize(626, 626));
        const wxPoint clicks[] = {{490, 308}, {12, 600}, {625, 625}, {313, 313}};
        for (const wxPoint& v : clicks) {
            m.ClearRedo();
            // The auxiliary click mirrors the controller's across the 626 view.
            m.AddPointPair(v.x, v.y, 625 - v.x, v.y);
        }
        m.ClearRedo();
        // Pair 4, clicked at (313, 313), is moved to (330, 290). Both undos below go back through
        // this move.
        m.MovePoint(m.GetControllerPoints()->Item(3), 330, 290);
        std::vector<PicturePosition> before;
        for (const PointRecord* p : *m.GetControllerPoints())
            before.push_back(m.GetPicturePosition(p));
        // Only the controller view is rebuilt; the picture size is unchanged.
        ASSERT_TRUE(m.SetViewScale(0, 1920, 1920, rebuilt.x, rebuilt.y));
        // f is picture pixels per view pixel in the rebuilt view, for example 1920 / 500 = 3.84.
        const float f = 1920.0f / static_cast<float>(rebuilt.x);
        for (size_t k = 0; k < before.size(); k++) {
            const PointRecord* p = m.GetControllerPoints()->Item(k);
            PicturePosition at = m.GetPicturePosition(p);
            EXPECT_EQ(wxPoint(at.x, at.y), wxPoint(before[k].x, before[k].y)) << "pair " << k + 1;
            // The view pixel whose span holds the picture pixel.
            EXPECT_LE(ScaleCoordinate(p->x, f), at.x) << "pair " << k + 1;
            EXPECT_GT(ScaleCoordinate(p->x + 1, f), std::min(at.x, 1919)) << "pair " << k + 1;
            EXPECT_TRUE(wxRect(rebuilt).Contains(p->x, p->y)) << "pair " << k + 1;
        }
        // The other view was not built again: its points are where they were.
        EXPECT_EQ(m.GetAuxiliaryPoints()->Item(0)->x, 625 - 490);
        m.ClearRedo();
        // A click after the rebuild must map with the new factor f, not the old 1920 / 626.
        m.AddPointPair(rebuilt.x * 4 / 5, rebuilt.y / 2, 10, 10);
        PicturePosition added = m.GetPicturePosition(m.GetControllerPoints()->Item(4));
        EXPECT_EQ(wxPoint(added.x, added.y),
                  wxPoint(ScaleCoordinate(rebuilt.x * 4 / 5, f), ScaleCoordinate(rebuilt.y / 2, f)));
        // An undo lands on the pixel the move left, whichever size showed it.
        ASSERT_TRUE(UndoCommand(&m));
        ASSERT_TRUE(UndoCommand(&m));
        PicturePosition undone = m.GetPicturePosition(m.GetControllerPoints()->Item(3));
        EXPECT_EQ(wxPoint(undone.x, undone.y),
                  wxPoint(ScaleCoordinate(313, 1920.0f / 626.0f), ScaleCoordinate(313, 1920.0f / 626.0f)));
    }
}

// A camera picture of another size (a new snapshot, or matching the other
// camera's): the points keep their places on the scene, in either view, so
// both views give the same; moves made before it undo and redo onto the
// scaled places of their ends, removed points come back on theirs.
TEST(ModelViewScale, ANewPictureSizeTakesPointsAndOffsetsAlong)
{
    const struct {
        wxSize from, to;
    } sizes[] = {{{640, 480}, {1280, 960}}, {{1920, 1920}, {1280, 960}}, {{1000, 800}, {1440, 1440}}};
    for (const auto& size : sizes) {
        for (int32_t camera = 0; camera < 2; camera++) {
            for (bool full : {false, true}) {
                SCOPED_TRACE(std::to_string(size.from.x) + "x" + std::to_string(size.from.y) + " to " +
                             std::to_string(size.to.x) + "x" + std::to_string(size.to.y) + ", camera " +
                             std::to_string(camera) + (full ? ", full view" : ", regional view"));
                // fx and fy are new picture pixels per old one, for example 2 and 2 for 640 x 480
                // to 1280 x 960.
                const float fx = static_cast<float>(size.to.x) / static_cast<float>(size.from.x);
                const float fy = static_cast<float>(size.to.y) / static_cast<float>(size.from.y);
                auto scaled = [&](wxPoint p) {
                    return wxPoint(ScaleCoordinate(p.x, fx), ScaleCoordinate(p.y, fy));
                };
                CQuillmapModel m;
                // The work starts in regional view on the old picture size.
                ShowViews(&m, size.from, size.from);
                // second is the last pixel of the old picture; its scaled place must still fall
                // inside the new picture.
                const wxPoint start(320, 240), first(401, 297), second(size.from.x - 1, size.from.y - 1);
                const wxPoint kept(17, 455);
                m.ClearRedo();
                m.AddPointPair(start.x, start.y, start.x, start.y);
                m.ClearRedo();
                m.AddPointPair(kept.x, kept.y, kept.x, kept.y);
                m.ClearRedo();
                m.AddPointPair(5, 6, 7, 8);
                CQuillmapModel* model = &m;
                // point reads the tested camera's list, and moved is that camera's pair 1.
                auto point = [model, camera](size_t k) {
                    return (camera == 0 ? model->GetControllerPoints() : model->GetAuxiliaryPoints())
                        ->Item(k);
                };
                PointRecord* moved = point(0);
                m.ClearRedo();
                m.MovePoint(moved, first.x, first.y);
                m.ClearRedo();
                m.MovePoint(moved, second.x, second.y);
                // Two moves of pair 1, the second undone, so one move's start and end lie in the
                // past and the other's wait for redo.
                ASSERT_TRUE(UndoCommand(&m));  // the second move waits for its redo
                // The third pair deleted: it must come back on its scaled place.
                CPointList selection;
                CPointList partners;
                selection.Append(m.GetControllerPoints()->Item(2));
                partners.Append(m.GetAuxiliaryPoints()->Item(2));
                m.ClearRedo();
                // Deleting pair 3 puts its points in the removed lists and clears the redo list.
                m.DeletePoints(&selection, &partners);
                // The redo list went with that edit; make the move wait again.
                m.ClearRedo();
                m.MovePoint(moved, second.x, second.y);
                ASSERT_TRUE(UndoCommand(&m));

                // For the full-view variant both cameras are first shown at 500 x 500 from the old
                // picture.
                if (full) {
                    ShowViews(&m, size.from, wxSize(500, 500));
                }
                // The new picture: as the frame builds the view for it.
                wxSize view = full ? wxSize(500, 500) : size.to;
                // Only the tested camera gets the new picture. Its view is scaled only in full
                // view, since the regional view shows the picture at its own size.
                ASSERT_TRUE(m.SetViewScale(camera, size.to.x, size.to.y, view.x, view.y));
                EXPECT_EQ(m.IsScaled(camera), full);
                auto pictureOf = [&](const PointRecord* p) {
                    PicturePosition at = m.GetPicturePosition(p);
                    return wxPoint(at.x, at.y);
                };
                // The current position of pair 1, the first move's end, must be scaled with the
                // new picture, and so must the untouched pair 2.
                EXPECT_EQ(pictureOf(moved), scaled(first));
                EXPECT_EQ(pictureOf(point(1)), scaled(kept));
                ASSERT_TRUE(RedoCommand(&m));
                EXPECT_EQ(pictureOf(moved), scaled(second));
                EXPECT_TRUE(wxRect(size.to).Contains(pictureOf(moved)));
                ASSERT_TRUE(UndoCommand(&m));
                EXPECT_EQ(pictureOf(moved), scaled(first));
                // The deleted pair must come back on the scaled place of its own camera's point:
                // (5, 6) on the controller, (7, 8) on the auxiliary.
                ASSERT_TRUE(UndoCommand(&m));  // the delete
                EXPECT_EQ(pictureOf(point(2)), scaled(camera == 0 ? wxPoint(5, 6) : wxPoint(7, 8)));
                ASSERT_TRUE(UndoCommand(&m));  // the first move
                EXPECT_EQ(pictureOf(moved), scaled(start));
                // Regional view shows the picture positions themselves.
                ASSERT_TRUE(m.SetViewScale(camera, size.to.x, size.to.y, size.to.x, size.to.y));
                ASSERT_TRUE(m.SetViewScale(1 - camera, size.from.x, size.from.y, size.from.x, size.from.y));
                EXPECT_EQ(wxPoint(moved->x, moved->y), scaled(start));
                // The other camera kept its picture.
                const CPointList* other = camera == 0 ? m.GetAuxiliaryPoints() : m.GetControllerPoints();
                // The other camera still has the old picture, so its pair 1 stands unscaled where
                // it was added.
                EXPECT_EQ(pictureOf(other->Item(0)), start);
            }
        }
    }
}

// A full view exactly as large as the picture is unscaled; a larger picture
// arriving there, then regional view: what is saved is what the view shows,
// points added afterwards included.
TEST(ModelViewScale, AFullViewAsLargeAsThePictureThenALargerPicture)
{
    CQuillmapModel m;
    // A view exactly as large as its picture is not scaled, so the add at (300, 300) is a picture
    // position.
    ShowViews(&m, wxSize(600, 600), wxSize(600, 600));
    m.AddPointPair(300, 300, 300, 300);
    // A 1200 picture arriving in the 600 view leaves the view position at (300, 300), which now
    // shows picture pixel (600, 600).
    ASSERT_TRUE(m.SetViewScale(0, 1200, 1200, 600, 600));
    ASSERT_TRUE(m.SetViewScale(1, 1200, 1200, 600, 600));
    const PointRecord* p = m.GetControllerPoints()->Item(0);
    EXPECT_EQ(wxPoint(p->x, p->y), wxPoint(300, 300));
    ShowViews(&m, wxSize(1200, 1200), wxSize(1200, 1200));
    EXPECT_EQ(wxPoint(p->x, p->y), wxPoint(600, 600));
    PicturePosition at = m.GetPicturePosition(p);
    EXPECT_EQ(wxPoint(at.x, at.y), wxPoint(600, 600));
    // In the regional 1200 view a new click is taken as a picture position unchanged.
    m.AddPointPair(900, 901, 902, 903);
    at = m.GetPicturePosition(m.GetControllerPoints()->Item(1));
    EXPECT_EQ(wxPoint(at.x, at.y), wxPoint(900, 901));
}

// The last picture column and row, at scales that are not whole numbers:
// each shows on the view, never past its edge, and every view pixel maps to
// a picture pixel.
TEST(ModelViewScale, TheLastColumnAndRowStayOnTheViewAndThePicture)
{
    const struct {
        wxSize picture;
        int32_t side;
    } cases[] = {{{1280, 960}, 627}, {{1920, 1920}, 539}, {{1920, 1920}, 540}, {{1920, 1080}, 590},
                 {{1000, 800}, 600}, {{400, 300}, 627},   {{1440, 1440}, 531}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.picture.x) + "x" + std::to_string(c.picture.y) + " in " +
                     std::to_string(c.side));
        CQuillmapModel m;
        ShowViews(&m, c.picture, c.picture);
        const int32_t w = c.picture.x;
        const int32_t h = c.picture.y;
        // k runs to the longer side so every column and every row gets a point, with min clamping
        // the shorter axis. The controller walks the diagonal; the auxiliary walks the last column
        // from bottom to top.
        for (int32_t k = 0; k < std::max(w, h); k++) {
            m.ClearRedo();
            m.AddPointPair(std::min(k, w - 1), std::min(k, h - 1), w - 1, h - 1 - std::min(k, h - 1));
        }
        // Into full view: no point, however near the last column or row, may land outside the
        // square.
        ShowViews(&m, c.picture, wxSize(c.side, c.side));
        for (const CPointList* list : {m.GetControllerPoints(), m.GetAuxiliaryPoints()}) {
            for (const PointRecord* p : *list) {
                ASSERT_TRUE(wxRect(0, 0, c.side, c.side).Contains(p->x, p->y))
                    << p->x << "," << p->y << " shows picture pixel " << m.GetPicturePosition(p).x << ","
                    << m.GetPicturePosition(p).y;
            }
        }
        m.Clear();
        // One point per view pixel along the diagonal and down the last column. Each must map to a
        // pixel inside the picture.
        for (int32_t v = 0; v < c.side; v++) {
            m.ClearRedo();
            m.AddPointPair(v, v, c.side - 1, c.side - 1 - v);
        }
        for (const CPointList* list : {m.GetControllerPoints(), m.GetAuxiliaryPoints()}) {
            for (const PointRecord* p : *list) {
                PicturePosition at = m.GetPicturePosition(p);
                ASSERT_TRUE(wxRect(c.picture).Contains(at.x, at.y))
                    << "view " << p->x << "," << p->y << " saved as " << at.x << "," << at.y;
            }
        }
    }
}

// A click on a full view, however the view is flipped, mirrored and turned,
// is the camera pixel that view pixel shows, and the point is shown again on
// the pixel clicked. The view is made as the frame makes it, with wxImage:
// the camera picture scaled to the square, then flipped, mirrored, turned.
TEST(ModelViewScale, AClickIsTheCameraPixelTheViewShowsUnderEveryFlipAndTurn)
{
    const struct {
        wxSize picture;
        int side;
    } cases[] = {{{200, 150}, 23}, {{170, 230}, 31}, {{20, 15}, 47}};
    for (const auto& c : cases) {
        const wxImage camera = TexturedPicture(c.picture.x, c.picture.y);
        // The square view is made by nearest-neighbour scaling, then flipped, mirrored and turned
        // by ViewPicture.
        const wxImage scaled = camera.Scale(c.side, c.side, wxIMAGE_QUALITY_NEAREST);
        // Bit 0 of state sets flip, bit 1 sets mirror, and the upper bits give turns 0 to 3,
        // sixteen states in all.
        for (int state = 0; state < 16; state++) {
            const bool flip = state & 1;
            const bool mirror = state & 2;
            const int turn = state >> 2;
            SCOPED_TRACE(std::to_string(c.picture.x) + "x" + std::to_string(c.picture.y) + " in " +
                         std::to_string(c.side) + (flip ? ", flipped" : "") + (mirror ? ", mirrored" : "") +
                         ", turned " + std::to_string(turn));
            const wxImage view = ViewPicture(scaled, flip, mirror, turn);
            CQuillmapModel m;
            // The turn is set on an empty model with the unturned picture size, before the views
            // are given their scales and flags.
            m.RotatePoints(0, turn, c.picture.x, c.picture.y);
            ASSERT_TRUE(m.SetViewScale(0, c.picture.x, c.picture.y, c.side, c.side, flip, mirror));
            ASSERT_TRUE(m.SetViewScale(1, c.picture.x, c.picture.y, c.side, c.side));
            std::vector<wxPoint> clicks;
            // Every pixel of the square view is clicked. The view stays side x side under any
            // turn. The auxiliary clicks all go to (0, 0).
            for (int y = 0; y < view.GetHeight(); y++) {
                for (int x = 0; x < view.GetWidth(); x++) {
                    clicks.emplace_back(x, y);
                    m.AddPointPair(x, y, 0, 0);
                }
            }
            // What a save takes: camera-picture pixels.
            CPointList copies;
            CPointList others;
            m.CopyPoints(&copies, 0);
            m.CopyPoints(&others, 1);
            const ViewState shown = {flip, mirror, c.side, c.side};
            ASSERT_TRUE(m.MapPointsToCameras(true, shown, shown, &copies, &others, c.picture.x, c.picture.y,
                                             c.picture.x, c.picture.y));
            int exact = 0;
            for (size_t k = 0; k < clicks.size(); k++) {
                const PointRecord* saved = copies.Item(k);
                // The test takes TexturePixel as the camera pixel the view shows at a view pixel,
                // and compares the saved pixel against it.
                const wxPoint seen = TexturePixel(view, clicks[k]);
                // wxImage steps through the picture in fixed point: a pixel
                // apart at most.
                ASSERT_LE(std::abs(saved->x - seen.x), 1) << "view " << clicks[k].x << "," << clicks[k].y;
                ASSERT_LE(std::abs(saved->y - seen.y), 1) << "view " << clicks[k].x << "," << clicks[k].y;
                exact += saved->x == seen.x && saved->y == seen.y;
            }
            // At least nine in ten clicks must be exact; the rest may be a pixel off, as the
            // assertions above allow.
            EXPECT_GE(exact * 10, static_cast<int>(clicks.size()) * 9);
            CQuillmapModel::DeleteListPoints(&copies);
            CQuillmapModel::DeleteListPoints(&others);
            // Built again at the same size: every point shows on a view pixel
            // of its camera pixel, the clicked one where the view shrinks.
            ASSERT_TRUE(m.SetViewScale(0, c.picture.x, c.picture.y, c.side, c.side, flip, mirror));
            for (size_t k = 0; k < clicks.size(); k++) {
                const PointRecord* p = m.GetControllerPoints()->Item(k);
                // When the picture is larger than the square on both axes, each view pixel shows
                // its own camera pixel, so the clicked pixel must come back exactly. Otherwise it
                // must come back on a view pixel showing a camera pixel at most one step away.
                if (c.picture.x > c.side && c.picture.y > c.side) {
                    ASSERT_EQ(wxPoint(p->x, p->y), clicks[k]);
                } else {
                    const wxPoint at = TexturePixel(view, wxPoint(p->x, p->y));
                    const wxPoint want = TexturePixel(view, clicks[k]);
                    ASSERT_LE(std::abs(at.x - want.x) + std::abs(at.y - want.y), 1)
                        << "view " << clicks[k].x << "," << clicks[k].y << " shown at " << p->x << ","
                        << p->y;
                }
            }
        }
    }
}

// Clear leaves the views' scales: they show what they showed until the frame
// builds them again.
TEST(ModelViewScale, ClearKeepsTheScalesOfTheViewsShown)
{
    CQuillmapModel m;
    // The pair is added before any scaling, then both views go to 600 x 600 so they are scaled
    // when Clear runs.
    m.AddPointPair(100, 100, 100, 100);
    ShowViews(&m, wxSize(1000, 800), wxSize(600, 600));
    m.Clear();
    EXPECT_TRUE(m.IsScaled(0));
    EXPECT_TRUE(m.IsScaled(1));
    // New work: regional views, then the file's points, in camera pixels.
    ShowViews(&m, wxSize(1000, 800), wxSize(1000, 800));
    auto* controller = new CPointList();
    auto* auxiliary = new CPointList();
    controller->Append(new PointRecord{961, 793, 1, 0});
    auxiliary->Append(new PointRecord{5, 6, 1, 1});
    ASSERT_TRUE(m.SetPoints(controller, auxiliary));
    PicturePosition at = m.GetPicturePosition(m.GetControllerPoints()->Item(0));
    EXPECT_EQ(wxPoint(at.x, at.y), wxPoint(961, 793));
    // A trip to full view and back must give (961, 793) exactly, with no truncation left over.
    ShowViews(&m, wxSize(1000, 800), wxSize(600, 600));
    ShowViews(&m, wxSize(1000, 800), wxSize(1000, 800));
    EXPECT_EQ(Triples(m.GetControllerPoints()), (Triples3{{961, 793, 1}}));
}

// --- randomised run against a reference ------------------------------------

// The reference keeps positions on the camera picture, so view changes leave
// it alone; the model's picture positions are mapped back by brute force, and
// in regional view its view positions are those.
struct ViewOfCamera {
    // The reference's record of one camera's view: box states and an absolute turn of 0 to 3.
    bool flip = false;
    bool mirror = false;
    int rotation = 0;
};

// The camera picture is 9 x 6, small enough for the brute-force inverse in ViewToContent.
const int kW = 9;
const int kH = 6;

// A pixel of a w x h picture to where the view shows it, flipped, mirrored
// and turned; and back by brute force.
wxPoint ContentToView(const ViewOfCamera& v, int x, int y, wxSize size = wxSize(kW, kH))
{
    // The picture is flipped first, then mirrored, then turned. Turn 1 of a 9 x 6 picture sends
    // (0, 0) to (5, 0) and (8, 5) to (0, 8).
    const int w = size.x;
    const int h = size.y;
    if (v.flip) {
        y = h - 1 - y;
    }
    if (v.mirror) {
        x = w - 1 - x;
    }
    switch (v.rotation) {
    case 1:
        return wxPoint(h - 1 - y, x);
    case 2:
        return wxPoint(w - 1 - x, h - 1 - y);
    case 3:
        return wxPoint(y, w - 1 - x);
    default:
        return wxPoint(x, y);
    }
}

// Tries every content pixel until one maps onto (x, y). A view pixel that none maps onto gives
// (-1, -1).
wxPoint ViewToContent(const ViewOfCamera& v, int x, int y, wxSize size = wxSize(kW, kH))
{
    for (int cy = 0; cy < size.y; cy++) {
        for (int cx = 0; cx < size.x; cx++) {
            if (ContentToView(v, cx, cy, size) == wxPoint(x, y)) {
                return wxPoint(cx, cy);
            }
        }
    }
    return wxPoint(-1, -1);
}

wxSize ShownSize(const ViewOfCamera& v)
{
    // Odd turns show the 9 x 6 picture as 6 x 9.
    return v.rotation % 2 == 0 ? wxSize(kW, kH) : wxSize(kH, kW);
}

using RefState = std::vector<std::vector<wxPoint>>;  // [camera][pair] on the camera picture

TEST_F(ModelTest, RandomEditsMatchTheReference)
{
    model.RemoveListener(&listener);  // keep the run quiet
    // Each seed seeds its own mt19937, so a failing run repeats exactly for its seed.
    for (unsigned seed = 1; seed <= 20; seed++) {
        std::mt19937 random(seed);
        // pick returns a value in [0, n). Every call passes a positive n; the delete branch only
        // runs when there are pairs.
        auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        // The model is reused across seeds. Clear keeps turns and scales, so both views are reset
        // to turn 0 and regional view below.
        model.Clear();
        for (int camera = 0; camera < 2; camera++) {
            model.RotatePoints(camera, 0, ShownSize(ViewOfCamera()).x, ShownSize(ViewOfCamera()).y);
            // The last seed may have ended in full view.
            ASSERT_TRUE(model.SetViewScale(camera, kW, kH, kW, kH));
        }
        ViewOfCamera views[2];
        // history holds one reference state per undo step, and position marks the current one.
        // Undo and redo only move position.
        std::vector<RefState> history = {RefState(2)};
        size_t position = 0;
        // Full view shows the camera picture on a square: smaller on both
        // axes, or smaller on one and larger on the other.
        bool full = false;
        // Even seeds use a 4-pixel square, smaller than both sides of 9 x 6. Odd seeds use 7,
        // smaller than 9 but larger than 6.
        const int side = seed % 2 == 0 ? 4 : 7;

        // A random pixel of the view as shown now: the square in full view, otherwise the picture
        // with its turn.
        auto viewPoint = [&](int camera) {
            wxSize s = full ? wxSize(side, side) : ShownSize(views[camera]);
            return wxPoint(pick(s.x), pick(s.y));
        };
        // Where a view position lies on the camera picture: in full view the
        // camera pixel that the view pixel shows, the view being the picture
        // scaled to the square, then flipped, mirrored and turned.
        auto content = [&](int camera, wxPoint v) {
            // In regional view the view shows the camera picture directly, so only the flip,
            // mirror and turn are undone.
            if (!full) {
                return ViewToContent(views[camera], v.x, v.y);
            }
            // The turned square keeps its size, so the inverse is taken on a side x side square
            // and then scaled to the 9 x 6 picture.
            wxPoint u = ViewToContent(views[camera], v.x, v.y, wxSize(side, side));
            return wxPoint(ScaleCoordinate(u.x, static_cast<float>(kW) / static_cast<float>(side)),
                           ScaleCoordinate(u.y, static_cast<float>(kH) / static_cast<float>(side)));
        };
        // As the frame builds a view: at its size, with its boxes.
        auto build = [&](int camera) {
            wxSize view = full ? wxSize(side, side) : wxSize(kW, kH);
            return model.SetViewScale(camera, kW, kH, view.x, view.y, views[camera].flip,
                                      views[camera].mirror);
        };
        // A new edit drops every state after position, as the model drops its redo list, and then
        // appends the new state.
        auto commit = [&](RefState next) {
            history.resize(position + 1);
            history.push_back(next);
            position++;
        };

        for (int step = 0; step < 150; step++) {
            const RefState& now = history[position];
            size_t pairs = now[0].size();
            // op 0 adds (so does 1 when there are no pairs), 1 moves, 2 deletes, 3 deletes all on
            // one draw in four, 4 converts a suggestion, 5 undoes, 6 redoes, 7 flips, 8 mirrors, 9
            // turns and 10 switches views. An op 2 or 3 that misses its condition does nothing.
            int op = pick(11);
            if (op == 0 || (op == 1 && pairs == 0)) {
                wxPoint c = viewPoint(0);
                wxPoint a = viewPoint(1);
                RefState next = now;
                next[0].push_back(content(0, c));
                next[1].push_back(content(1, a));
                Add(c.x, c.y, a.x, a.y);
                commit(next);
            } else if (op == 1) {
                int camera = pick(2);
                int index = pick(static_cast<int>(pairs));
                wxPoint to = viewPoint(camera);
                RefState next = now;
                next[camera][index] = content(camera, to);
                // A drop on the pixel the point stands on moves nothing.
                const PointRecord* p = Current(camera)->Item(static_cast<size_t>(index));
                // A drop counts as no move only when both the camera pixel and the view position
                // are unchanged. In full view, a different view pixel can show the same camera
                // pixel and still be a move.
                bool same = next[camera][index] == now[camera][index] && p->x == to.x && p->y == to.y;
                if (same) {
                    // The controller's protocol keeps the redo list for it.
                    EXPECT_FALSE(
                        model.MovePoint(Current(camera)->Item(static_cast<size_t>(index)), to.x, to.y));
                } else {
                    // Move takes the one-based number, hence index + 1.
                    Move(camera, index + 1, to.x, to.y);
                    commit(next);
                }
            } else if (op == 2 && pairs > 0) {
                // One pair, or two in ascending order, from either view.
                int first = pick(static_cast<int>(pairs));
                std::vector<int32_t> numbers = {first + 1};
                if (pairs > 1 && pick(2) == 0) {
                    int second = pick(static_cast<int>(pairs));
                    if (second != first) {
                        numbers = {std::min(first, second) + 1, std::max(first, second) + 1};
                    }
                }
                RefState next = now;
                for (int camera = 0; camera < 2; camera++) {
                    // Erasing the higher number first keeps the lower index valid: for numbers {2,
                    // 4}, entry 3 is erased and then entry 1.
                    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
                        next[camera].erase(next[camera].begin() + (*it - 1));
                    }
                }
                // The delete comes from a random view; the helper adds the partners from the other
                // view.
                Delete(pick(2), numbers);
                commit(next);
            } else if (op == 3 && pick(4) == 0) {
                if (pairs == 0) {
                    // With no pairs, delete all must refuse and leave the history as it is.
                    EXPECT_FALSE(model.DeleteAllPoints());
                } else {
                    DeleteAll();
                    commit(RefState(2));
                }
            } else if (op == 4) {
                // A single controller suggestion is set and converted at once. The conversion adds
                // a pair at the drawn view pixels, like an add.
                auto* suggested = new CPointList();
                suggested->Append(new PointRecord{0, 0, 1, 0});
                model.SetSuggestedPoints(suggested, nullptr);
                delete suggested;
                wxPoint c = viewPoint(0);
                wxPoint a = viewPoint(1);
                RefState next = now;
                next[0].push_back(content(0, c));
                next[1].push_back(content(1, a));
                model.ClearRedo();
                model.ConvertControllerSuggestion(model.GetSuggestedControllerPoints()->Item(0), c.x, c.y,
                                                  a.x, a.y);
                commit(next);
            } else if (op == 5) {
                // Undo must succeed exactly when there is an earlier state to return to, and redo
                // exactly when a later one is kept.
                EXPECT_EQ(UndoCommand(&model), position > 0);
                if (position > 0) {
                    position--;
                }
            } else if (op == 6) {
                EXPECT_EQ(RedoCommand(&model), position + 1 < history.size());
                if (position + 1 < history.size()) {
                    position++;
                }
            } else if (op == 10) {
                // The switch rebuilds both views at the new size before ScalePoints, the order
                // ShowViews also uses.
                full = !full;
                ASSERT_TRUE(build(0) && build(1));
                ASSERT_TRUE(model.ScalePoints(kW, kH, side, side));
            } else if (op >= 7) {
                int camera = pick(2);
                wxSize s = full ? wxSize(side, side) : ShownSize(views[camera]);
                if (op == 7) {
                    model.FlipPoints(camera, s.x, s.y);
                    // The reference's flags change after the model is told, so build rebuilds the
                    // view with the box states as they now are.
                    views[camera].flip = !views[camera].flip;
                } else if (op == 8) {
                    model.MirrorPoints(camera, s.x, s.y);
                    views[camera].mirror = !views[camera].mirror;
                } else {
                    int turn = pick(4);
                    model.RotatePoints(camera, turn, s.x, s.y);
                    // The turn is absolute, so the reference stores the drawn turn as it is.
                    views[camera].rotation = turn;
                }
                ASSERT_TRUE(build(camera));
            }

            // The model against the reference, and its invariants.
            const RefState& expected = history[position];
            SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
            ASSERT_EQ(model.GetControllerPoints()->GetCount(), model.GetAuxiliaryPoints()->GetCount());
            std::set<const PointRecord*> seen;
            for (int camera = 0; camera < 2; camera++) {
                CPointList* current = Current(camera);
                ASSERT_EQ(current->GetCount(), expected[camera].size());
                for (size_t k = 0; k < current->GetCount(); k++) {
                    const PointRecord* p = current->Item(k);
                    // Current points must be numbered 1, 2, 3 in list order and carry their own
                    // camera.
                    EXPECT_EQ(p->number, static_cast<int32_t>(k + 1));
                    EXPECT_EQ(p->camera, camera);
                    PicturePosition at = model.GetPicturePosition(p);
                    // The picture position is in the shown picture's frame. Undoing flip, mirror
                    // and turn must give the reference's camera pixel.
                    EXPECT_EQ(ViewToContent(views[camera], at.x, at.y), expected[camera][k])
                        << "pair " << k + 1;
                    if (full) {
                        // In full view the view position must lie on the square; in regional view
                        // it must equal the picture position.
                        EXPECT_TRUE(wxRect(0, 0, side, side).Contains(p->x, p->y)) << "pair " << k + 1;
                    } else {
                        EXPECT_EQ(wxPoint(p->x, p->y), wxPoint(at.x, at.y)) << "pair " << k + 1;
                    }
                    // seen collects every record across both cameras' current and removed lists,
                    // so a record held twice fails here.
                    EXPECT_TRUE(seen.insert(p).second);
                }
                CPointList* removed =
                    camera == 0 ? model.GetRemovedControllerPoints() : model.GetRemovedAuxiliaryPoints();
                for (const PointRecord* p : *removed) {
                    EXPECT_TRUE(seen.insert(p).second) << "a point in two lists";
                    EXPECT_EQ(p->camera, camera);
                }
            }
            // The model's undo and redo counts must match the reference's position in its history.
            EXPECT_EQ(model.GetUndoCount(), position);
            EXPECT_EQ(model.GetRedoCount(), history.size() - 1 - position);
            // The run stops at the first failure, since later steps would only repeat it.
            if (HasFatalFailure() || HasNonfatalFailure()) {
                return;
            }
        }
    }
}

}  // namespace
