// The main frame's Select-camera command: runs the camera-selection dialog
// and takes the two cameras chosen in it.
#include "Frame_Quillmap.h"

#include "Dlg_SelectCamera.h"

void CFrame_Quillmap::BindSelectCamera(bool bind)
{
    for (int id : {static_cast<int>(ID_SELECT_CAMERA), static_cast<int>(TOOL_SELECT_CAMERA)}) {
        if (bind) {
            Bind(wxEVT_MENU, &CFrame_Quillmap::OnSelectCamera, this, id);
        } else {
            Unbind(wxEVT_MENU, &CFrame_Quillmap::OnSelectCamera, this, id);
        }
    }
}

void CFrame_Quillmap::OnSelectCamera(wxCommandEvent&)
{
    // A new selection frees the cameras and the table a running upload reads.
    if (uploadRunning)
        return;
    if (AskSaveChanges() == wxID_CANCEL)
        return;
    // The command does nothing while its dialog is open.
    BindSelectCamera(false);
    CameraEntry* controller = nullptr;
    CameraEntry* auxiliary = nullptr;
    {
        CDlg_SelectCamera dialog(ctrl);
        if (dialog.ShowModal() == wxID_OK)
            dialog.GetSelectedCameras(&controller, &auxiliary);
        // The dialog's end stops the camera-information threads, which write
        // into the entries they read; the chosen two are used only after it.
    }
    if (controller != nullptr && auxiliary != nullptr) {
        SetChosenCameras(controller, auxiliary);
        RequestAuxiliarySnapshot(chosenAuxiliaryCamera);
        ShowCameraInfoPanel();
        pickingSnapshotPoint = false;
    }
    BindSelectCamera(true);
}
