// Both cameras with a copy of one picture, as a snapshot would leave them;
// for the main frame's ShowCameras in the view tests and the repaint benchmark.
#pragma once

#include "CameraRecord.h"

#include <wx/image.h>

inline void MakeCameras(const wxImage& picture, CameraEntry** controller, CameraEntry** auxiliary)
{
    for (CameraEntry** c : {controller, auxiliary}) {
        *c = NewCameraEntry();
        (*c)->discoveryRecord = NewDiscoveryRecord();
        (*c)->snapshot = new wxImage(picture.Copy());
        (*c)->pictureWidth = picture.GetWidth();
    }
}
