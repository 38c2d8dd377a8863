// Main frame: the whole window, borders and title bar included, over the
// desktop's work area.
#include "Frame_Quillmap.h"

#include <wx/display.h>

void CFrame_Quillmap::FitToWorkArea()
{
    // The outer size: a window manager's borders come out of the work area,
    // not on top of it, or they push the bottom row off the screen.
    SetSize(wxGetClientDisplayRect());
    frameExtras = GetSize() - GetClientSize();
    // The sizers have not run yet after SetSize; the panel sizes come from them.
    LayOutPanels();
    // The description's height follows the width this layout gave it; the
    // start pictures must see the panels as they end up.
    if (FitSnapshotDescription())
        LayOutPanels();
}

void CFrame_Quillmap::LayOutPanels()
{
    Layout();
    for (wxWindow* child : GetChildren()) {
        if (child->GetSizer() != nullptr)
            child->Layout();
    }
}

// A window manager reports its borders only once the window is on the screen;
// until then the toolkit counts them as nothing and keeps the inner size when
// they arrive, so the frame grows past the work area. Fit it again then, and
// remake the start pictures for the smaller panels.
void CFrame_Quillmap::OnFrameExtentsKnown(wxSizeEvent& event)
{
    event.Skip();
    if (!fitPending || IsMaximized() || IsFullScreen())
        return;
    if (GetSize() - GetClientSize() == frameExtras)
        return;
    fitPending = false;
    CallAfter([this] {
        FitToWorkArea();
        if (controllerCamera == nullptr && auxiliaryCamera == nullptr)
            ShowStartPictures();
    });
}
