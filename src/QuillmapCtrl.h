// The layer between the main frame and the model: owns the model, registers
// the frame as its listener, and runs undo and redo. It also owns the
// long-lived camera objects (discovery, the camera-information pool and the
// frame's snapshot getter) and forwards the camera calls to them.
#pragma once

#include "CameraRecord.h"
#include "QuillmapModel.h"

#include <wx/gdicmn.h>

#include <cstddef>
#include <cstdint>

class CFrame_Quillmap;
struct PointTableBuffer;
struct PointTableJob;

// What point placement needs from the frame: the two view windows' sizes,
// the cameras, and how a view position reaches its camera picture. The frame
// implements it; headless tests give a stand-in.
class CPointPlacementHost {
public:
    virtual ~CPointPlacementHost() = default;
    virtual wxSize GetControllerViewSize() const = 0;
    virtual wxSize GetAuxiliaryViewSize() const = 0;
    virtual CameraEntry* GetControllerCamera() const = 0;
    virtual CameraEntry* GetAuxiliaryCamera() const = 0;
    virtual bool IsFullView() const = 0;
    // Flip, mirror and shown size of camera 0's (controller) or 1's view.
    virtual ViewState GetViewState(int32_t camera) const = 0;
};
class CScoutlWrapper;
class CCameraInfoGetter;
class CSnapshotGetter;
class CGrelmWrapper;
class wxEvtHandler;
struct CameraEntry;
struct CameraPoints;
class CFileOpener;

class CQuillmapCtrl {
public:
    explicit CQuillmapCtrl(CFrame_Quillmap* frame);
    virtual ~CQuillmapCtrl();
    CQuillmapCtrl(const CQuillmapCtrl&) = delete;
    CQuillmapCtrl& operator=(const CQuillmapCtrl&) = delete;

    CQuillmapModel* GetModel() const { return model; }

    // Each false when it changed nothing: no command ran, the redo list stays.
    bool Undo();
    bool Redo();
    bool DeleteAllPoints();
    void ClearModel();

    size_t GetPointCount() const { return model->GetPointCount(); }
    size_t GetUndoCount() const { return model->GetUndoCount(); }
    size_t GetRedoCount() const { return model->GetRedoCount(); }

    // --- Point placement, view offsets and the model's forwarders ---
    // The adds and conversions give an AddPointResult: done, the spot overlaps
    // a point of the clicked view, or the other view has no free spot for the
    // partner; a conversion also that its suggestion is no longer the model's.
    void SetPlacementHost(CPointPlacementHost* host) { placementHost = host; }
    int32_t GetMarkerHalfWidth() const { return markerHalfWidth; }
    int32_t GetMarkerHalfHeight() const { return markerHalfHeight; }
    void SetMarkerHalfSize(int32_t halfWidth, int32_t halfHeight);
    bool IsOverlapping(const CPointList* list, int32_t x, int32_t y) const;
    bool FindFreePosition(const wxSize& window, int32_t* x, int32_t* y, const CPointList* list) const;
    int32_t PredictPoint(int32_t x, int32_t y, int32_t* outX, int32_t* outY, int32_t direction,
                         uint32_t flags);
    int32_t AddControllerPoint(int32_t x, int32_t y, uint32_t flags);
    int32_t AddAuxiliaryPoint(int32_t x, int32_t y, uint32_t flags);
    int32_t ConvertControllerSuggestion(PointRecord* suggestedPoint, int32_t x, int32_t y, uint32_t flags);
    int32_t ConvertAuxiliarySuggestion(PointRecord* suggestedPoint, int32_t x, int32_t y, uint32_t flags);
    // Only points the model holds are edited, and a point's partner is the
    // other camera's current point of its number; false (the redo list kept)
    // when nothing was. The selection ends empty.
    bool DeleteControllerPoints(CPointList* selection);
    bool DeleteAuxiliaryPoints(CPointList* selection);
    bool MovePoint(PointRecord* point, int32_t x, int32_t y);
    void SetViewOffset(int32_t x, int32_t y, int32_t camera);
    wxPoint GetViewOffset(int32_t camera) const;

    CPointList* GetControllerPoints() const { return model->GetControllerPoints(); }
    CPointList* GetAuxiliaryPoints() const { return model->GetAuxiliaryPoints(); }
    bool SetPoints(CPointList* controllerList, CPointList* auxiliaryList);
    void FlipPoints(int32_t camera, int32_t width, int32_t height);
    void MirrorPoints(int32_t camera, int32_t width, int32_t height);
    void RotatePoints(int32_t camera, int32_t turns, int32_t width, int32_t height);
    bool ScalePoints(int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight);
    bool SetViewScale(int32_t camera, const wxSize& picture, const wxSize& view, bool flip, bool mirror);
    void ClearSuggestedPoints();
    // Starts a detached generator on the job; it reports to `handler`.
    // False when none started; the job is then freed.
    bool GeneratePointTable(wxEvtHandler* handler, PointTableJob* job);
    // --- Table upload and remote camera control ---
    // Each starts a detached worker that reports to handler; false when none
    // started. The table stays the caller's until EVT_POINT_TABLE_UPLOADED.
    bool UploadPointTable(wxEvtHandler* handler, const CameraEntry* controller, const CameraEntry* auxiliary,
                          const PointTableBuffer* table);
    bool SetCameraParameters(wxEvtHandler* handler, const CameraEntry* controller,
                             const CameraEntry* auxiliary);
    // Camera access.
    int32_t StartCameraSearch(wxEvtHandler* handler);
    int32_t StopDiscovery();
    // Stops the camera-information pool on a thread of its own, then posts
    // EVT_CAMERA_SEARCH_STOPPED to handler. False when no thread started:
    // nothing is stopped and nothing is posted.
    bool StopCameraSearch(wxEvtHandler* handler);
    void StopCameraInfo();
    int32_t RequestCameraInfo(CameraEntry* entry);
    int32_t GetFisheyeSnapshot(CameraEntry* entry);
    int32_t StartPanorama(CameraEntry* entry);
    // --- Calibration files ---
    // False when the file could not be written; the old file is then intact.
    static bool SaveFile(const CameraEntry* controller, const CameraEntry* auxiliary,
                         const PointPairList& pairs, const wxString& path);
    // Starts an opener that reports to the frame; null when none started.
    // The opener deletes itself after its report.
    CFileOpener* OpenFile(CameraPoints* controllerSlot, CameraPoints* auxiliarySlot, const wxString& path);

    // --- Point suggestions ---
    // The suggested pairs for a controller view picture of `area` pixels go to
    // the model, the outlines of the current pairs to the frame's views. Only
    // pairs that lie on both pictures (inside a picture's circle where it has
    // one) and clear of every marker of their views are kept, renumbered.
    int32_t UpdateSuggestedPoints(int64_t area);
    int32_t UpdatePointOutlines();

private:
    void LoadMarkerSize();
    int32_t AddPoint(int32_t camera, int32_t x, int32_t y, uint32_t flags, PointRecord* suggestedPoint);
    int32_t ConvertSuggestion(int32_t camera, PointRecord* suggestedPoint, int32_t x, int32_t y,
                              uint32_t flags);
    bool DeletePoints(int32_t camera, CPointList* selection);

    CFrame_Quillmap* frame;
    CQuillmapModel* model;
    CPointPlacementHost* placementHost = nullptr;
    int32_t markerHalfWidth = 1;
    int32_t markerHalfHeight = 1;
    int32_t controllerOffsetX = 0;
    int32_t controllerOffsetY = 0;
    int32_t auxiliaryOffsetX = 0;
    int32_t auxiliaryOffsetY = 0;
    CScoutlWrapper* discovery;
    CCameraInfoGetter* infoGetter;
    CSnapshotGetter* snapshotGetter;  // reports to the frame
    CGrelmWrapper* grelmWrapper;
};
