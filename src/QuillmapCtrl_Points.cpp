// Controller: point placement, partner prediction, view offsets and the
// model's forwarders.
#include "QuillmapCtrl.h"

#include "MappelWrapper.h"
#include "PointTableGenerator.h"
#include "ViewGeometry.h"

#include <wx/image.h>
#include <wx/log.h>

#include <memory>

// The half size is half the picture's width and height, rounded down, plus one. A 15 x 15
// Point.png gives 8 x 8. A missing picture gives 1 x 1, the same as the field defaults.
void CQuillmapCtrl::LoadMarkerSize()
{
    // While in scope, this keeps the toolkit from logging a failed load of the marker picture.
    wxLogNull quiet;
    wxImage picture;
    picture.LoadFile("image/Point.png", wxBITMAP_TYPE_ANY);
    int w = picture.IsOk() ? picture.GetWidth() : 0;
    int h = picture.IsOk() ? picture.GetHeight() : 0;
    SetMarkerHalfSize(w / 2 + 1, h / 2 + 1);
}

void CQuillmapCtrl::SetMarkerHalfSize(int32_t halfWidth, int32_t halfHeight)
{
    markerHalfWidth = halfWidth;
    markerHalfHeight = halfHeight;
}

bool CQuillmapCtrl::IsOverlapping(const CPointList* list, int32_t x, int32_t y) const
{
    return OverlapsAnyPoint(list, x, y, markerHalfWidth, markerHalfHeight);
}

bool CQuillmapCtrl::FindFreePosition(const wxSize& window, int32_t* x, int32_t* y,
                                     const CPointList* list) const
{
    // The leading :: calls the free function of that name, not this member, which would call
    // itself.
    return ::FindFreePosition(window.x, window.y, x, y, list, markerHalfWidth, markerHalfHeight);
}

int32_t CQuillmapCtrl::PredictPoint(int32_t x, int32_t y, int32_t* outX, int32_t* outY, int32_t direction,
                                    uint32_t flags)
{
    // A failed prediction leaves the partner where the user clicked.
    *outX = x;
    *outY = y;
    // Without a host or the model's pairs there is nothing to predict from, so -1 is returned with
    // the outputs still at the click.
    if (!placementHost)
        return -1;
    CMappelWrapper wrapper(placementHost->GetControllerCamera(), placementHost->GetAuxiliaryCamera());
    int32_t px = x, py = y;
    PointPairList pairs;
    if (!model->CopyPairs(&pairs))
        return -1;
    // px and py start at the click, so a nonzero result leaves the outputs at x and y. Direction 1
    // sends the partner to the auxiliary view, which picks the window below.
    int32_t result = wrapper.FindMappingPoint(pairs, x, y, &px, &py, direction, flags);
    if (result != 0)
        return result;
    // Kept on the last pixel of the view the partner goes to.
    wxSize window =
        direction == 1 ? placementHost->GetAuxiliaryViewSize() : placementHost->GetControllerViewSize();
    ClampToPicture(window, &px, &py);
    *outX = px;
    *outY = py;
    return result;
}

// Fresh clicks are shifted by their view's offset and refused if they overlap a marker of their
// own view. Suggestions keep their x and y without an offset or an own-view check. The partner is
// then predicted, clamped, moved off any marker, and the pair is added or converted.
int32_t CQuillmapCtrl::AddPoint(int32_t camera, int32_t x, int32_t y, uint32_t flags,
                                PointRecord* suggestedPoint)
{
    CPointList* own = camera == 0 ? model->GetControllerPoints() : model->GetAuxiliaryPoints();
    CPointList* other = camera == 0 ? model->GetAuxiliaryPoints() : model->GetControllerPoints();
    if (!suggestedPoint) {
        x += camera == 0 ? controllerOffsetX : auxiliaryOffsetX;
        y += camera == 0 ? controllerOffsetY : auxiliaryOffsetY;
        if (IsOverlapping(own, x, y))
            return ADD_POINT_OVERLAPS;
    }
    int32_t px = x, py = y;
    wxSize window;
    // Without a host the window stays 0 x 0. Then there is no clamp, and FindFreePosition gets a 0
    // x 0 window.
    if (placementHost)
        window = camera == 0 ? placementHost->GetAuxiliaryViewSize() : placementHost->GetControllerViewSize();
    // Prediction runs only once the model holds at least four points. Its result is ignored, so
    // with fewer points or on failure the partner takes the click's coordinates.
    if (model->GetPointCount() >= 4)
        PredictPoint(x, y, &px, &py, camera == 0 ? 1 : 0, flags);
    // The other view may be smaller (another panel, another picture shape),
    // and a failed prediction keeps the click: the partner stays on its
    // picture.
    if (window.x > 0 && window.y > 0)
        ClampToPicture(window, &px, &py);
    // A partner that lands on a marker of the other view is moved to a free spot. If none is
    // found, the model and its redo list are left untouched.
    if (IsOverlapping(other, px, py)) {
        if (!FindFreePosition(window, &px, &py, other))
            return ADD_POINT_NO_PARTNER;
    }
    // The redo list is cleared only after every check has passed.
    model->ClearRedo();
    if (suggestedPoint == nullptr) {
        // AddPointPair takes the controller position first, so an auxiliary click passes the
        // predicted partner first.
        if (camera == 0)
            model->AddPointPair(x, y, px, py);
        else
            model->AddPointPair(px, py, x, y);
    } else if (camera == 0) {
        model->ConvertControllerSuggestion(suggestedPoint, x, y, px, py);
    } else {
        // Controller coordinates come first here too: the partner, then the auxiliary click.
        model->ConvertAuxiliarySuggestion(suggestedPoint, px, py, x, y);
    }
    return ADD_POINT_DONE;
}

int32_t CQuillmapCtrl::AddControllerPoint(int32_t x, int32_t y, uint32_t flags)
{
    return AddPoint(0, x, y, flags, nullptr);
}

int32_t CQuillmapCtrl::AddAuxiliaryPoint(int32_t x, int32_t y, uint32_t flags)
{
    return AddPoint(1, x, y, flags, nullptr);
}

int32_t CQuillmapCtrl::ConvertControllerSuggestion(PointRecord* suggestedPoint, int32_t x, int32_t y,
                                                   uint32_t flags)
{
    return ConvertSuggestion(0, suggestedPoint, x, y, flags);
}

int32_t CQuillmapCtrl::ConvertAuxiliarySuggestion(PointRecord* suggestedPoint, int32_t x, int32_t y,
                                                  uint32_t flags)
{
    return ConvertSuggestion(1, suggestedPoint, x, y, flags);
}

int32_t CQuillmapCtrl::ConvertSuggestion(int32_t camera, PointRecord* suggestedPoint, int32_t x, int32_t y,
                                         uint32_t flags)
{
    // A null suggestion returns ADD_POINT_NO_PARTNER rather than ADD_POINT_GONE.
    if (!suggestedPoint)
        return ADD_POINT_NO_PARTNER;
    // Suggestions made anew since the marker was taken: the old point is
    // freed, so it is only compared.
    CPointList* suggested =
        camera == 0 ? model->GetSuggestedControllerPoints() : model->GetSuggestedAuxiliaryPoints();
    if (!suggested->Contains(suggestedPoint))
        return ADD_POINT_GONE;
    return AddPoint(camera, x, y, flags, suggestedPoint);
}

bool CQuillmapCtrl::DeletePoints(int32_t camera, CPointList* selection)
{
    CPointList* own = camera == 0 ? model->GetControllerPoints() : model->GetAuxiliaryPoints();
    CPointList* other = camera == 0 ? model->GetAuxiliaryPoints() : model->GetControllerPoints();
    // A marker can outlive its point's place in the model; its number then
    // names another pair. Only held points are looked up.
    CPointList held;
    CPointList partners;
    for (PointRecord* p : *selection) {
        if (!own->Contains(p))
            continue;
        // A held point whose number has no partner in the other list is skipped silently and stays
        // in the model.
        if (PointRecord* partner = CQuillmapModel::FindPointByNumber(other, p)) {
            held.Append(p);
            partners.Append(partner);
        }
    }
    selection->Clear();
    if (held.IsEmpty())
        return false;
    model->ClearRedo();
    // The model takes the controller list first, so for the auxiliary camera the two lists change
    // places.
    return camera == 0 ? model->DeletePoints(&held, &partners) : model->DeletePoints(&partners, &held);
}

bool CQuillmapCtrl::DeleteControllerPoints(CPointList* selection)
{
    // A null selection returns false and nothing is cleared.
    return selection ? DeletePoints(0, selection) : false;
}

bool CQuillmapCtrl::DeleteAuxiliaryPoints(CPointList* selection)
{
    return selection ? DeletePoints(1, selection) : false;
}

bool CQuillmapCtrl::MovePoint(PointRecord* point, int32_t x, int32_t y)
{
    // A drop on the point's own pixel keeps the redo list too.
    if (!model->WouldMove(point, x, y))
        return false;
    // The redo list is cleared only after WouldMove has confirmed a real change.
    model->ClearRedo();
    return model->MovePoint(point, x, y);
}

void CQuillmapCtrl::SetViewOffset(int32_t x, int32_t y, int32_t camera)
{
    // Camera 0 is the controller; any other value sets the auxiliary offset. AddPoint adds these
    // offsets to fresh clicks.
    if (camera != 0) {
        auxiliaryOffsetX = x;
        auxiliaryOffsetY = y;
    } else {
        controllerOffsetX = x;
        controllerOffsetY = y;
    }
}

wxPoint CQuillmapCtrl::GetViewOffset(int32_t camera) const
{
    return camera != 0 ? wxPoint(auxiliaryOffsetX, auxiliaryOffsetY)
                       : wxPoint(controllerOffsetX, controllerOffsetY);
}

// This method and the forwarders below hand their calls straight to the model; the controller
// clears no redo list in them, unlike the edits above.
bool CQuillmapCtrl::SetPoints(CPointList* controllerList, CPointList* auxiliaryList)
{
    return model->SetPoints(controllerList, auxiliaryList);
}

void CQuillmapCtrl::FlipPoints(int32_t camera, int32_t width, int32_t height)
{
    model->FlipPoints(camera, width, height);
}

void CQuillmapCtrl::MirrorPoints(int32_t camera, int32_t width, int32_t height)
{
    model->MirrorPoints(camera, width, height);
}

void CQuillmapCtrl::RotatePoints(int32_t camera, int32_t turns, int32_t width, int32_t height)
{
    model->RotatePoints(camera, turns, width, height);
}

bool CQuillmapCtrl::ScalePoints(int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight)
{
    return model->ScalePoints(oldWidth, oldHeight, newWidth, newHeight);
}

bool CQuillmapCtrl::SetViewScale(int32_t camera, const wxSize& picture, const wxSize& view, bool flip,
                                 bool mirror)
{
    // The two wxSize values are split into width and height for the model.
    return model->SetViewScale(camera, picture.x, picture.y, view.x, view.y, flip, mirror);
}

void CQuillmapCtrl::ClearSuggestedPoints()
{
    model->ClearSuggestedPoints();
}

// The raw job is wrapped at once, so the generator owns it from here; a failed Start frees it
// along with the generator.
bool CQuillmapCtrl::GeneratePointTable(wxEvtHandler* handler, PointTableJob* job)
{
    // Detached: it reports only through its event.
    return CPointTableGenerator::Start(
        std::make_unique<CPointTableGenerator>(handler, std::unique_ptr<PointTableJob>(job)));
}
