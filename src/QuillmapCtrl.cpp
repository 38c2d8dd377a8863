// Controller: model ownership and the undo protocol.
#include "QuillmapCtrl.h"

#include "Frame_Quillmap.h"

CQuillmapCtrl::CQuillmapCtrl(CFrame_Quillmap* frame) : frame(frame), model(new CQuillmapModel) {
  model->AddListener(frame);
  placementHost = frame;
  LoadMarkerSize();
}

CQuillmapCtrl::~CQuillmapCtrl() {
  model->RemoveListener(frame);
  delete model;
}

void CQuillmapCtrl::Undo() {
  std::unique_ptr<COpertationCommand> command = model->PopUndo();
  if (!command) return;
  COpertationCommand* undone = command.get();
  model->PushRedo(std::move(command));
  if (undone->GetKind() >= CMD_ADD_POINT && undone->GetKind() <= CMD_CONVERT_POINT) undone->Undo();
}

void CQuillmapCtrl::Redo() {
  std::unique_ptr<COpertationCommand> command = model->PopRedo();
  if (!command) return;
  COpertationCommand* redone = command.get();
  model->PushUndo(std::move(command));
  if (redone->GetKind() >= CMD_ADD_POINT && redone->GetKind() <= CMD_CONVERT_POINT) redone->Do();
}

void CQuillmapCtrl::DeleteAllPoints() {
  model->ClearRedo();
  model->DeleteAllPoints();
}

void CQuillmapCtrl::ClearModel() { model->Clear(); }
