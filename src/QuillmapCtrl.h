// The layer between the main frame and the model: owns the model, registers
// the frame as its listener, and runs undo and redo.
#pragma once

#include "QuillmapModel.h"

#include <cstddef>

class CFrame_Quillmap;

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

 private:
  CFrame_Quillmap* frame;
  CQuillmapModel* model;
};
