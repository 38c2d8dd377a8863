// The layer between the main frame and the model: owns the model, registers
// the frame as its listener, and runs undo and redo. It also owns the
// long-lived camera objects (discovery, the camera-information pool and the
// frame's snapshot getter) and forwards the camera calls to them.
#pragma once

#include "QuillmapModel.h"

#include <cstddef>
#include <cstdint>

class CFrame_Quillmap;
class CScoutlWrapper;
class CCameraInfoGetter;
class CSnapshotGetter;
class wxEvtHandler;
struct CameraEntry;

class CQuillmapCtrl {
 public:
  explicit CQuillmapCtrl(CFrame_Quillmap* frame);
  virtual ~CQuillmapCtrl();
  CQuillmapCtrl(const CQuillmapCtrl&) = delete;
  CQuillmapCtrl& operator=(const CQuillmapCtrl&) = delete;

  CQuillmapModel* GetModel() const { return model; }

  void Undo();
  void Redo();
  void DeleteAllPoints();
  void ClearModel();

  size_t GetPointCount() const { return model->GetPointCount(); }
  size_t GetUndoCount() const { return model->GetUndoCount(); }
  size_t GetRedoCount() const { return model->GetRedoCount(); }

  // Camera access.
  int32_t StartCameraSearch(wxEvtHandler* handler);
  int32_t StopDiscovery();
  // Stops the camera-information pool on a thread of its own, then posts
  // EVT_CAMERA_SEARCH_STOPPED to handler.
  void StopCameraSearch(wxEvtHandler* handler);
  void StopCameraInfo();
  int32_t RequestCameraInfo(CameraEntry* entry);
  int32_t GetFisheyeSnapshot(CameraEntry* entry);
  int32_t StartPanorama(CameraEntry* entry);

 private:
  CFrame_Quillmap* frame;
  CQuillmapModel* model;
  CScoutlWrapper* discovery;
  CCameraInfoGetter* infoGetter;
  CSnapshotGetter* snapshotGetter;  // reports to the frame
};
