// Controller: writing a calibration file and starting an opener.
#include "QuillmapCtrl.h"

#include "CalibrationFile.h"
#include "FileOpener.h"
#include "Frame_Quillmap.h"

bool CQuillmapCtrl::SaveFile(const CameraEntry* controller, const CameraEntry* auxiliary,
                             const PointPairList& pairs, const wxString& path)
{
    CFileSaver saver(path);
    // The result is whatever Save reports.
    return saver.Save(controller, auxiliary, pairs);
}

CFileOpener* CQuillmapCtrl::OpenFile(CameraPoints* controllerSlot, CameraPoints* auxiliarySlot,
                                     const wxString& path)
{
    // The opener always reports to the frame, not to a handler chosen by the caller.
    auto* opener = new CFileOpener(static_cast<wxEvtHandler*>(frame), controllerSlot, auxiliarySlot, path);
    // A failed Start means the opener never runs and never deletes itself, so it is deleted here.
    if (!opener->Start()) {
        delete opener;
        return nullptr;
    }
    return opener;
}
