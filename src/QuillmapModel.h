// The point model: both cameras' point pairs, the points withdrawn by deletes
// and undos, the suggested points, the undo and redo lists and the quarter
// turn of each view. It is the only object that changes points, and it
// announces every change to its listeners.
//
// Invariants: the two current lists have the same length n and their k-th
// entries carry number k; every point is in exactly one of its camera's
// current or removed lists, and the model owns it.
//
// Each point also has a picture position: where it stands on the camera's
// picture at its own resolution, flipped and turned as the view is (its
// place in regional view). Only edits, flips, mirrors, turns and a new
// camera picture change it. Each camera's view has a scale of its own, which
// the frame sets every time it builds that view's picture (SetViewScale); a
// point's view position (its x and y) is made from its picture position with
// it, so no switch, resize or rebuild moves a point on its picture; saving
// and the mapping table read picture positions.
//
// Only the GUI thread uses the model. A worker gets copies (CopyPicturePairs) and
// the view values, taken on the GUI thread before it starts.
#pragma once

#include "Dispatcher.h"
#include "OperationCommand.h"
#include "PointList.h"
#include "PointTransform.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

#define QUILLMAP_MAX_POINT_PAIRS 256

struct PicturePosition {
    int32_t x;
    int32_t y;
};

class CQuillmapModel : public CDispatcher {
public:
    CQuillmapModel();
    ~CQuillmapModel() override;

    // Edits. The controller calls ClearRedo before each of them. An edit acts
    // only on points the model holds; one that would change nothing (false)
    // pushes no command and sends nothing.
    void AddPointPair(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    bool MovePoint(PointRecord* point, int32_t x, int32_t y);
    // The point is the model's and (x, y) is another place for it.
    bool WouldMove(const PointRecord* point, int32_t x, int32_t y) const;
    // The selections hold pair partners in the same order, ascending by
    // number; they end empty. Only entries that are both current points of
    // one number are withdrawn.
    bool DeletePoints(CPointList* controllerSelection, CPointList* auxiliarySelection);
    bool DeleteAllPoints();
    // False when the suggested point is not one the model holds.
    bool ConvertControllerSuggestion(PointRecord* suggestedPoint, int32_t x0, int32_t y0, int32_t x1,
                                     int32_t y1);
    bool ConvertAuxiliarySuggestion(PointRecord* suggestedPoint, int32_t x0, int32_t y0, int32_t x1,
                                    int32_t y1);

    // Takes two heap lists (a calibration file's points) as the current lists.
    // Refused (false, the lists stay the caller's) unless both have the same
    // length of at most 256, no null entry, and entry k carries number k.
    // Empties the undo and redo lists, whose commands point at the replaced
    // points.
    bool SetPoints(CPointList* controllerList, CPointList* auxiliaryList);

    // View changes. width x height is the view picture as shown before the
    // change. Flip and mirror act on the unturned picture, as the view does,
    // and all of them carry the removed points and the move offsets along.
    // They act on the picture positions, over the camera picture's size.
    void FlipPoints(int32_t camera, int32_t width, int32_t height);
    void MirrorPoints(int32_t camera, int32_t width, int32_t height);
    void RotatePoints(int32_t camera, int32_t quarterTurns, int32_t width, int32_t height);
    // The view switch: both views are built again, each taking its own scale
    // then (SetViewScale). False (nothing sent) when a size is not positive.
    bool ScalePoints(int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight);
    // The camera's view now shows its camera picture, pictureWidth x
    // pictureHeight, as a view picture of viewWidth x viewHeight (both
    // unturned) that is flipped and mirrored as the view's boxes say. The
    // camera's view positions are made again from the picture positions. A
    // camera picture of another size than before (a new snapshot, matched
    // sizes) keeps the points on the same places of the scene: picture
    // positions and move offsets follow it. No notification; false (nothing
    // changed) when a size is not positive.
    bool SetViewScale(int32_t camera, int32_t pictureWidth, int32_t pictureHeight, int32_t viewWidth,
                      int32_t viewHeight, bool flip = false, bool mirror = false);
    // The camera's view shows its picture at another size than its own.
    bool IsScaled(int32_t camera) const;

    // The model takes the points; the caller deletes only its list objects.
    void SetSuggestedPoints(CPointList* controllerList, CPointList* auxiliaryList);
    void ClearSuggestedPoints();

    // Undo and redo primitives, for the commands and the undo protocol.
    std::unique_ptr<COpertationCommand> PopUndo();
    std::unique_ptr<COpertationCommand> PopRedo();
    void PushUndo(std::unique_ptr<COpertationCommand> command);
    void PushRedo(std::unique_ptr<COpertationCommand> command);
    void ClearRedo();
    size_t GetUndoCount() const;
    size_t GetRedoCount() const;
    void RestorePointPair(PointRecord* controllerPoint, PointRecord* auxiliaryPoint);
    void WithdrawPointPair(PointRecord* controllerPoint, PointRecord* auxiliaryPoint);
    void OffsetPoint(PointRecord* point, int32_t dx, int32_t dy);
    void RestorePoints(CPointList* controllerList, CPointList* auxiliaryList);
    void RemovePoints(CPointList* controllerList, CPointList* auxiliaryList);
    // undo: a ConvertedPairToggle.
    void ApplyConvert(int32_t undo, PointRecord* controllerPoint, PointRecord* auxiliaryPoint);

    // Queries.
    CPointList* GetControllerPoints() const { return controllerPoints.get(); }
    CPointList* GetAuxiliaryPoints() const { return auxiliaryPoints.get(); }
    CPointList* GetRemovedControllerPoints() const { return removedControllerPoints.get(); }
    CPointList* GetRemovedAuxiliaryPoints() const { return removedAuxiliaryPoints.get(); }
    CPointList* GetSuggestedControllerPoints() const { return suggestedControllerPoints.get(); }
    CPointList* GetSuggestedAuxiliaryPoints() const { return suggestedAuxiliaryPoints.get(); }
    const CCommandList& GetUndoList() const { return *undoList; }
    const CCommandList& GetRedoList() const { return *redoList; }
    size_t GetPointCount() const { return controllerPoints->GetCount(); }
    // A current point of either camera, or a suggested point; by pointer
    // only, so a point freed since is never read.
    bool HoldsPoint(const PointRecord* point) const;
    bool HoldsSuggestion(const PointRecord* point) const;
    // Both current lists have one length and entry k of each carries
    // number k: what every edit keeps, and what saving and tables need.
    bool PairsUp() const;
    // Copies of the pairs at their picture positions; false, and nothing
    // appended, when the lists do not pair up.
    bool CopyPicturePairs(PointPairList* target) const;
    // The same at the view positions.
    bool CopyPairs(PointPairList* target) const;
    int32_t GetRotation(int32_t camera) const { return camera == 0 ? controllerRotation : auxiliaryRotation; }
    // Appends a new copy of each current point of the camera (0 controller,
    // else auxiliary); the caller owns the copies.
    void CopyPoints(CPointList* target, int32_t camera) const;
    PicturePosition GetPicturePosition(const PointRecord* point) const;
    // The view's flip and mirror with the size of the picture the picture
    // positions are in, as shown: what maps them to the camera picture.
    ViewState PictureViewState(int32_t camera, const ViewState& view) const;
    // Turns copies of both cameras' points (CopyPoints) into camera-picture
    // pixels: each from the picture position of the point it copies, so full
    // and regional view give the same; false when a list is missing.
    bool MapPointsToCameras(bool fullView, const ViewState& controllerView, const ViewState& auxiliaryView,
                            CPointList* controllerList, CPointList* auxiliaryList, int32_t controllerWidth,
                            int32_t controllerHeight, int32_t auxiliaryWidth, int32_t auxiliaryHeight) const;
    // Deletes every point and command; the lists, the turns and the views'
    // scales stay.
    void Clear();

    // Helpers.
    static PointRecord* FindPointByNumber(const CPointList* list, const PointRecord* point);
    static void RenumberPoints(CPointList* list);
    static PointRecord* NewPoint(CPointList* list, int32_t x, int32_t y, int32_t camera);
    // Deletes the points of the list and empties it.
    static void DeleteListPoints(CPointList* list);

private:
    CPointList* CurrentList(int32_t camera) const;
    CPointList* RemovedList(int32_t camera) const;
    void Convert(PointRecord* controllerSuggestion, PointRecord* auxiliarySuggestion, int32_t x0, int32_t y0,
                 int32_t x1, int32_t y1);
    // Runs fn on every move command of the camera in both command lists.
    template <typename Fn>
    void ForEachMoveCommand(int32_t camera, Fn fn);
    void ReflectPoints(int32_t camera, int32_t width, int32_t height, bool flip);

    // A position of a picture shown as the camera's view shows it (turned,
    // flipped, mirrored) to the same picture unturned and unflipped, and
    // back; width x height is that picture's unturned size.
    PicturePosition ToCameraFrame(int32_t camera, PicturePosition at, int32_t width, int32_t height) const;
    PicturePosition FromCameraFrame(int32_t camera, PicturePosition at, int32_t width, int32_t height) const;
    // The camera picture's size as shown, for a view shown as width x height.
    void PictureShownSize(int32_t camera, int32_t width, int32_t height, int32_t* pw, int32_t* ph) const;
    PicturePosition ToPicture(int32_t camera, int32_t x, int32_t y) const;
    // Gives a new point the picture position of its view position.
    void TrackPoint(PointRecord* point);
    // The view position made from the picture position.
    void ShowAtPicturePosition(PointRecord* point);
    // The camera's picture positions and move offsets, from its picture of
    // the old size to one of the new (unturned) size.
    void FollowPictureSize(int32_t camera, int32_t width, int32_t height);
    void DeleteModelPoints(CPointList* list);

    std::unique_ptr<CPointList> controllerPoints;
    std::unique_ptr<CPointList> auxiliaryPoints;
    std::unique_ptr<CPointList> removedControllerPoints;
    std::unique_ptr<CPointList> removedAuxiliaryPoints;
    std::unique_ptr<CPointList> suggestedControllerPoints;
    std::unique_ptr<CPointList> suggestedAuxiliaryPoints;
    std::unique_ptr<CCommandList> undoList;
    std::unique_ptr<CCommandList> redoList;
    int32_t controllerRotation = 0;
    int32_t auxiliaryRotation = 0;
    std::unordered_map<const PointRecord*, PicturePosition> picturePositions;
    // One camera's view: the unturned sizes of the camera picture that the
    // picture positions are in and of the view picture that shows it; 0
    // until the view is first built, which counts as unscaled.
    struct PictureInView {
        int32_t pictureWidth = 0;
        int32_t pictureHeight = 0;
        int32_t viewWidth = 0;
        int32_t viewHeight = 0;
        bool flip = false;
        bool mirror = false;
    };
    PictureInView views[2];
};
