// The point model: edits, undo/redo primitives and view changes.
#include "QuillmapModel.h"

#include <algorithm>

namespace {

// Gives a pointer as the integer word that Notify carries, so listeners receive the address of the
// list or record itself.
template <typename T>
intptr_t Word(T* pointer)
{
    return reinterpret_cast<intptr_t>(pointer);
}

// Moves point from one list to the other; false when it was not in from, so
// a stray pointer can never end up in two lists.
bool MovePointBetween(CPointList* from, CPointList* to, PointRecord* point)
{
    // DeleteObject also serves as the membership test. The append only follows a successful
    // removal, so a pointer that was already moved, for example by a primitive run twice, stays
    // where it is.
    if (point == nullptr || !from->DeleteObject(point)) {
        return false;
    }
    to->Append(point);
    return true;
}

}  // namespace

// Six point lists and two command lists are created empty and held by the model for its whole
// life; the name goes to the CDispatcher base.
CQuillmapModel::CQuillmapModel()
    : CDispatcher("Quillmap Model"),
      controllerPoints(new CPointList()),
      auxiliaryPoints(new CPointList()),
      removedControllerPoints(new CPointList()),
      removedAuxiliaryPoints(new CPointList()),
      suggestedControllerPoints(new CPointList()),
      suggestedAuxiliaryPoints(new CPointList()),
      undoList(new CCommandList()),
      redoList(new CCommandList())
{}

CQuillmapModel::~CQuillmapModel()
{
    // Frees the points of all six point lists and empties both command lists before the list
    // objects themselves go.
    Clear();
}

CPointList* CQuillmapModel::CurrentList(int32_t camera) const
{
    // Any camera other than 0 is taken as the auxiliary one, so -1 or 2 both give the auxiliary
    // list.
    return camera == 0 ? controllerPoints.get() : auxiliaryPoints.get();
}

CPointList* CQuillmapModel::RemovedList(int32_t camera) const
{
    return camera == 0 ? removedControllerPoints.get() : removedAuxiliaryPoints.get();
}

// --- edits ---------------------------------------------------------------

void CQuillmapModel::AddPointPair(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    // NewPoint numbers each point as its list's new length, so with 3 pairs held both new points
    // get number 4 and the pair stays matched by number.
    PointRecord* c = NewPoint(controllerPoints.get(), x0, y0, 0);
    PointRecord* a = NewPoint(auxiliaryPoints.get(), x1, y1, 1);
    // Stores each new point's picture position from its view coordinates under the current view
    // scale; later view changes work from that stored position.
    TrackPoint(c);
    TrackPoint(a);
    PushUndo(std::make_unique<CAddPointCommand>(this, c, a));
    // Listeners get the two new records as address words, controller first.
    Notify(NOTIFY_POINTS_ADDED, Word(c), Word(a));
}

bool CQuillmapModel::WouldMove(const PointRecord* point, int32_t x, int32_t y) const
{
    // A marker may outlive its point's place in the model (a release after an
    // undo): only points the model holds move.
    if (!HoldsPoint(point)) {
        return false;
    }
    PicturePosition before = GetPicturePosition(point);
    PicturePosition after = ToPicture(point->camera, x, y);
    // True when either the picture pixel or the view coordinates differ. In a view twice the
    // picture's size, dropping at x 11 instead of 10 may reach the same picture pixel, yet the
    // view coordinates still count as a move.
    return after.x != before.x || after.y != before.y || point->x != x || point->y != y;
}

bool CQuillmapModel::MovePoint(PointRecord* point, int32_t x, int32_t y)
{
    // Membership and change are checked before anything is written, so a refused move pushes no
    // command and sends no notice.
    if (!WouldMove(point, x, y)) {
        return false;
    }
    // The offset is kept in picture pixels, so that undo and redo land
    // exactly in any view. The canvas that dropped the marker puts it on the point.
    PicturePosition before = GetPicturePosition(point);
    PicturePosition after = ToPicture(point->camera, x, y);
    // The view coordinates are kept as dropped rather than recomputed from the new picture
    // position.
    point->x = x;
    point->y = y;
    picturePositions[point] = after;
    // The offset is the step between picture positions: from (40,30) to (46,28) it is (6,-2).
    PushUndo(std::make_unique<CMovePointCommand>(this, point, after.x - before.x, after.y - before.y));
    // The moved point is not passed; listeners get two zero words.
    Notify(NOTIFY_POINT_MOVED, 0, 0);
    return true;
}

bool CQuillmapModel::DeletePoints(CPointList* controllerSelection, CPointList* auxiliarySelection)
{
    // Only whole pairs the model holds go: entry k of each selection must be
    // the two current points of one number. Anything else (a point already
    // withdrawn, a partner of another pair) is left alone, so the lists
    // still pair up afterwards.
    auto cl = std::make_unique<CPointList>();
    auto al = std::make_unique<CPointList>();
    if (controllerSelection != nullptr && auxiliarySelection != nullptr) {
        // Only the first min(count) entries can pair up; extra entries in the longer selection are
        // ignored.
        size_t n = std::min(controllerSelection->GetCount(), auxiliarySelection->GetCount());
        for (size_t k = 0; k < n; k++) {
            PointRecord* c = controllerSelection->Item(k);
            PointRecord* a = auxiliarySelection->Item(k);
            // The cl->Contains check drops repeated entries, so selections [c2,c2] and [a2,a2]
            // withdraw pair 2 once.
            if (!controllerPoints->Contains(c) || !auxiliaryPoints->Contains(a) || c->number != a->number ||
                cl->Contains(c)) {
                continue;
            }
            cl->Append(c);
            al->Append(a);
        }
    }
    // DetachPoints: the selections end empty whatever was taken.
    if (controllerSelection != nullptr) {
        controllerSelection->Clear();
    }
    if (auxiliarySelection != nullptr) {
        auxiliarySelection->Clear();
    }
    // Returns false when no pair qualified, after the selections have already been emptied.
    if (cl->IsEmpty()) {
        return false;
    }
    // Points go to the removed lists rather than being freed, so the delete command can put them
    // back later.
    for (PointRecord* p : *cl) {
        MovePointBetween(controllerPoints.get(), removedControllerPoints.get(), p);
    }
    for (PointRecord* p : *al) {
        MovePointBetween(auxiliaryPoints.get(), removedAuxiliaryPoints.get(), p);
    }
    // Only current lists are renumbered. With pairs 1 to 4 and pair 2 deleted, old 3 and 4 become
    // 2 and 3, while the withdrawn pair keeps number 2, which RestorePoints uses to reinsert it.
    RenumberPoints(controllerPoints.get());
    RenumberPoints(auxiliaryPoints.get());
    // The raw pointers are read before the lists are moved into the command, since cl and al are
    // empty after std::move.
    CPointList* clRaw = cl.get();
    CPointList* alRaw = al.get();
    PushUndo(std::make_unique<CDeletePointCommand>(this, std::move(cl), std::move(al)));
    Notify(NOTIFY_POINTS_DELETED, Word(clRaw), Word(alRaw));
    return true;
}

// Withdraws every pair as one undoable step.
bool CQuillmapModel::DeleteAllPoints()
{
    // Nothing to withdraw is no edit: the redo list and the title stay.
    if (controllerPoints->IsEmpty() && auxiliaryPoints->IsEmpty()) {
        return false;
    }
    // Every current point is appended in order to its removed list.
    for (PointRecord* p : *controllerPoints) {
        removedControllerPoints->Append(p);
    }
    for (PointRecord* p : *auxiliaryPoints) {
        removedAuxiliaryPoints->Append(p);
    }
    // The command gets copies of the current lists, holding the same point pointers, taken before
    // those lists are cleared.
    auto cl = std::make_unique<CPointList>(*controllerPoints);
    auto al = std::make_unique<CPointList>(*auxiliaryPoints);
    controllerPoints->Clear();
    auxiliaryPoints->Clear();
    CPointList* clRaw = cl.get();
    CPointList* alRaw = al.get();
    PushUndo(std::make_unique<CDeletePointCommand>(this, std::move(cl), std::move(al)));
    Notify(NOTIFY_ALL_POINTS_DELETED, Word(clRaw), Word(alRaw));
    return true;
}

// Makes a new model pair at the given view positions. The suggestion records are neither changed
// nor freed here, only reported to listeners.
void CQuillmapModel::Convert(PointRecord* controllerSuggestion, PointRecord* auxiliarySuggestion, int32_t x0,
                             int32_t y0, int32_t x1, int32_t y1)
{
    PointRecord* c = NewPoint(controllerPoints.get(), x0, y0, 0);
    PointRecord* a = NewPoint(auxiliaryPoints.get(), x1, y1, 1);
    TrackPoint(c);
    TrackPoint(a);
    PushUndo(std::make_unique<CConvertPointCommand>(this, c, a));
    // These references live in this call's frame, so their addresses are only valid while Notify
    // runs.
    PointPairRef first = {controllerSuggestion, c};
    PointPairRef second = {auxiliarySuggestion, a};
    Notify(NOTIFY_SUGGESTION_CONVERTED, Word(&first), Word(&second));
}

bool CQuillmapModel::ConvertControllerSuggestion(PointRecord* suggestedPoint, int32_t x0, int32_t y0,
                                                 int32_t x1, int32_t y1)
{
    // A suggestion replaced since its marker was taken is gone (and freed):
    // compared, never read.
    if (suggestedPoint == nullptr || !suggestedControllerPoints->Contains(suggestedPoint)) {
        return false;
    }
    // The partner is the auxiliary suggestion with the same number. It is null when there is none,
    // and Convert passes it on as it is.
    PointRecord* partner = FindPointByNumber(suggestedAuxiliaryPoints.get(), suggestedPoint);
    Convert(suggestedPoint, partner, x0, y0, x1, y1);
    return true;
}

bool CQuillmapModel::ConvertAuxiliarySuggestion(PointRecord* suggestedPoint, int32_t x0, int32_t y0,
                                                int32_t x1, int32_t y1)
{
    // As with the controller side, a stale suggestion is only compared against the list, never
    // read.
    if (suggestedPoint == nullptr || !suggestedAuxiliaryPoints->Contains(suggestedPoint)) {
        return false;
    }
    // The controller partner is found by number and may be null.
    PointRecord* partner = FindPointByNumber(suggestedControllerPoints.get(), suggestedPoint);
    Convert(partner, suggestedPoint, x0, y0, x1, y1);
    return true;
}

bool CQuillmapModel::HoldsPoint(const PointRecord* point) const
{
    // Only current lists count, so a withdrawn point waiting in a removed list is not held.
    return point != nullptr && (controllerPoints->Contains(point) || auxiliaryPoints->Contains(point));
}

bool CQuillmapModel::HoldsSuggestion(const PointRecord* point) const
{
    // A pointer compared here is never dereferenced, so a freed suggestion address simply gives
    // false.
    return point != nullptr &&
           (suggestedControllerPoints->Contains(point) || suggestedAuxiliaryPoints->Contains(point));
}

// Checks the shape the undo primitives rely on: equal counts, entry k of both lists numbered k+1,
// camera 0 on the controller side and 1 on the auxiliary side.
bool CQuillmapModel::PairsUp() const
{
    size_t n = controllerPoints->GetCount();
    if (auxiliaryPoints->GetCount() != n) {
        return false;
    }
    for (size_t k = 0; k < n; k++) {
        const PointRecord* c = controllerPoints->Item(k);
        const PointRecord* a = auxiliaryPoints->Item(k);
        // Numbers start at 1, so index 0 must carry number 1.
        int32_t number = static_cast<int32_t>(k + 1);
        if (c == nullptr || a == nullptr || c->number != number || a->number != number || c->camera != 0 ||
            a->camera != 1) {
            return false;
        }
    }
    return true;
}

// On success the model owns both lists and every point in them. On false nothing is taken, and the
// caller still owns and frees them.
bool CQuillmapModel::SetPoints(CPointList* controllerList, CPointList* auxiliaryList)
{
    // File input: anything that would break the pairing is refused here,
    // before the undo primitives can trip over a missing partner.
    if (controllerList == nullptr || auxiliaryList == nullptr || controllerList == auxiliaryList) {
        return false;
    }
    // The model's own lists are refused, since their points are freed below before the new lists
    // are taken over.
    if (controllerList == controllerPoints.get() || auxiliaryList == auxiliaryPoints.get()) {
        return false;
    }
    size_t n = controllerList->GetCount();
    // Unequal counts, or more pairs than QUILLMAP_MAX_POINT_PAIRS, are refused.
    if (auxiliaryList->GetCount() != n || n > QUILLMAP_MAX_POINT_PAIRS) {
        return false;
    }
    for (size_t k = 0; k < n; k++) {
        const PointRecord* c = controllerList->Item(k);
        const PointRecord* a = auxiliaryList->Item(k);
        // The same record in both lists would be freed twice, so it is refused.
        if (c == nullptr || a == nullptr || c == a) {
            return false;
        }
        int32_t number = static_cast<int32_t>(k + 1);
        // Numbers must run 1..n in order, so lists numbered 1,3 are refused.
        if (c->number != number || a->number != number) {
            return false;
        }
    }

    // The commands point at the points about to be deleted.
    undoList->Clear();
    redoList->Clear();
    // Picture positions of the outgoing points are erased together with the records.
    DeleteModelPoints(controllerPoints.get());
    DeleteModelPoints(auxiliaryPoints.get());
    // reset frees the old list objects, which are already empty at this point.
    controllerPoints.reset(controllerList);
    auxiliaryPoints.reset(auxiliaryList);
    // Every loaded point gets its picture position from its view coordinates under the current
    // view scale.
    for (CPointList* list : {controllerList, auxiliaryList}) {
        for (PointRecord* p : *list) {
            TrackPoint(p);
        }
    }
    Notify(NOTIFY_POINTS_SET, Word(controllerList), Word(auxiliaryList));
    return true;
}

// --- view changes --------------------------------------------------------

template <typename Fn>
void CQuillmapModel::ForEachMoveCommand(int32_t camera, Fn fn)
{
    // Both lists are visited, so stored offsets stay right whichever way they are replayed later;
    // a negative camera selects moves of either camera.
    for (CCommandList* list : {undoList.get(), redoList.get()}) {
        for (const auto& command : *list) {
            if (command->GetKind() != CMD_MOVE_POINT) {
                continue;
            }
            // The static_cast relies on GetKind: only CMD_MOVE_POINT commands reach this line.
            auto* move = static_cast<CMovePointCommand*>(command.get());
            if (camera < 0 || move->GetCamera() == camera) {
                fn(move);
            }
        }
    }
}

void CQuillmapModel::ReflectPoints(int32_t camera, int32_t width, int32_t height, bool flip)
{
    // Normalises camera to 0 or 1 before it indexes the rotation and view state.
    camera = camera == 0 ? 0 : 1;
    int32_t r = GetRotation(camera);
    int32_t pw = 0;
    int32_t ph = 0;
    PictureShownSize(camera, width, height, &pw, &ph);
    int32_t W = 0;
    int32_t H = 0;
    // W and H are the frame the reflection acts in, before the current turn r.
    UnturnedSize(r, pw, ph, &W, &H);

    // The Flip and Mirror boxes act on the unturned picture; under a quarter
    // turn a flip shows as a left-right change and a mirror as an up-down one.
    bool acrossShownX = (flip == (r == 1 || r == 3));
    ForEachMoveCommand(camera, [acrossShownX](CMovePointCommand* move) {
        if (acrossShownX) {
            move->MirrorOffset();
        } else {
            move->FlipOffset();
        }
    });
    // Removed points are reflected too, so an undo brings them back onto the same picture content.
    for (CPointList* list : {CurrentList(camera), RemovedList(camera)}) {
        for (PointRecord* p : *list) {
            PicturePosition at = GetPicturePosition(p);
            UnturnPoint(r, W, H, &at.x, &at.y);
            if (flip) {
                // With H 480, y 10 becomes 469, and reflecting twice returns it to 10.
                at.y = H - at.y - 1;
            } else {
                at.x = W - at.x - 1;
            }
            TurnPoint(r, W, H, &at.x, &at.y);
            picturePositions[p] = at;
            // The view coordinates are refreshed from the reflected picture position.
            ShowAtPicturePosition(p);
        }
    }
    // The first word is the camera number, not an address.
    Notify(flip ? NOTIFY_POINTS_FLIPPED : NOTIFY_POINTS_MIRRORED, camera, Word(CurrentList(camera)));
}

void CQuillmapModel::FlipPoints(int32_t camera, int32_t width, int32_t height)
{
    ReflectPoints(camera, width, height, true);
}

void CQuillmapModel::MirrorPoints(int32_t camera, int32_t width, int32_t height)
{
    ReflectPoints(camera, width, height, false);
}

void CQuillmapModel::RotatePoints(int32_t camera, int32_t quarterTurns, int32_t width, int32_t height)
{
    // Turns outside 0..3 are ignored, and no notice is sent.
    if (quarterTurns < 0 || quarterTurns > 3) {
        return;
    }
    camera = camera == 0 ? 0 : 1;
    // stored is a reference, so the assignment below changes the model's rotation for this camera.
    int32_t& stored = camera == 0 ? controllerRotation : auxiliaryRotation;
    int32_t pw = 0;
    int32_t ph = 0;
    PictureShownSize(camera, width, height, &pw, &ph);
    int32_t W = 0;
    int32_t H = 0;
    // W and H are taken under the old turn. Each position is unturned with the old turn and then
    // turned with the new one, so the turn is absolute: asking for 2 when at 1 ends at 2, not 3.
    UnturnedSize(stored, pw, ph, &W, &H);

    // Removed points and offsets turn too, so a later undo or redo lands on
    // the same picture content.
    for (CPointList* list : {CurrentList(camera), RemovedList(camera)}) {
        for (PointRecord* p : *list) {
            PicturePosition at = GetPicturePosition(p);
            UnturnPoint(stored, W, H, &at.x, &at.y);
            TurnPoint(quarterTurns, W, H, &at.x, &at.y);
            picturePositions[p] = at;
        }
    }
    // The old turn is copied for the lambda, because the offsets must be converted from it just
    // like the positions.
    int32_t from = stored;
    ForEachMoveCommand(camera, [from, quarterTurns](CMovePointCommand* move) {
        int32_t dx = move->GetDx();
        int32_t dy = move->GetDy();
        UnturnOffset(from, &dx, &dy);
        TurnOffset(quarterTurns, &dx, &dy);
        move->SetOffset(dx, dy);
    });
    // The new turn is set only after positions and offsets have been converted with the old value.
    stored = quarterTurns;
    // The view positions follow with the new turn's axes.
    for (CPointList* list : {CurrentList(camera), RemovedList(camera)}) {
        for (PointRecord* p : *list) {
            ShowAtPicturePosition(p);
        }
    }
    // Picks one of four codes by adding quarterTurns to NOTIFY_ROTATED_0, so those codes are taken
    // as consecutive.
    Notify(NOTIFY_ROTATED_0 + quarterTurns, camera, Word(CurrentList(camera)));
}

// Only checks the sizes and notifies; no point or command in the model changes here.
bool CQuillmapModel::ScalePoints(int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight)
{
    // A view of no size has nothing to show.
    if (oldWidth <= 0 || oldHeight <= 0 || newWidth <= 0 || newHeight <= 0) {
        return false;
    }
    // The sizes are those of the controller's view; each view's own scale is
    // taken when the listener builds it again.
    Notify(NOTIFY_POINTS_SCALED, Word(controllerPoints.get()), Word(auxiliaryPoints.get()));
    return true;
}

bool CQuillmapModel::SetViewScale(int32_t camera, int32_t pictureWidth, int32_t pictureHeight,
                                  int32_t viewWidth, int32_t viewHeight, bool flip, bool mirror)
{
    // A zero or negative size is refused before any view state is touched.
    if (pictureWidth <= 0 || pictureHeight <= 0 || viewWidth <= 0 || viewHeight <= 0) {
        return false;
    }
    camera = camera == 0 ? 0 : 1;
    // views is indexed directly, so camera must already be 0 or 1.
    PictureInView& view = views[camera];
    // The picture positions are flipped and mirrored as the boxes are now.
    view.flip = flip;
    view.mirror = mirror;
    // Positions are rescaled only when an earlier picture size is known and differs from the new
    // one; the first call just records the sizes.
    if (view.pictureWidth > 0 && view.pictureHeight > 0 &&
        (pictureWidth != view.pictureWidth || pictureHeight != view.pictureHeight)) {
        // This must run before the new sizes are stored, because FollowPictureSize reads the old
        // picture size from view.
        FollowPictureSize(camera, pictureWidth, pictureHeight);
    }
    view.pictureWidth = pictureWidth;
    view.pictureHeight = pictureHeight;
    view.viewWidth = viewWidth;
    view.viewHeight = viewHeight;
    // Every point, current or removed, gets view coordinates under the new scale.
    for (CPointList* list : {CurrentList(camera), RemovedList(camera)}) {
        for (PointRecord* p : *list) {
            ShowAtPicturePosition(p);
        }
    }
    return true;
}

// Takes away the turn, then flip and mirror, at the given size. FromCameraFrame applies the same
// steps in reverse order, so the two undo each other at one size; for example, mirrored at width
// 640, x 0 and x 639 swap.
PicturePosition CQuillmapModel::ToCameraFrame(int32_t camera, PicturePosition at, int32_t width,
                                              int32_t height) const
{
    // camera indexes views directly and must be 0 or 1.
    const PictureInView& view = views[camera];
    UnturnPoint(GetRotation(camera), width, height, &at.x, &at.y);
    if (view.flip) {
        at.y = height - 1 - at.y;
    }
    if (view.mirror) {
        at.x = width - 1 - at.x;
    }
    return at;
}

PicturePosition CQuillmapModel::FromCameraFrame(int32_t camera, PicturePosition at, int32_t width,
                                                int32_t height) const
{
    const PictureInView& view = views[camera];
    if (view.flip) {
        at.y = height - 1 - at.y;
    }
    if (view.mirror) {
        at.x = width - 1 - at.x;
    }
    TurnPoint(GetRotation(camera), width, height, &at.x, &at.y);
    return at;
}

// Called only while the stored picture size is positive, so the divisions below never divide by
// zero.
void CQuillmapModel::FollowPictureSize(int32_t camera, int32_t width, int32_t height)
{
    const PictureInView& view = views[camera];
    const int32_t oldW = view.pictureWidth;
    const int32_t oldH = view.pictureHeight;
    // Going from 640x480 to 1280x960 gives fx = fy = 2.
    const float fx = static_cast<float>(width) / static_cast<float>(oldW);
    const float fy = static_cast<float>(height) / static_cast<float>(oldH);
    // The pixel of the old camera picture to the new one's, on the camera
    // picture as it is, whatever the view's flip and turn.
    auto scaled = [=](PicturePosition at) {
        PicturePosition c = ToCameraFrame(camera, at, oldW, oldH);
        c = PicturePosition{ScaleCoordinate(c.x, fx), ScaleCoordinate(c.y, fy)};
        return FromCameraFrame(camera, c, width, height);
    };

    // Scaling each offset on its own would let truncation add up. Each move
    // is the step between two positions of its point: the positions the
    // point held before and after it are found by walking the commands from
    // now, back through the undo list and on through the redo list; the new
    // offset is the step between those positions scaled, so an undo or redo
    // lands where the scaled positions are.
    std::unordered_map<const PointRecord*, PicturePosition> cursor;
    // Returns a reference into cursor, seeded from the present picture position the first time a
    // point is met. References into an unordered_map stay valid across later emplace calls.
    auto positionOf = [this, &cursor](const PointRecord* point) -> PicturePosition& {
        auto found = cursor.find(point);
        if (found == cursor.end()) {
            found = cursor.emplace(point, GetPicturePosition(point)).first;
        }
        return found->second;
    };
    // Only move commands for this camera that carry a point are visited, newest first.
    auto eachMove = [camera](const CCommandList& list, auto fn) {
        // The last entry is the nearest to now in both lists.
        for (size_t k = list.GetCount(); k > 0; k--) {
            COpertationCommand* command = list.Item(k - 1);
            if (command != nullptr && command->GetKind() == CMD_MOVE_POINT) {
                auto* move = static_cast<CMovePointCommand*>(command);
                if (move->GetCamera() == camera && move->GetPoint() != nullptr) {
                    fn(move);
                }
            }
        }
    };
    // at is the point's position just after this move, and before is at minus the offset. With at
    // (100,50) and offset (4,-2), before is (96,52); if these scale to (200,100) and (192,104),
    // the stored offset becomes (8,-4).
    eachMove(*undoList, [&](CMovePointCommand* move) {
        PicturePosition& at = positionOf(move->GetPoint());
        PicturePosition before{at.x - move->GetDx(), at.y - move->GetDy()};
        PicturePosition a = scaled(at);
        PicturePosition b = scaled(before);
        move->SetOffset(a.x - b.x, a.y - b.y);
        // The cursor steps back, so an older move of the same point starts from where this one
        // began.
        at = before;
    });
    // The redo walk starts again from the present positions.
    cursor.clear();
    // The redo list's last entry is the next to be redone, so this walks forward in time, with at
    // as each move's starting point.
    eachMove(*redoList, [&](CMovePointCommand* move) {
        PicturePosition& at = positionOf(move->GetPoint());
        PicturePosition after{at.x + move->GetDx(), at.y + move->GetDy()};
        PicturePosition a = scaled(after);
        PicturePosition b = scaled(at);
        move->SetOffset(a.x - b.x, a.y - b.y);
        at = after;
    });
    // The positions themselves are scaled last, because both walks above must start from the
    // unscaled present positions read through GetPicturePosition.
    for (CPointList* list : {CurrentList(camera), RemovedList(camera)}) {
        for (PointRecord* p : *list) {
            picturePositions[p] = scaled(GetPicturePosition(p));
        }
    }
}

bool CQuillmapModel::IsScaled(int32_t camera) const
{
    // An unset view, with zero sizes, counts as unscaled, so coordinates pass through unchanged.
    const PictureInView& view = views[camera == 0 ? 0 : 1];
    return view.pictureWidth > 0 && view.pictureHeight > 0 && view.viewWidth > 0 && view.viewHeight > 0 &&
           (view.viewWidth != view.pictureWidth || view.viewHeight != view.pictureHeight);
}

void CQuillmapModel::PictureShownSize(int32_t camera, int32_t width, int32_t height, int32_t* pw,
                                      int32_t* ph) const
{
    // Falls back to the caller's width and height until SetViewScale has recorded a picture size.
    const PictureInView& view = views[camera == 0 ? 0 : 1];
    if (view.pictureWidth <= 0 || view.pictureHeight <= 0) {
        *pw = width;
        *ph = height;
        return;
    }
    UnturnedSize(GetRotation(camera == 0 ? 0 : 1), view.pictureWidth, view.pictureHeight, pw, ph);
}

// The view picture is the camera picture scaled, then flipped, mirrored and
// turned at the view's own size: a view pixel is taken back through those
// at the view's size, scaled there, and brought forward at the picture's
// size. So it lands on the camera pixel the view shows, whichever way the
// view is flipped or turned.
PicturePosition CQuillmapModel::ToPicture(int32_t camera, int32_t x, int32_t y) const
{
    camera = camera == 0 ? 0 : 1;
    // Without a scale, view coordinates are picture pixels.
    if (!IsScaled(camera)) {
        return PicturePosition{x, y};
    }
    const PictureInView& view = views[camera];
    PicturePosition u = ToCameraFrame(camera, PicturePosition{x, y}, view.viewWidth, view.viewHeight);
    // A 1280x960 picture shown in a 640x480 view gives fx = fy = 2.
    float fx = static_cast<float>(view.pictureWidth) / static_cast<float>(view.viewWidth);
    float fy = static_cast<float>(view.pictureHeight) / static_cast<float>(view.viewHeight);
    PicturePosition c{ScaleCoordinate(u.x, fx), ScaleCoordinate(u.y, fy)};
    return FromCameraFrame(camera, c, view.pictureWidth, view.pictureHeight);
}

void CQuillmapModel::TrackPoint(PointRecord* point)
{
    // Overwrites any stored position from the view coordinates. A stored position can be finer
    // than the view coordinates, so this is used for new or freshly loaded points.
    picturePositions[point] = ToPicture(point->camera, point->x, point->y);
}

void CQuillmapModel::ShowAtPicturePosition(PointRecord* point)
{
    // The reverse of ToPicture: from picture pixel to camera frame at picture size, scaled back by
    // the same factors, then through flip, mirror and turn at view size.
    int32_t camera = point->camera == 0 ? 0 : 1;
    PicturePosition at = GetPicturePosition(point);
    if (!IsScaled(camera)) {
        point->x = at.x;
        point->y = at.y;
        return;
    }
    const PictureInView& view = views[camera];
    PicturePosition c = ToCameraFrame(camera, at, view.pictureWidth, view.pictureHeight);
    float fx = static_cast<float>(view.pictureWidth) / static_cast<float>(view.viewWidth);
    float fy = static_cast<float>(view.pictureHeight) / static_cast<float>(view.viewHeight);
    PicturePosition u{ViewCoordinate(c.x, fx), ViewCoordinate(c.y, fy)};
    // In single precision the last picture pixel can come out one view
    // pixel past the view's edge: a point on the picture stays on the view.
    if (c.x >= 0 && c.x < view.pictureWidth) {
        u.x = std::min(std::max(u.x, 0), view.viewWidth - 1);
    }
    if (c.y >= 0 && c.y < view.pictureHeight) {
        u.y = std::min(std::max(u.y, 0), view.viewHeight - 1);
    }
    PicturePosition v = FromCameraFrame(camera, u, view.viewWidth, view.viewHeight);
    point->x = v.x;
    point->y = v.y;
}

// --- suggestions ---------------------------------------------------------

void CQuillmapModel::SetSuggestedPoints(CPointList* controllerList, CPointList* auxiliaryList)
{
    // The old suggestions are freed first, which is why markers that may still hold them only
    // compare them against the lists.
    DeleteListPoints(suggestedControllerPoints.get());
    DeleteListPoints(suggestedAuxiliaryPoints.get());
    if (controllerList != nullptr) {
        // The records themselves are taken over, not copied; the model frees them when suggestions
        // are next replaced or cleared.
        for (PointRecord* p : *controllerList) {
            suggestedControllerPoints->Append(p);
        }
    }
    if (auxiliaryList != nullptr) {
        for (PointRecord* p : *auxiliaryList) {
            suggestedAuxiliaryPoints->Append(p);
        }
    }
    // Listeners get the model's own suggestion lists, not the caller's.
    Notify(NOTIFY_SUGGESTIONS_SET, Word(suggestedControllerPoints.get()),
           Word(suggestedAuxiliaryPoints.get()));
}

void CQuillmapModel::ClearSuggestedPoints()
{
    // Frees every suggestion record; a marker still holding one must only compare it.
    DeleteListPoints(suggestedControllerPoints.get());
    DeleteListPoints(suggestedAuxiliaryPoints.get());
    Notify(NOTIFY_SUGGESTIONS_CLEARED, 0, 0);
}

// --- undo and redo primitives ---------------------------------------------

std::unique_ptr<COpertationCommand> CQuillmapModel::PopUndo()
{
    // Ownership of the newest command passes to the caller.
    return undoList->TakeLast();
}

std::unique_ptr<COpertationCommand> CQuillmapModel::PopRedo()
{
    return redoList->TakeLast();
}

void CQuillmapModel::PushUndo(std::unique_ptr<COpertationCommand> command)
{
    // A null command is dropped, so the counts only reflect real commands.
    if (command) {
        undoList->Append(std::move(command));
    }
}

void CQuillmapModel::PushRedo(std::unique_ptr<COpertationCommand> command)
{
    if (command) {
        redoList->Append(std::move(command));
    }
}

void CQuillmapModel::ClearRedo()
{
    // The commands are dropped; the points they refer to stay in the model lists.
    redoList->Clear();
}

size_t CQuillmapModel::GetUndoCount() const
{
    return undoList->GetCount();
}

size_t CQuillmapModel::GetRedoCount() const
{
    return redoList->GetCount();
}

// Puts an added pair back: each point moves from its removed list to the end of its current list.
void CQuillmapModel::RestorePointPair(PointRecord* controllerPoint, PointRecord* auxiliaryPoint)
{
    MovePointBetween(removedControllerPoints.get(), controllerPoints.get(), controllerPoint);
    MovePointBetween(removedAuxiliaryPoints.get(), auxiliaryPoints.get(), auxiliaryPoint);
    RenumberPoints(controllerPoints.get());
    RenumberPoints(auxiliaryPoints.get());
    // NOTIFY_ADD_REDONE reports this as the redo of an add.
    Notify(NOTIFY_ADD_REDONE, Word(controllerPoint), Word(auxiliaryPoint));
}

// Takes an added pair back out; a point not in its current list is left alone.
void CQuillmapModel::WithdrawPointPair(PointRecord* controllerPoint, PointRecord* auxiliaryPoint)
{
    MovePointBetween(controllerPoints.get(), removedControllerPoints.get(), controllerPoint);
    MovePointBetween(auxiliaryPoints.get(), removedAuxiliaryPoints.get(), auxiliaryPoint);
    RenumberPoints(controllerPoints.get());
    RenumberPoints(auxiliaryPoints.get());
    Notify(NOTIFY_ADD_UNDONE, Word(controllerPoint), Word(auxiliaryPoint));
}

void CQuillmapModel::OffsetPoint(PointRecord* point, int32_t dx, int32_t dy)
{
    // A null point is ignored without a notice.
    if (point == nullptr) {
        return;
    }
    // dx and dy are picture pixels (see MovePoint).
    PicturePosition at = GetPicturePosition(point);
    at.x += dx;
    at.y += dy;
    picturePositions[point] = at;
    ShowAtPicturePosition(point);
    // Listeners get the moved record as the first word.
    Notify(NOTIFY_MOVE_APPLIED, Word(point), 0);
}

// Puts deleted pairs back at their old places.
void CQuillmapModel::RestorePoints(CPointList* controllerList, CPointList* auxiliaryList)
{
    // Each camera on its own: a partner missing from the other list must not
    // be looked up.
    const struct {
        CPointList* list;
        CPointList* current;
        CPointList* removed;
    } sides[] = {
        {controllerList, controllerPoints.get(), removedControllerPoints.get()},
        {auxiliaryList, auxiliaryPoints.get(), removedAuxiliaryPoints.get()},
    };
    for (const auto& side : sides) {
        if (side.list == nullptr) {
            continue;
        }
        for (PointRecord* p : *side.list) {
            // Points already back in the current list are skipped, so a second run adds no
            // duplicates.
            if (p == nullptr || !side.removed->DeleteObject(p)) {
                continue;
            }
            // The place comes from the number the point kept when it was withdrawn. With pair 2 of
            // 4 deleted, number 2 goes back at index 1, ahead of the old 3; a number of 0 or less
            // goes to the front.
            size_t index = p->number > 0 ? static_cast<size_t>(p->number - 1) : 0;
            side.current->Insert(index, p);
        }
    }
    // Numbers are made to run 1..n in list order again.
    RenumberPoints(controllerPoints.get());
    RenumberPoints(auxiliaryPoints.get());
    Notify(NOTIFY_DELETE_UNDONE, Word(controllerList), Word(auxiliaryList));
}

// Redoes a delete: the same withdrawal as DeletePoints, without the selection checks and without
// pushing a command.
void CQuillmapModel::RemovePoints(CPointList* controllerList, CPointList* auxiliaryList)
{
    if (controllerList != nullptr) {
        for (PointRecord* p : *controllerList) {
            MovePointBetween(controllerPoints.get(), removedControllerPoints.get(), p);
        }
    }
    if (auxiliaryList != nullptr) {
        for (PointRecord* p : *auxiliaryList) {
            MovePointBetween(auxiliaryPoints.get(), removedAuxiliaryPoints.get(), p);
        }
    }
    RenumberPoints(controllerPoints.get());
    RenumberPoints(auxiliaryPoints.get());
    Notify(NOTIFY_DELETE_REDONE, Word(controllerList), Word(auxiliaryList));
}

void CQuillmapModel::ApplyConvert(int32_t undo, PointRecord* controllerPoint, PointRecord* auxiliaryPoint)
{
    // No renumbering: undo and redo run in reverse edit order, so the
    // converted pair is always the last one when it goes or comes back.
    if (undo == CONVERTED_PAIR_REMOVE) {
        // CONVERTED_PAIR_REMOVE takes the pair out; any other value brings it back.
        MovePointBetween(controllerPoints.get(), removedControllerPoints.get(), controllerPoint);
        MovePointBetween(auxiliaryPoints.get(), removedAuxiliaryPoints.get(), auxiliaryPoint);
    } else {
        MovePointBetween(removedControllerPoints.get(), controllerPoints.get(), controllerPoint);
        MovePointBetween(removedAuxiliaryPoints.get(), auxiliaryPoints.get(), auxiliaryPoint);
    }
    PointPairRef pair = {controllerPoint, auxiliaryPoint};
    // The pair lives in this frame, so its address is only valid during Notify; the second word
    // carries the undo flag.
    Notify(NOTIFY_CONVERT_APPLIED, Word(&pair), undo);
}

// --- queries -------------------------------------------------------------

void CQuillmapModel::CopyPoints(CPointList* target, int32_t camera) const
{
    // A null target does nothing.
    if (target == nullptr) {
        return;
    }
    for (const PointRecord* p : *CurrentList(camera)) {
        // Deep copies that the caller must free. They carry view coordinates, not picture
        // positions.
        target->Append(new PointRecord(*p));
    }
}

bool CQuillmapModel::CopyPicturePairs(PointPairList* target) const
{
    // Refused unless PairsUp holds, so entry k of both lists is one pair.
    if (target == nullptr || !PairsUp()) {
        return false;
    }
    for (size_t k = 0; k < controllerPoints->GetCount(); k++) {
        const PointRecord* c = controllerPoints->Item(k);
        const PointRecord* a = auxiliaryPoints->Item(k);
        PicturePosition pc = GetPicturePosition(c);
        PicturePosition pa = GetPicturePosition(a);
        // Each copy holds the picture position with the point's number and a fixed camera of 0 or
        // 1.
        target->push_back(PointPairCopy{{pc.x, pc.y, c->number, 0}, {pa.x, pa.y, a->number, 1}});
    }
    return true;
}

bool CQuillmapModel::CopyPairs(PointPairList* target) const
{
    if (target == nullptr || !PairsUp()) {
        return false;
    }
    for (size_t k = 0; k < controllerPoints->GetCount(); k++) {
        // Copies the records as they are, with view coordinates.
        target->push_back(PointPairCopy{*controllerPoints->Item(k), *auxiliaryPoints->Item(k)});
    }
    return true;
}

PicturePosition CQuillmapModel::GetPicturePosition(const PointRecord* point) const
{
    // A null point gives (0,0).
    if (point == nullptr) {
        return PicturePosition{0, 0};
    }
    auto found = picturePositions.find(point);
    if (found != picturePositions.end()) {
        return found->second;
    }
    // An untracked point falls back to its view coordinates mapped through the current view.
    return ToPicture(point->camera, point->x, point->y);
}

ViewState CQuillmapModel::PictureViewState(int32_t camera, const ViewState& view) const
{
    // Only width and height change, to the picture's shown size; every other field is kept as
    // given.
    ViewState picture = view;
    PictureShownSize(camera, view.width, view.height, &picture.width, &picture.height);
    return picture;
}

bool CQuillmapModel::MapPointsToCameras(bool /*fullView: the picture positions are the same in both*/,
                                        const ViewState& controllerView, const ViewState& auxiliaryView,
                                        CPointList* controllerList, CPointList* auxiliaryList,
                                        int32_t controllerWidth, int32_t controllerHeight,
                                        int32_t auxiliaryWidth, int32_t auxiliaryHeight) const
{
    const struct {
        int32_t camera;
        CPointList* list;
        const ViewState& view;
        int32_t width;
        int32_t height;
    } sides[] = {
        {0, controllerList, controllerView, controllerWidth, controllerHeight},
        {1, auxiliaryList, auxiliaryView, auxiliaryWidth, auxiliaryHeight},
    };
    bool done = true;
    for (const auto& side : sides) {
        // A missing list makes the result false, but the other side is still mapped.
        if (side.list == nullptr) {
            done = false;
            continue;
        }
        for (PointRecord* copy : *side.list) {
            // Copies are matched to model points by number. An unmatched copy uses its own view
            // coordinates under the current view.
            const PointRecord* point = FindPointByNumber(CurrentList(side.camera), copy);
            PicturePosition at =
                point != nullptr ? GetPicturePosition(point) : ToPicture(side.camera, copy->x, copy->y);
            copy->x = at.x;
            copy->y = at.y;
        }
        // The mapping is called before && done, so the second side is mapped even after the first
        // has failed.
        done = MapPointsToCamera(side.list, GetRotation(side.camera), false,
                                 PictureViewState(side.camera, side.view), side.width, side.height) &&
               done;
    }
    return done;
}

void CQuillmapModel::Clear()
{
    // Current and removed points are freed along with their picture positions, and suggestions are
    // freed as plain records.
    DeleteModelPoints(controllerPoints.get());
    DeleteModelPoints(auxiliaryPoints.get());
    DeleteModelPoints(removedControllerPoints.get());
    DeleteModelPoints(removedAuxiliaryPoints.get());
    DeleteListPoints(suggestedControllerPoints.get());
    DeleteListPoints(suggestedAuxiliaryPoints.get());
    undoList->Clear();
    redoList->Clear();
    // The views still show what they showed: their scales stay.
    picturePositions.clear();
}

// Picture positions are erased before the records are freed, so no map entry is keyed by a freed
// address.
void CQuillmapModel::DeleteModelPoints(CPointList* list)
{
    for (PointRecord* p : *list) {
        picturePositions.erase(p);
    }
    DeleteListPoints(list);
}

// --- helpers -------------------------------------------------------------

PointRecord* CQuillmapModel::FindPointByNumber(const CPointList* list, const PointRecord* point)
{
    // A null list or point gives null.
    if (list == nullptr || point == nullptr) {
        return nullptr;
    }
    for (PointRecord* p : *list) {
        // Returns the first record with that number.
        if (p->number == point->number) {
            return p;
        }
    }
    return nullptr;
}

void CQuillmapModel::RenumberPoints(CPointList* list)
{
    // A list holding numbers 1,3,4 becomes 1,2,3 in list order.
    int32_t number = 1;
    for (PointRecord* p : *list) {
        p->number = number;
        number++;
    }
}

PointRecord* CQuillmapModel::NewPoint(CPointList* list, int32_t x, int32_t y, int32_t camera)
{
    // The fields are x, y, number and camera. The number is set after the append as the list's new
    // length, so appending to a list of 3 gives 4.
    auto* point = new PointRecord{x, y, 0, camera};
    list->Append(point);
    point->number = static_cast<int32_t>(list->GetCount());
    return point;
}

void CQuillmapModel::DeleteListPoints(CPointList* list)
{
    // Frees each record and empties the list; the list object itself stays.
    for (PointRecord* p : *list) {
        delete p;
    }
    list->Clear();
}
