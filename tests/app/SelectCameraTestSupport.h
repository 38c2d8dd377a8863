// What the camera selection tests share.
#pragma once

#include "Dlg_SelectCamera.h"
#include "GuiTest.h"
#include "QuillmapEvents.h"

// Ends a stopping state that no stopper will report, so that a failed check
// does not leave the dialog's end waiting for ever.
struct CEndStopping {
    CDlg_SelectCamera* dialog;
    ~CEndStopping()
    {
        if (dialog->IsStopping()) {
            PostEvent(dialog, EVT_CAMERA_SEARCH_STOPPED);
            PumpUntil([this] { return !dialog->IsStopping(); });
        }
    }
};
