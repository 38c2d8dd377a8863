// Main frame: the Upload command and its steps (generate or reuse the table,
// upload it, set the controller's remote camera control), and the root
// password the auxiliary camera needs first.
#include "Frame_Quillmap.h"

#include "CorvelWrapper.h"
#include "Dlg_Msg.h"
#include "Dlg_Progress.h"
#include "Dlg_SetRootPassword.h"
#include "ErrorStatusText.h"
#include "MappelWrapper.h"
#include "QuillmapCtrl.h"
#include "QuillmapEvents.h"
#include "SysUtility.h"

#include <wx/menu.h>
#include <wx/toolbar.h>

namespace {

const char kUploadCaption[] = "Upload Point Table";
const char kUploadMessage[] = "The tool is uploading table, please wait.";
const char kUploadFailed[] = "Upload point mapping table failed (%X).";
const char kGenerateCaption[] = "Generate Point Table";
const char kGenerateFailed[] = "Generate point table failed (%X).";

wxString UploadFailedText(int32_t code)
{
    return ComposeFailureMessage(wxGetTranslation(kUploadFailed), code);
}

}  // namespace

// Both the menu item and the toolbar tool run OnUpload, and the three events come back in chain
// order: table generated, table uploaded, camera parameters set.
void CFrame_Quillmap::BindUploadHandlers()
{
    Bind(wxEVT_MENU, &CFrame_Quillmap::OnUpload, this, ID_UPLOAD);
    Bind(wxEVT_MENU, &CFrame_Quillmap::OnUpload, this, TOOL_UPLOAD);
    Bind(wxEventTypeTag<wxCommandEvent>(EVT_POINT_TABLE_GENERATED), &CFrame_Quillmap::OnPointTableGenerated,
         this);
    Bind(wxEventTypeTag<wxCommandEvent>(EVT_POINT_TABLE_UPLOADED), &CFrame_Quillmap::OnPointTableUploaded,
         this);
    Bind(wxEventTypeTag<wxCommandEvent>(EVT_CAMERA_PARAMETERS_SET), &CFrame_Quillmap::OnCameraParametersSet,
         this);
}

// Only one run at a time: a second generation would free the kept table
// under a running uploader.
void CFrame_Quillmap::UpdateUploadCommand()
{
    // This is called when a run starts and when EndUpload ends it, so the command comes back only
    // once uploadRunning is cleared.
    bool enable = ctrl->GetPointCount() != 0 && !uploadRunning;
    GetMenuBar()->Enable(ID_UPLOAD, enable);
    toolBar->EnableTool(TOOL_UPLOAD, enable);
}

bool CFrame_Quillmap::HasAuxiliaryPassword() const
{
    // A password whose first character is '\0' counts as none, and OnUpload then asks for the root
    // password before anything starts.
    return auxiliaryCamera != nullptr && auxiliaryCamera->password[0] != '\0';
}

int32_t CFrame_Quillmap::AskRootPassword()
{
    if (auxiliaryCamera == nullptr)
        return -1;
    CDlg_SetRootPassword dialog(*auxiliaryCamera);
    // Only a cancel gives -1, which is the one value OnUpload checks for.
    return dialog.ShowModal() == wxID_CANCEL ? -1 : 0;
}

void CFrame_Quillmap::DropPointTable()
{
    // The pointer is cleared along with the buffer, so OnUpload's non-null check makes a stale
    // table be regenerated rather than reused.
    FreePointTableBuffer(pointTable);
    pointTable = nullptr;
}

void CFrame_Quillmap::OnUpload(wxCommandEvent&)
{
    // The accelerator can still arrive while a run goes on.
    if (uploadRunning)
        return;
    // A table is made of pairs; lists that do not pair up would pair the
    // wrong points on the camera.
    if (!ctrl->GetModel()->PairsUp()) {
        ShowMessageBox(
            wxOK, wxGetTranslation(kUploadCaption),
            wxGetTranslation("Cannot upload the point mapping table.") + "\n" + UnpairedPointsText());
        return;
    }
    // A count of 3 is refused here; the upload needs at least 4 points.
    if (ctrl->GetPointCount() <= 3) {
        ShowMessageBox(
            wxOK, wxGetTranslation(kUploadCaption),
            wxGetTranslation("You should set at least 4 points to have more accurate point mapping."));
        return;
    }
    if (controllerCamera == nullptr || auxiliaryCamera == nullptr)
        return;
    // Because of the short-circuit, the dialog opens only when no password is set. A cancel
    // returns before uploadRunning is set, so nothing needs undoing.
    if (!HasAuxiliaryPassword() && AskRootPassword() == -1)
        return;
    // Set before any asynchronous step. Every later exit goes through EndUpload, which clears it.
    uploadRunning = true;
    UpdateUploadCommand();
    // A kept table that still matches the edits skips generation. Otherwise the job's result
    // arrives as EVT_POINT_TABLE_GENERATED.
    if (IsTableCurrent() && pointTable != nullptr) {
        ShowProgress(wxGetTranslation(kUploadCaption), wxGetTranslation(kUploadMessage));
        StartUpload();
        return;
    }
    PointTableJob* job = MakePointTableJob();
    // MakePointTableJob gives null when a camera, one of its pictures or the pair copy is missing.
    if (job == nullptr) {
        EndUpload(wxGetTranslation(kGenerateCaption),
                  ComposeFailureMessage(wxGetTranslation(kGenerateFailed), SYS_E_BAD_ARGUMENT));
        return;
    }
    ShowProgress(wxGetTranslation(kGenerateCaption),
                 wxGetTranslation("The tool is generating point table, please wait."));
    // A false return means the work never started and no event will follow, so the run must end
    // here or the command would stay disabled.
    if (!ctrl->GeneratePointTable(this, job)) {
        EndUpload(wxGetTranslation(kGenerateCaption),
                  ComposeFailureMessage(wxGetTranslation(kGenerateFailed), SYS_E_NO_MEMORY));
    }
}

void CFrame_Quillmap::StartUpload()
{
    // As with generation, a false return means no EVT_POINT_TABLE_UPLOADED will arrive.
    if (!ctrl->UploadPointTable(this, controllerCamera, auxiliaryCamera, pointTable))
        EndUpload(wxGetTranslation(kUploadCaption), UploadFailedText(SYS_E_NO_MEMORY));
}

// Closes the progress window and ends the run, with a message unless empty.
void CFrame_Quillmap::EndUpload(const wxString& caption, const wxString& message)
{
    HideProgress();
    uploadRunning = false;
    UpdateUploadCommand();
    if (!message.empty())
        ShowMessageBox(wxOK, caption, message);
}

void CFrame_Quillmap::OnPointTableGenerated(wxCommandEvent& event)
{
    auto* buffer = static_cast<PointTableBuffer*>(event.GetClientData());
    // The generator's code travels in the event's extra long. If the code is not negative but the
    // buffer or its data is null, the failure is reported as SYS_E_NO_MEMORY.
    int32_t result = ValueToCode(event.GetExtraLong());
    if (result < 0 || buffer == nullptr || buffer->data == nullptr) {
        FreePointTableBuffer(buffer);
        EndUpload(
            wxGetTranslation(kGenerateCaption),
            ComposeFailureMessage(wxGetTranslation(kGenerateFailed), result < 0 ? result : SYS_E_NO_MEMORY));
        return;
    }
    // The new buffer becomes pointTable only after the old one is freed, and the next
    // DropPointTable frees this one in turn.
    MarkTableGenerated();
    DropPointTable();
    pointTable = buffer;
    // The progress window opened in OnUpload stays up; only its title and text switch to the
    // upload step.
    if (progress != nullptr) {
        progress->SetTitle(wxGetTranslation(kUploadCaption));
        progress->SetMessage(wxGetTranslation(kUploadMessage));
    }
    StartUpload();
}

void CFrame_Quillmap::OnPointTableUploaded(wxCommandEvent& event)
{
    int32_t result = ClientDataToCode(event.GetClientData());
    int32_t uploadResult = ValueToCode(event.GetExtraLong());
    // Success needs a non-negative client result and an upload result of exactly 0. The third step
    // then sets the controller's remote camera control and ends in OnCameraParametersSet.
    if (result >= 0 && uploadResult == 0) {
        if (!ctrl->SetCameraParameters(this, controllerCamera, auxiliaryCamera))
            EndUpload(wxGetTranslation(kUploadCaption), UploadFailedText(SYS_E_NO_MEMORY));
        return;
    }
    HideProgress();
    // A refused login asks for the auxiliary camera's password and uploads the same kept table
    // again. After three failed prompts, or on a cancel, AskPassword gives -1, and the empty
    // EndUpload ends the run without a message.
    if (result == CORVEL_LOGIN_REFUSED) {
        if (AskPassword(auxiliaryCamera, wxGetTranslation("auxiliary"), auxiliaryPasswordPrompts) == -1) {
            EndUpload(wxString(), wxString());
            return;
        }
        ShowProgress(wxGetTranslation(kUploadCaption), wxGetTranslation(kUploadMessage));
        StartUpload();
        return;
    }
    // The camera answered, but not with success: its answer has no code of
    // its own, and the client's completion codes are not failures.
    EndUpload(wxGetTranslation(kUploadCaption), UploadFailedText(result < 0 ? result : 0));
}

void CFrame_Quillmap::OnCameraParametersSet(wxCommandEvent& event)
{
    int32_t result = ClientDataToCode(event.GetClientData());
    // This last step ends the run whether it succeeded or failed.
    EndUpload(wxGetTranslation(kUploadCaption),
              result >= 0 ? wxGetTranslation("Upload point mapping table successfully.")
                          : UploadFailedText(result));
}
