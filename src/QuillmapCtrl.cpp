// Controller: model ownership, the undo protocol and the camera forwarders.
#include "QuillmapCtrl.h"

#include "CamInfoThread.h"
#include "DetachedWorker.h"
#include "Frame_Quillmap.h"
#include "GrelmWrapper.h"
#include "ScoutlWrapper.h"
#include "SnapshotGetter.h"

// The snapshot getter is given the frame as its event handler, so snapshot reports go to the
// frame. The frame is also the default placement host until SetPlacementHost replaces it.
CQuillmapCtrl::CQuillmapCtrl(CFrame_Quillmap* frame)
    : frame(frame),
      model(new CQuillmapModel),
      discovery(new CScoutlWrapper),
      infoGetter(new CCameraInfoGetter),
      snapshotGetter(new CSnapshotGetter(static_cast<wxEvtHandler*>(frame))),
      grelmWrapper(new CGrelmWrapper)
{
    // The frame is registered before any edit can reach the model, and the destructor removes it
    // before the model is deleted.
    model->AddListener(frame);
    placementHost = frame;
    LoadMarkerSize();
}

CQuillmapCtrl::~CQuillmapCtrl()
{
    // This matches the registration in the constructor and comes before the model is deleted.
    model->RemoveListener(frame);
    delete model;
    delete infoGetter;
    // Closed by the selection dialog, which owns the search.
    delete discovery;
    delete snapshotGetter;
    delete grelmWrapper;
}

bool CQuillmapCtrl::Undo()
{
    std::unique_ptr<COpertationCommand> command = model->PopUndo();
    if (!command)
        return false;
    // The raw pointer is kept because the unique_ptr moves into the redo list on the next line,
    // which then owns the command.
    COpertationCommand* undone = command.get();
    model->PushRedo(std::move(command));
    // Only kinds from CMD_ADD_POINT to CMD_CONVERT_POINT run Undo. Any other command still moves
    // to the redo list, and the call still returns true.
    if (undone->GetKind() >= CMD_ADD_POINT && undone->GetKind() <= CMD_CONVERT_POINT)
        undone->Undo();
    return true;
}

bool CQuillmapCtrl::Redo()
{
    std::unique_ptr<COpertationCommand> command = model->PopRedo();
    if (!command)
        return false;
    // The raw pointer is kept for the same reason as in Undo: the undo list owns the command after
    // the move.
    COpertationCommand* redone = command.get();
    model->PushUndo(std::move(command));
    if (redone->GetKind() >= CMD_ADD_POINT && redone->GetKind() <= CMD_CONVERT_POINT)
        redone->Do();
    return true;
}

bool CQuillmapCtrl::DeleteAllPoints()
{
    // With no points, the early return leaves the redo list as it was.
    if (model->GetPointCount() == 0)
        return false;
    // A new edit drops the redo commands. This happens only once the edit is known to go ahead.
    model->ClearRedo();
    return model->DeleteAllPoints();
}

void CQuillmapCtrl::ClearModel()
{
    model->Clear();
}

int32_t CQuillmapCtrl::StartCameraSearch(wxEvtHandler* handler)
{
    infoGetter->Start(handler);
    // Without a discovery handle only cameras added by address are listed.
    discovery->Create(handler);
    // The result is Discover's alone; the results of Start and Create are not checked.
    return discovery->Discover();
}

int32_t CQuillmapCtrl::StopDiscovery()
{
    return discovery->Close();
}

bool CQuillmapCtrl::StopCameraSearch(wxEvtHandler* handler)
{
    // The lambda captures this, so the controller must outlive the stop thread, which calls
    // StopCameraInfo from that thread.
    return RunDetachedThread(new CStopSearchCameraThread(handler, [this] { StopCameraInfo(); }));
}

void CQuillmapCtrl::StopCameraInfo()
{
    infoGetter->Stop();
}

int32_t CQuillmapCtrl::RequestCameraInfo(CameraEntry* entry)
{
    return infoGetter->Request(entry);
}

int32_t CQuillmapCtrl::GetFisheyeSnapshot(CameraEntry* entry)
{
    return snapshotGetter->GetFisheyeSnapshot(entry);
}

int32_t CQuillmapCtrl::StartPanorama(CameraEntry* entry)
{
    return snapshotGetter->StartPanorama(entry);
}
