// One snapshot view: the view picture, a marker per point and per suggested
// point, and the outline of the suggested area. It turns the gestures its
// cursor tool hands it into calls on the frame and never changes the model.
#pragma once

#include "SnapshotHost.h"

#include "a2dCanvas.h"

#include <wx/image.h>

#include <cstdint>
#include <vector>

class CSnapshotCursorTool;
class a2dStToolContr;

class CCalibratingPoint : public a2dImage {
public:
    CCalibratingPoint() = default;
    CCalibratingPoint(PointRecord* point, bool suggestion, bool draggable, const wxImage& picture);

    PointRecord* GetPoint() const { return point; }
    bool IsSuggestion() const { return suggestion; }
    // The label shows the point's current number.
    void UpdateLabel();
    wxString GetLabel() const;

    // The label's property, made once for the program.
    static const a2dPropertyIdString* LabelProperty();

private:
    PointRecord* point = nullptr;
    bool suggestion = false;
};

// Does not own its markers; the canvas's root object does.
using CCalPointList = std::vector<CCalibratingPoint*>;

class CSnapshotCanvas : public a2dCanvas {
public:
    CSnapshotCanvas(wxWindow* panel, CSnapshotHost* frame, const wxSize& size, const wxImage& picture);
    ~CSnapshotCanvas() override;

    // Replaced while one of its handlers runs: it lets go of the model's
    // points and of its gesture, and goes once that handler returns.
    void Retire() override;

    void AddMarkers(CPointList* points);
    void AddMarker(PointRecord* point);
    void AddMarkerAndRelabel(PointRecord* point);
    void AddMarkersAndRelabel(CPointList* points);
    void RemoveMarkers(CPointList* points);
    void RemoveMarkerAndRelabel(PointRecord* point);
    void ToggleMarker(PointRecord* point, int32_t remove);
    void ClearMarkers();
    void PlaceMarker(PointRecord* point);
    void SetSuggestions(CPointList* points);
    void ClearSuggestions();
    void ConvertSuggestionMarker(PointRecord* suggestedPoint, PointRecord* newPoint);
    void SetOutline(CPointList* points);
    void ClearOutline();
    void SetPointsDraggable(bool draggable);
    void UpdateLabels();

    // Called by the cursor tool.
    void OnMouseEvent(wxMouseEvent& event);
    void DropMarker(a2dSmrtPtr<a2dCanvasObject> object, int32_t x, int32_t y);
    void DeleteMarkerPoint(a2dSmrtPtr<a2dCanvasObject> object);
    // A marker this canvas still shows goes onto its point; one taken off
    // meanwhile (a converted or replaced suggestion, whose point may be
    // gone) is left alone.
    void ReturnMarker(a2dSmrtPtr<a2dCanvasObject> object);

    bool IsNearOtherMarker(const CCalibratingPoint* marker, int32_t x, int32_t y) const;
    void ClampScrollOrigin(int32_t* x, int32_t* y) const;
    // The window position lies on the part of the view picture that the
    // panel shows (scroll origin added).
    bool ShowsPictureAt(const wxPoint& window) const;

    wxWindow* GetPanel() const { return panel; }
    CSnapshotHost* GetFrame() const { return frame; }
    CSnapshotCursorTool* GetCursorTool() const { return cursorTool; }
    const CCalPointList& GetPointMarkers() const { return pointMarkers; }
    const CCalPointList& GetSuggestionMarkers() const { return suggestionMarkers; }
    const a2dPolygon* GetOutline() const { return outline; }
    const wxImage& GetMarkerPicture() const { return markerPicture; }
    int32_t GetScrollX() const { return scrollX; }
    int32_t GetScrollY() const { return scrollY; }

protected:
    void HandlersReturned() override;

private:
    CCalibratingPoint* NewMarker(PointRecord* point, bool suggestion);
    CCalibratingPoint* FindMarker(const CCalPointList& list, const a2dCanvasObject* object) const;
    void RemoveMarker(CCalPointList& list, PointRecord* point);
    void RemoveAllMarkers(CCalPointList& list);
    void TakeOff(CCalibratingPoint* marker);

    wxWindow* panel;
    CSnapshotHost* frame;
    wxImage background;
    a2dStToolContr* toolController = nullptr;
    CSnapshotCursorTool* cursorTool = nullptr;
    CCalPointList pointMarkers;
    CCalPointList suggestionMarkers;
    wxImage markerPicture;
    wxImage suggestionPicture;
    a2dPolygon* outline = nullptr;
    int32_t scrollX = 0;
    int32_t scrollY = 0;

    wxDECLARE_EVENT_TABLE();
};
