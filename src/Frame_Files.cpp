// Main frame: saving the work to a calibration file, the question whether to
// save it, and opening a file with both cameras found again.
#include "Frame_Quillmap.h"

#include "CalibrationFile.h"
#include "Dlg_Msg.h"
#include "FileOpener.h"
#include "PointTableGenerator.h"
#include "QuillmapEvents.h"
#include "SnapshotCanvas.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>

namespace {

const char* const kFileFilter = "Calibration Files (*.clf)|*.clf";

// An opened camera that gave no picture is shown on a plain dark cell of the
// size its picture would have had, so the views, their texts and the points
// all belong to the opened work.
void GiveDarkCell(CameraEntry* camera, const wxSize& size)
{
    camera->snapshot = new wxImage(size.x, size.y);
    camera->snapshot->SetRGB(wxRect(size), 38, 42, 50);
}

// A side no camera picture reaches: a size told by a camera or read from a
// file beyond it is taken as unknown rather than allocated.
const int32_t kMaxCellSide = 8192;

// The smallest square that holds every point of both lists: the last guess
// when no camera tells a size.
wxSize SizeHoldingPoints(const CPointList* controller, const CPointList* auxiliary)
{
    int32_t side = 1;
    for (const CPointList* list : {controller, auxiliary}) {
        for (const PointRecord* p : *list)
            side =
                std::max({side, std::min(p->x, kMaxCellSide - 1) + 1, std::min(p->y, kMaxCellSide - 1) + 1});
    }
    return wxSize(side, side);
}

// The file a chosen path saves to: the path itself when it ends in ".clf",
// else the path with ".clf" added.
wxString WrittenPath(const wxString& chosen)
{
    wxFileName file(chosen);
    wxString folder;
    wxString name;
    CFrame_Quillmap::SplitFilePath(file.GetPath(), file.GetFullName(), &folder, &name);
    return folder + name + ".clf";
}

// The chooser asks only about the name as typed. It may ask when that is the
// file written; any other existing name is not replaced, and the program asks
// about the file it writes instead.
extern "C" GtkFileChooserConfirmation ConfirmTypedFile(GtkFileChooser* chooser, gpointer)
{
    gchar* typed = gtk_file_chooser_get_filename(chooser);
    bool written = false;
    if (typed != nullptr) {
        wxString path(typed, *wxConvFileName);
        written = WrittenPath(path) == path;
    }
    g_free(typed);
    return written ? GTK_FILE_CHOOSER_CONFIRMATION_CONFIRM : GTK_FILE_CHOOSER_CONFIRMATION_ACCEPT_FILENAME;
}

}  // namespace

void CFrame_Quillmap::BindFileHandlers()
{
    Bind(wxEVT_MENU, &CFrame_Quillmap::OnOpen, this, ID_OPEN);
    Bind(wxEVT_MENU, &CFrame_Quillmap::OnOpen, this, TOOL_OPEN);
    Bind(wxEVT_MENU, &CFrame_Quillmap::OnSave, this, ID_SAVE);
    Bind(wxEVT_MENU, &CFrame_Quillmap::OnSave, this, TOOL_SAVE);
    Bind(wxEVT_MENU, &CFrame_Quillmap::OnSaveAs, this, ID_SAVE_AS);
    Bind(wxEventTypeTag<wxCommandEvent>(EVT_FILE_OPENED), &CFrame_Quillmap::OnFileOpened, this);
}

// Only a trailing ".clf" goes: the file saved is always the one the dialog
// named, with ".clf" added when it had none.
void CFrame_Quillmap::SplitFilePath(const wxString& directory, const wxString& chosenName, wxString* folder,
                                    wxString* name)
{
    *name = chosenName;
    if (name->EndsWith(".clf"))
        name->RemoveLast(4);
    *folder = directory;
    if (!folder->EndsWith(wxString(wxFILE_SEP_PATH)))
        *folder += wxFILE_SEP_PATH;
}

void CFrame_Quillmap::SplitFilePath(const wxFileDialog& dialog, wxString* folder, wxString* name)
{
    wxFileName chosen(dialog.GetPath());
    SplitFilePath(chosen.GetPath(), chosen.GetFullName(), folder, name);
}

bool CFrame_Quillmap::WriteWork(const wxString& folder, const wxString& name)
{
    wxString text =
        wxString::Format(wxGetTranslation("Cannot save the file \"%s\"."), folder + name + ".clf");
    // A file of points that do not pair up would not open again.
    if (!ctrl->GetModel()->PairsUp()) {
        ShowMessageBox(wxOK, wxGetTranslation("Save"), text + "\n" + UnpairedPointsText());
        return false;
    }
    // The job's copies mapped to camera picture pixels, as the generator
    // sees them.
    std::unique_ptr<PointTableJob> job(MakePointTableJob());
    bool written =
        job && MapJobPointsToCameras(job.get()) &&
        CQuillmapCtrl::SaveFile(controllerCamera, auxiliaryCamera, job->pairs, folder + name + ".clf");
    if (!written)
        ShowMessageBox(wxOK, wxGetTranslation("Save"), text);
    return written;
}

wxString CFrame_Quillmap::UnpairedPointsText() const
{
    return wxString::Format(
        wxGetTranslation(
            "The controller camera has %d points and the auxiliary camera %d: they do not pair up."),
        static_cast<int>(ctrl->GetControllerPoints()->GetCount()),
        static_cast<int>(ctrl->GetAuxiliaryPoints()->GetCount()));
}

bool CFrame_Quillmap::SaveFile()
{
    if (!WriteWork(fileFolder, fileName))
        return false;
    MarkSaved();
    fileNamed = true;
    UpdateUi();
    return true;
}

bool CFrame_Quillmap::MayReplace(const wxString& path)
{
    wxFileName file(path);
    wxString question =
        wxString::Format(wxGetTranslation("A file named \"%s\" already exists. Do you want to replace it?"),
                         file.GetFullName()) +
        "\n" +
        wxString::Format(
            wxGetTranslation("The file already exists in \"%s\". Replacing it will overwrite its contents."),
            file.GetPath());
    return ShowMessageBox(wxOK | wxNO, wxGetTranslation("Save As"), question) == wxID_OK;
}

int CFrame_Quillmap::SaveAs()
{
    wxFileDialog dialog(this, wxGetTranslation("Save As"), fileFolder, fileName + ".clf", kFileFilter,
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    g_signal_connect(dialog.GetHandle(), "confirm-overwrite", G_CALLBACK(ConfirmTypedFile), nullptr);
    dialog.Centre();
    int answer = dialog.ShowModal();
    if (answer == wxID_CANCEL)
        return answer;
    wxString folder;
    wxString name;
    SplitFilePath(dialog, &folder, &name);
    const wxString path = folder + name + ".clf";
    // A name typed without ".clf" was not asked about; No saves nothing.
    if (path != dialog.GetPath() && wxFileName::FileExists(path) && !MayReplace(path))
        return wxID_CANCEL;
    // The work keeps its old name when the new file could not be written.
    if (!WriteWork(folder, name))
        return wxID_CANCEL;
    fileFolder = folder;
    fileName = name;
    MarkSaved();
    fileNamed = true;
    UpdateUi();
    return answer;
}

void CFrame_Quillmap::OnSave(wxCommandEvent&)
{
    if (fileNamed) {
        SaveFile();
    } else {
        SaveAs();
    }
}

void CFrame_Quillmap::OnSaveAs(wxCommandEvent&)
{
    SaveAs();
}

int CFrame_Quillmap::AskSaveChanges()
{
    if (!HasUnsavedChanges())
        return wxID_OK;
    wxString shownName = fileNamed ? fileFolder + fileName + ".clf" : fileName;
    wxString question = wxString::Format(wxGetTranslation("Save file \"%s\" ?"), shownName);
    int answer = ShowMessageBox(wxOK | wxNO | wxCANCEL, wxGetTranslation("Save"), question);
    if (answer != wxID_OK)
        return answer;
    // A save that did not happen keeps the work open.
    if (fileNamed)
        return SaveFile() ? wxID_OK : wxID_CANCEL;
    return SaveAs() == wxID_CANCEL ? wxID_CANCEL : wxID_OK;
}

void CFrame_Quillmap::NewLoadSlots()
{
    for (CameraPoints* slot : {&controllerLoadSlot, &auxiliaryLoadSlot}) {
        slot->entry = NewCameraEntry();
        slot->points = new CPointList;
    }
}

void CFrame_Quillmap::DeleteLoadSlots(bool all)
{
    for (CameraPoints* slot : {&controllerLoadSlot, &auxiliaryLoadSlot}) {
        if (slot->entry != nullptr) {
            delete slot->entry->discoveryRecord;
            slot->entry->discoveryRecord = nullptr;
            delete slot->entry->snapshot;
            slot->entry->snapshot = nullptr;
        }
        if (slot->points != nullptr)
            CQuillmapModel::DeleteListPoints(slot->points);
        if (all) {
            delete slot->entry;
            slot->entry = nullptr;
            delete slot->points;
            slot->points = nullptr;
        }
    }
}

void CFrame_Quillmap::StartOpening()
{
    opener = ctrl->OpenFile(&controllerLoadSlot, &auxiliaryLoadSlot, openingFolder + openingName + ".clf");
    if (!opener) {
        // No thread for the opening: said as a lack of memory, as the
        // opening's own failures are.
        DeleteLoadSlots(true);
        controllerPasswordPrompts = 0;
        auxiliaryPasswordPrompts = 0;
        ShowMessageBox(wxOK, wxGetTranslation("Open Calibration File"),
                       CFileOpener::GetErrorText(SYS_E_NO_MEMORY, nullptr));
        return;
    }
    ShowProgress(wxGetTranslation("Open Calibration File"),
                 wxGetTranslation("Loading camera information, please wait."));
}

void CFrame_Quillmap::OnOpen(wxCommandEvent&)
{
    // The slots belong to the opening that runs until its EVT_FILE_OPENED.
    if (controllerLoadSlot.entry != nullptr)
        return;
    // An opened file replaces the cameras and the table a running upload reads.
    if (uploadRunning)
        return;
    if (AskSaveChanges() == wxID_CANCEL)
        return;
    wxFileDialog dialog(this, wxGetTranslation("Open"), fileFolder, wxString(), kFileFilter,
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    dialog.Centre();
    if (dialog.ShowModal() == wxID_CANCEL)
        return;
    // The work's file is always its name with ".clf": any other file chosen
    // would be read as one file and saved as another.
    if (WrittenPath(dialog.GetPath()) != dialog.GetPath()) {
        ShowMessageBox(wxOK, wxGetTranslation("Open Calibration File"),
                       wxString::Format(wxGetTranslation("Cannot open the file \"%s\".\nThe name of a "
                                                         "calibration file ends in \".clf\"."),
                                        dialog.GetPath()));
        return;
    }
    NewLoadSlots();
    SplitFilePath(dialog, &openingFolder, &openingName);
    StartOpening();
}

void CFrame_Quillmap::AdoptOpenedFile()
{
    ClearWork();
    controllerPasswordPrompts = 0;
    auxiliaryPasswordPrompts = 0;
    fileNamed = true;
    fileFolder = openingFolder;
    fileName = openingName;
    CameraEntry* controller = controllerLoadSlot.entry;
    CameraEntry* auxiliary = auxiliaryLoadSlot.entry;
    controllerLoadSlot.entry = nullptr;
    auxiliaryLoadSlot.entry = nullptr;
    // The work's points are in the pixels of the controller's picture as it
    // was matched to the other's. A fisheye picture is square at the
    // camera's largest resolution, which a picture-less controller still
    // tells; matching then sizes the auxiliary picture as it did.
    bool sizeUnknown = false;
    if (controller->snapshot == nullptr) {
        sizeUnknown = controller->pictureWidth <= 0 || controller->pictureWidth > kMaxCellSide;
        if (!sizeUnknown)
            GiveDarkCell(controller, wxSize(controller->pictureWidth, controller->pictureWidth));
        else if (auxiliary->snapshot != nullptr)
            GiveDarkCell(controller, auxiliary->snapshot->GetSize());
        else
            GiveDarkCell(controller, SizeHoldingPoints(controllerLoadSlot.points, auxiliaryLoadSlot.points));
    }
    if (auxiliary->snapshot == nullptr)
        GiveDarkCell(auxiliary, controller->snapshot->GetSize());
    ShowCameras(controller, auxiliary);
    ShowCameraInfoPanel();
    pickingSnapshotPoint = false;
    if (ctrl->SetPoints(controllerLoadSlot.points, auxiliaryLoadSlot.points)) {
        controllerLoadSlot.points = nullptr;
        auxiliaryLoadSlot.points = nullptr;
    }
    DeleteLoadSlots(true);
    MarkSaved();
    MarkTableGenerated();
    UpdateUi();
    // The points are kept as saved, whatever the cell they stand on.
    if (sizeUnknown) {
        ShowMessageBox(wxOK, wxGetTranslation("Open Calibration File"),
                       wxGetTranslation("The controller camera gave no picture and did not tell its picture "
                                        "size.\nThe points are shown as saved; they may not stand on the "
                                        "right places of the picture."));
    }
}

void CFrame_Quillmap::OnFileOpened(wxCommandEvent& event)
{
    HideProgress();
    int32_t code = ClientDataToCode(event.GetClientData());
    int32_t type = ValueToCode(event.GetExtraLong());
    if (code == 0) {
        AdoptOpenedFile();
        return;
    }
    bool controller = type == 0;
    CameraEntry* camera = controller ? controllerLoadSlot.entry : auxiliaryLoadSlot.entry;
    if (code == static_cast<int32_t>(0x80090009) && camera != nullptr) {
        int32_t& prompts = controller ? controllerPasswordPrompts : auxiliaryPasswordPrompts;
        if (AskPassword(camera, wxGetTranslation(controller ? "controller" : "auxiliary"), prompts) == -1) {
            DeleteLoadSlots(true);
            return;
        }
        // The entries keep the new user name and password.
        DeleteLoadSlots(false);
        StartOpening();
        return;
    }
    ShowMessageBox(wxOK, wxGetTranslation("Open Calibration File"), CFileOpener::GetErrorText(code, camera));
    controllerPasswordPrompts = 0;
    auxiliaryPasswordPrompts = 0;
    DeleteLoadSlots(true);
}
