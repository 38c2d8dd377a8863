// Controller: suggested pairs and outlines from the point-support library.
#include "QuillmapCtrl.h"

#include "Frame_Quillmap.h"
#include "GrelmWrapper.h"

int32_t CQuillmapCtrl::UpdateSuggestedPoints(int64_t area)
{
    CPointList controllerList;
    CPointList auxiliaryList;
    int32_t r = grelmWrapper->GetSuggestedPoints(
        area, model->GetControllerPoints(), model->GetAuxiliaryPoints(), &controllerList, &auxiliaryList);
    // Also after a failure: the model then shows what was read, maybe nothing.
    model->SetSuggestedPoints(&controllerList, &auxiliaryList);
    return r;
}

int32_t CQuillmapCtrl::UpdatePointOutlines()
{
    CPointList controllerList;
    CPointList auxiliaryList;
    int32_t r = grelmWrapper->GetPointOutlines(model->GetControllerPoints(), model->GetAuxiliaryPoints(),
                                               &controllerList, &auxiliaryList);
    // The canvases copy the positions; the points are ours.
    if (frame)
        frame->SetPointOutlines(&controllerList, &auxiliaryList);
    CQuillmapModel::DeleteListPoints(&controllerList);
    CQuillmapModel::DeleteListPoints(&auxiliaryList);
    return r;
}
