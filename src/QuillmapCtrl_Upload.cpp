// The controller's upload calls: the uploader and the parameter setter.
#include "QuillmapCtrl.h"

#include "CameraParameterSetter.h"
#include "PointTableUploader.h"

bool CQuillmapCtrl::UploadPointTable(wxEvtHandler* handler, const CameraEntry* controller,
                                     const CameraEntry* auxiliary, const PointTableBuffer* table)
{
    // The controller keeps no pointer to the uploader. The temporary passes to Start or is
    // destroyed at the end of the statement.
    return CPointTableUploader::Start(
        std::make_unique<CPointTableUploader>(handler, controller, auxiliary, table));
}

bool CQuillmapCtrl::SetCameraParameters(wxEvtHandler* handler, const CameraEntry* controller,
                                        const CameraEntry* auxiliary)
{
    // This is the same hand-over as for the uploader; only Start's result comes back.
    return CCameraParameterSetter::Start(
        std::make_unique<CCameraParameterSetter>(handler, controller, auxiliary));
}
