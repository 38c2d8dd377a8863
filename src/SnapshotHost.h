// What the snapshot canvases and their cursor tool need from the main frame.
// The frame implements it; tests give a recording stand-in.
#pragma once

#include "CameraRecord.h"
#include "PointList.h"

#include <cstdint>

class CSnapshotCanvas;
class wxEvtHandler;
class wxWindow;

// What a click on a view does; the frame keeps one for both views.
enum EditMode : int32_t {
    EDIT_MODE_NONE = 0,  // no cameras yet: the views ignore the mouse
    EDIT_MODE_ADD = 1,
    EDIT_MODE_DELETE = 2,
};

class CSnapshotHost {
public:
    virtual ~CSnapshotHost() = default;
    // One of EditMode.
    virtual int32_t GetEditMode() const = 0;
    virtual bool IsFullView() const = 0;
    virtual bool IsPickingSnapshotPoint() const = 0;
    virtual bool CanDragPoints() const = 0;
    virtual CSnapshotCanvas* GetAuxiliaryCanvas() const = 0;
    virtual CameraEntry* GetAuxiliaryCamera() const = 0;
    // A position picked on the auxiliary view to the pick geometry's frame.
    virtual void ToAuxiliaryPicture(int32_t* x, int32_t* y) = 0;
    virtual void AddPoint(wxWindow* panel, int32_t x, int32_t y) = 0;
    virtual void MovePoint(wxWindow* panel, PointRecord* point, int32_t x, int32_t y) = 0;
    // ADD_POINT_DONE or why the conversion was refused (AddPointResult).
    virtual int32_t ConvertSuggestion(wxWindow* panel, PointRecord* suggestedPoint, int32_t x, int32_t y) = 0;
    virtual void DeletePoints(wxWindow* panel, CPointList* list) = 0;
    virtual void SetOverviewPosition(CSnapshotCanvas* canvas, int32_t x, int32_t y) = 0;
    virtual void SetViewOffset(CSnapshotCanvas* canvas, int32_t x, int32_t y) = 0;
    // Receives EVT_POINT_OVERLAP, EVT_ADD_POINT_FAILED and EVT_SNAPSHOT_POINT_PICKED.
    virtual wxEvtHandler* GetEventSink() = 0;
    // No handler of this view is on the stack any more.
    virtual void ViewHandlersReturned(CSnapshotCanvas*) {}
};
