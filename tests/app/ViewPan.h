// A regional view brought to a place as a user does it: a drag of the bare
// picture, through the toolkit's events.
#pragma once

#include "GuiTest.h"
#include "SnapshotCanvas.h"
#include "ViewGeometry.h"

#include <wx/gdicmn.h>

// Pans the view so that this view-picture position is in the middle of the
// panel as far as the picture allows, with a drag from grab (a window
// position on the bare picture); the window position the place is shown at.
// A view the panel shows whole has nothing to pan.
inline wxPoint PanIntoSight(CSnapshotCanvas* canvas, const wxPoint& at, const wxPoint& grab)
{
    // The panel as the view's own scroll clamp takes it.
    const wxSize panel = canvas->GetPanel()->GetSize();
    wxPoint want(at.x - panel.x / 2, at.y - panel.y / 2);
    ClampScrollOrigin(panel, canvas->GetSize(), &want.x, &want.y);
    const wxPoint now(canvas->GetScrollX(), canvas->GetScrollY());
    if (want != now) {
        SendMouse(canvas, wxEVT_LEFT_DOWN, grab, true);
        SendMouse(canvas, wxEVT_MOTION, grab - (want - now), true);
        SendMouse(canvas, wxEVT_LEFT_UP, grab - (want - now), false);
    }
    return at - wxPoint(canvas->GetScrollX(), canvas->GetScrollY());
}
