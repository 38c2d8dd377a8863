// Controller: suggested pairs and outlines from the point-support library.
#include "QuillmapCtrl.h"

#include "Frame_Quillmap.h"
#include "GrelmWrapper.h"
#include "MappelWrapper.h"

#include <wx/image.h>

#include <cmath>

namespace {

// The circle a W x H camera picture shows, in its pixels: the fisheye circle
// the controller camera reports, centred as the table generator centres it,
// or the auxiliary camera's panorama disk. False when none is known.
bool PictureCircle(int32_t camera, const CameraEntry* entry, int32_t W, int32_t H, double* cx, double* cy,
                   double* radius)
{
    CameraRecord record;
    if (camera == 0) {
        if (entry->radius <= 0 || entry->pictureWidth <= 0 || !BuildControllerRecord(entry, W, H, &record))
            return false;
        // Scaled like the centre, for a snapshot smaller than the resolution.
        record.radius = static_cast<double>(entry->radius) * W / entry->pictureWidth;
    } else {
        BuildAuxiliaryRecord(entry, W, H, &record);
    }
    *cx = record.centreX;
    *cy = record.centreY;
    *radius = record.radius;
    return true;
}

// The view position shows the camera's picture: it lies on the view picture
// and, taken back to the camera picture, inside that picture's circle.
// Without a host nothing is known and every position counts.
bool ShowsPicture(const CPointPlacementHost* host, int32_t rotation, int32_t camera, int32_t x, int32_t y)
{
    if (!host)
        return true;
    ViewState view = host->GetViewState(camera);
    if (x < 0 || y < 0 || x >= view.width || y >= view.height)
        return false;
    const CameraEntry* entry = camera == 0 ? host->GetControllerCamera() : host->GetAuxiliaryCamera();
    if (!entry || !entry->snapshot || !entry->snapshot->IsOk())
        return true;
    int32_t W = entry->snapshot->GetWidth();
    int32_t H = entry->snapshot->GetHeight();
    PointRecord at{x, y, 0, camera};
    CPointList one;
    one.Append(&at);
    bool mapped = MapPointsToCamera(&one, rotation, host->IsFullView(), view, W, H);
    if (!mapped || at.x < 0 || at.y < 0 || at.x >= W || at.y >= H)
        return false;
    double cx = 0, cy = 0, radius = 0;
    if (!PictureCircle(camera, entry, W, H, &cx, &cy, &radius))
        return true;
    // Strictly inside: the fisheye model takes no point on the rim.
    return std::hypot(at.x - cx, at.y - cy) < radius;
}

}  // namespace

int32_t CQuillmapCtrl::UpdateSuggestedPoints(int64_t area)
{
    CPointList controllerList;
    CPointList auxiliaryList;
    int32_t r = grelmWrapper->GetSuggestedPoints(
        area, model->GetControllerPoints(), model->GetAuxiliaryPoints(), &controllerList, &auxiliaryList);
    // A pair nobody could match (off a picture, on a marker) is left out.
    CPointList keptController;
    CPointList keptAuxiliary;
    for (size_t i = 0; i < controllerList.GetCount() || i < auxiliaryList.GetCount(); ++i) {
        PointRecord* c = i < controllerList.GetCount() ? controllerList.Item(i) : nullptr;
        PointRecord* a = i < auxiliaryList.GetCount() ? auxiliaryList.Item(i) : nullptr;
        bool keep = c && a && ShowsPicture(placementHost, model->GetRotation(0), 0, c->x, c->y) &&
                    ShowsPicture(placementHost, model->GetRotation(1), 1, a->x, a->y) &&
                    !IsOverlapping(model->GetControllerPoints(), c->x, c->y) &&
                    !IsOverlapping(model->GetAuxiliaryPoints(), a->x, a->y) &&
                    !IsOverlapping(&keptController, c->x, c->y) && !IsOverlapping(&keptAuxiliary, a->x, a->y);
        if (!keep) {
            delete c;
            delete a;
            continue;
        }
        c->number = a->number = static_cast<int32_t>(keptController.GetCount() + 1);
        keptController.Append(c);
        keptAuxiliary.Append(a);
    }
    controllerList.Clear();
    auxiliaryList.Clear();
    // Also after a failure: the model then shows what was read, maybe nothing.
    model->SetSuggestedPoints(&keptController, &keptAuxiliary);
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
