// Main frame: construction, menus, tool bar, enabling rules and the commands
// that need nothing beyond the frame itself.
#include "Frame_Quillmap.h"

#include "Dlg_About.h"
#include "Dlg_Msg.h"
#include "Dlg_Progress.h"
#include "DocumentLauncher.h"
#include "QuillmapCtrl.h"
#include "SnapshotCanvas.h"
#include "XrcLayout.h"

#include <wx/display.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/xrc/xmlres.h>

#include <cstdio>

// Looked up in the program folder by OnUserManual.
const char* const CFrame_Quillmap::MANUAL_FILE_NAME = "KWLD_ig_HLVN_v1.3_20140527_for CD.pdf";
// Relative to the program folder; ShowStartPictures scales it to the panel for both cameras.
const char* const CFrame_Quillmap::BACKGROUND_PICTURE = "image/bg_video_cell_default.jpg";

// Each command's menu item and its tool go to the same handler. Open, Save and Save As are bound
// in BindFileHandlers instead.
wxBEGIN_EVENT_TABLE(CFrame_Quillmap, wxFrame) EVT_SHOW(CFrame_Quillmap::OnShow)
    EVT_CLOSE(CFrame_Quillmap::OnClose) EVT_MENU(CFrame_Quillmap::ID_EXIT, CFrame_Quillmap::OnExit)
        EVT_MENU(CFrame_Quillmap::ID_UNDO, CFrame_Quillmap::OnUndo)
            EVT_MENU(CFrame_Quillmap::ID_REDO, CFrame_Quillmap::OnRedo)
                EVT_MENU(CFrame_Quillmap::ID_DELETE_ALL_POINTS, CFrame_Quillmap::OnDeleteAllPoints)
                    EVT_MENU(CFrame_Quillmap::ID_USER_MANUAL, CFrame_Quillmap::OnUserManual)
                        EVT_MENU(CFrame_Quillmap::ID_ABOUT, CFrame_Quillmap::OnAbout)
                            EVT_MENU(CFrame_Quillmap::TOOL_UNDO, CFrame_Quillmap::OnUndo)
                                EVT_MENU(CFrame_Quillmap::TOOL_REDO, CFrame_Quillmap::OnRedo)
                                    EVT_MENU(CFrame_Quillmap::TOOL_DELETE_ALL_POINTS,
                                             CFrame_Quillmap::OnDeleteAllPoints) wxEND_EVENT_TABLE()

                                        CFrame_Quillmap::CFrame_Quillmap()
{
    if (!wxXmlResource::Get()->LoadFrame(this, nullptr, "rcFrame_Quillmap")) {
        ReportLayoutFault("the frame \"rcFrame_Quillmap\" is missing from XRC_Quillmap.xrc");
    }
    // Made before the controls are looked up; the catch below deletes it again when a lookup
    // throws.
    ctrl = new CQuillmapCtrl(this);
    try {
        FindControls();
        CreateMenus();
        CreateToolBar();
    } catch (...) {
        // The destructor does not run for a half-built frame.
        delete ctrl;
        throw;
    }
    // The handlers are bound only after FindControls, since they attach to the controls it found.
    BindViewHandlers();
    BindSelectCamera(true);
    BindFileHandlers();
    BindSnapshotHandlers();
    BindUploadHandlers();
    // The point-editing controls stay off until cameras are shown. Save, undo, redo and delete-all
    // still follow the work's state.
    EnableControls(false);
    SetTitle(wxGetTranslation("Vellumark"));
    SetIcon(GetProgramIcon());
    InitViewSettings();
}

void CFrame_Quillmap::InitViewSettings()
{
    // The open and save dialogs start in this folder until a file is named.
    fileFolder = GetProgramFolder();
    // Each camera's view settings point at the frame's own widgets and pictures, so they live as
    // long as the frame does.
    controllerView.flipBox = controllerFlipBox;
    controllerView.mirrorBox = controllerMirrorBox;
    auxiliaryView.flipBox = auxiliaryFlipBox;
    auxiliaryView.mirrorBox = auxiliaryMirrorBox;
    for (int i = 0; i < 4; ++i) {
        controllerView.rotationButtons[i] = controllerRotationButtons[i];
        auxiliaryView.rotationButtons[i] = auxiliaryRotationButtons[i];
    }
    controllerView.panel = controllerPanel;
    auxiliaryView.panel = auxiliaryPanel;
    controllerView.picture = &controllerPicture;
    auxiliaryView.picture = &auxiliaryPicture;
}

CFrame_Quillmap::~CFrame_Quillmap()
{
    // A forced close can end the frame while an opening still fills its
    // load slots and would report to it.
    if (opener)
        opener->Abandon();
    // Frees whatever an abandoned opening left in the load slots.
    DeleteLoadSlots(true);
    // DeleteCameras sets the fields to null, so copies are kept to compare against. A chosen
    // camera that is also the one shown is freed only once.
    CameraEntry* keptController = controllerCamera;
    CameraEntry* keptAuxiliary = auxiliaryCamera;
    DeleteCameras();
    // The cameras of a selection that never got its snapshot are ours too.
    if (chosenControllerCamera != keptController)
        FreeCameraEntry(chosenControllerCamera);
    if (chosenAuxiliaryCamera != keptAuxiliary)
        FreeCameraEntry(chosenAuxiliaryCamera);
    DropPointTable();
    // The canvases show the model's points, and a drag under way reads them
    // when it ends: they go before the model. No handler of theirs runs
    // now (Destroy waited for them).
    for (int32_t camera : {0, 1}) {
        CSnapshotCanvas** canvas = CanvasFieldOf(camera);
        delete *canvas;
        *canvas = nullptr;
    }
    // A retired canvas that has already been destroyed reads as null here, and deleting null does
    // nothing.
    for (wxWeakRef<wxWindow>& old : retiredCanvases)
        delete old.get();
    retiredCanvases.clear();
    // The controller goes last, after the canvases and the point table that depend on its model.
    delete ctrl;
}

bool CFrame_Quillmap::Destroy()
{
    // Deleted now, the window would take the canvas and the frame that
    // handler returns into; hidden, it looks closed to the user meanwhile.
    if (AnyViewHandlingEvent()) {
        // Returning true tells the caller the frame will go; the flag holds the real destruction
        // until the views' handlers return.
        destroyWhenViewsReturn = true;
        Hide();
        return true;
    }
    return wxFrame::Destroy();
}

void CFrame_Quillmap::DeleteCameras()
{
    // Each field is set to null right after it is freed, so a second call frees nothing twice.
    FreeCameraEntry(controllerCamera);
    controllerCamera = nullptr;
    FreeCameraEntry(auxiliaryCamera);
    auxiliaryCamera = nullptr;
}

void CFrame_Quillmap::FindControls()
{
    addPointButton = FindControl<wxBitmapButton>(this, "rcBmpButton_AddPoint");
    deletePointButton = FindControl<wxBitmapButton>(this, "rcBmpButton_DeletePoint");
    switchViewButton = FindControl<wxBitmapButton>(this, "rcBmpButton_SwitchSnapshotView");
    controllerPanel = FindControl<wxWindow>(this, "rcPanel_CtrlSnapshotCanvas");
    auxiliaryPanel = FindControl<wxWindow>(this, "rcPanel_AuxiSnapshotCanvas");
    static const char* const controllerTexts[5] = {
        "rcStaticText_ControllerIP", "rcStaticText_ControllerMAC", "rcStaticText_ControllerModel",
        "rcStaticText_ControllerHostName", "rcStaticText_ControllerResolution"};
    static const char* const auxiliaryTexts[5] = {
        "rcStaticText_AuxiliaryIP", "rcStaticText_AuxiliaryMAC", "rcStaticText_AuxiliaryModel",
        "rcStaticText_AuxiliaryHostName", "rcStaticText_AuxiliaryResolution"};
    // Both cameras have the same five texts in the same order: IP, MAC, model, host name and
    // resolution.
    for (int i = 0; i < 5; ++i) {
        controllerInfoTexts[i] = FindControl<wxWindow>(this, controllerTexts[i]);
        auxiliaryInfoTexts[i] = FindControl<wxWindow>(this, auxiliaryTexts[i]);
    }
    controllerMirrorBox = FindControl<wxCheckBox>(this, "rcCheckBox_ControllerMirror");
    controllerFlipBox = FindControl<wxCheckBox>(this, "rcCheckBox_ControllerFlip");
    auxiliaryMirrorBox = FindControl<wxCheckBox>(this, "rcCheckBox_AuxiliaryMirror");
    auxiliaryFlipBox = FindControl<wxCheckBox>(this, "rcCheckBox_AuxiliaryFlip");
    static const char* const controllerRotations[4] = {
        "rcRadioBtn_ControllerZeroDegree", "rcRadioBtn_Controller90Degree", "rcRadioBtn_Controller180Degree",
        "rcRadioBtn_Controller270Degree"};
    static const char* const auxiliaryRotations[4] = {
        "rcRadioBtn_AuxiliaryZeroDegree", "rcRadioBtn_Auxiliary90Degree", "rcRadioBtn_Auxiliary180Degree",
        "rcRadioBtn_Auxiliary270Degree"};
    // Index i is the button for i times 90 degrees, matching the order of the names above.
    for (int i = 0; i < 4; ++i) {
        controllerRotationButtons[i] = FindControl<wxRadioButton>(this, controllerRotations[i]);
        auxiliaryRotationButtons[i] = FindControl<wxRadioButton>(this, auxiliaryRotations[i]);
    }
    controllerOverview = FindControl<wxWindow>(this, "rcBmp_ControllerOverview");
    auxiliaryOverview = FindControl<wxWindow>(this, "rcBmp_AuxiliaryOverview");
    auxiliaryInfoPanel = FindControl<wxWindow>(this, "rcPanel_AuxiliaryInfo");
    auxiliaryInfoTextPanel = FindControl<wxWindow>(this, "rcPanel_AuxiliaryInfoText");
    getNewSnapshotPanel = FindControl<wxWindow>(this, "rcPanel_GetNewSnapshot");
    getSnapshotButton = FindControl<wxWindow>(this, "rcButton_GetSnapshot");
    identicalExposureButton = FindControl<wxRadioButton>(this, "rcRadioBtn_IdenticalExposureInfo");
    variousExposureButton = FindControl<wxRadioButton>(this, "rcRadioBtn_VariousExposureInfo");
    startVariousExposureButton = FindControl<wxWindow>(this, "rcBtn_GetSnapshotByVariousExpInfo");
    snapshotDescriptionText = FindControl<wxTextCtrl>(this, "rcTextCtrl_GetNewSnapsghotDescription");
    // This is the same text OnSwitchSnapshotView sets when it returns to the regional view.
    switchViewButton->SetToolTip(wxGetTranslation("Switch the snapshots to full view"));
}

void CFrame_Quillmap::CreateMenus()
{
    wxMenuBar* menuBar = GetMenuBar();
    // The menus are taken by position: 0 file, 1 edit, 2 camera and 3 help. EnableControls greys
    // the edit menu through position 1.
    if (menuBar == nullptr || menuBar->GetMenuCount() < 4) {
        ReportLayoutFault("the frame layout needs a menu bar with four menus");
    }
    fileMenu = menuBar->GetMenu(0);
    editMenu = menuBar->GetMenu(1);
    cameraMenu = menuBar->GetMenu(2);
    helpMenu = menuBar->GetMenu(3);
    fileMenu->Append(ID_OPEN, wxGetTranslation("&Open...\tCtrl+O"));
    fileMenu->Append(ID_SAVE, wxGetTranslation("&Save\tCtrl+S"));
    fileMenu->Append(ID_SAVE_AS, wxGetTranslation("Save &as...\tCtrl+Shift+S"));
    fileMenu->AppendSeparator();
    fileMenu->Append(ID_EXIT, wxGetTranslation("&Exit\tAlt+F4"));
    editMenu->Append(ID_UNDO, wxGetTranslation("&Undo\tCtrl+Z"));
    editMenu->Append(ID_REDO, wxGetTranslation("&Redo\tCtrl+Y"));
    editMenu->AppendSeparator();
    editMenu->Append(ID_DELETE_ALL_POINTS, wxGetTranslation("&Delete all points...\tCtrl+Shift+D"));
    cameraMenu->Append(ID_SELECT_CAMERA, wxGetTranslation("S&elect camera...\tCtrl+E"));
    cameraMenu->Append(ID_UPLOAD, wxGetTranslation("&Upload point table to controller camera...\tCtrl+U"));
    helpMenu->Append(ID_USER_MANUAL, wxGetTranslation("&Open user's manual\tF1"));
    helpMenu->Append(ID_ABOUT, wxGetTranslation("&About...\tShift+F1"));
    // Undo, redo and delete-all stay off until the model has something to undo, redo or delete.
    menuBar->Enable(ID_UNDO, false);
    menuBar->Enable(ID_REDO, false);
    menuBar->Enable(ID_DELETE_ALL_POINTS, false);
}

void CFrame_Quillmap::CreateToolBar()
{
    struct Tool {
        int id;
        const char* picture;
        const char* help;
    };
    static const Tool tools[TOOL_COUNT] = {
        {TOOL_OPEN, "image/Open.png", "Open..."},
        {TOOL_SAVE, "image/Save.png", "Save"},
        {TOOL_UNDO, "image/Undo.png", "Undo"},
        {TOOL_REDO, "image/Redo.png", "Redo"},
        {TOOL_DELETE_ALL_POINTS, "image/DeleteAllPoints.png", "Delete all points"},
        {TOOL_SELECT_CAMERA, "image/Search_16x16.png", "Select camera..."},
        {TOOL_UPLOAD, "image/Upload.png", "Upload point table to controller camera..."},
    };
    // A missing picture file leaves the bitmap null, which counts as a fault just as a picture
    // that failed to load does.
    for (int i = 0; i < TOOL_COUNT; ++i) {
        if (wxFileName::FileExists(tools[i].picture)) {
            toolBitmaps[i] = std::make_unique<wxBitmap>(tools[i].picture, wxBITMAP_TYPE_PNG);
        }
        if (!toolBitmaps[i] || !toolBitmaps[i]->IsOk()) {
            ReportLayoutFault(wxString::Format("cannot load the tool picture \"%s\"", tools[i].picture));
        }
    }
    toolBar = GetToolBar();
    if (toolBar == nullptr) {
        // XRC makes the tool bar a child of the frame without always attaching it.
        for (wxWindow* child : GetChildren()) {
            toolBar = dynamic_cast<wxToolBar*>(child);
            if (toolBar != nullptr)
                break;
        }
        if (toolBar == nullptr)
            ReportLayoutFault("the frame layout has no tool bar");
        SetToolBar(toolBar);
    }
    // Removes any tools the layout put there, so that only this table's tools are shown, in this
    // order.
    toolBar->ClearTools();
    for (int i = 0; i < TOOL_COUNT; ++i) {
        // The separators split the tools into three groups: file, editing, and camera.
        if (tools[i].id == TOOL_UNDO || tools[i].id == TOOL_SELECT_CAMERA)
            toolBar->AddSeparator();
        toolBar->AddTool(tools[i].id, wxString(), *toolBitmaps[i], wxGetTranslation(tools[i].help));
    }
    toolBar->Realize();
    // Off at the start, like the matching menu items.
    toolBar->EnableTool(TOOL_UNDO, false);
    toolBar->EnableTool(TOOL_REDO, false);
    toolBar->EnableTool(TOOL_DELETE_ALL_POINTS, false);
}

// GTK keeps a menu item's accelerator live while its menu is greyed as a
// whole, and events can come from elsewhere too: a command runs only while
// the user could reach it by its menu item or tool.
bool CFrame_Quillmap::TryBefore(wxEvent& event)
{
    if (event.GetEventType() == wxEVT_MENU && !IsCommandEnabled(event.GetId()))
        return true;
    return wxFrame::TryBefore(event);
}

bool CFrame_Quillmap::IsCommandEnabled(int id) const
{
    // Only ids in the two contiguous ranges TOOL_OPEN..TOOL_UPLOAD and ID_OPEN..ID_ABOUT are
    // checked; every other command runs.
    bool tool = id >= TOOL_OPEN && id <= TOOL_UPLOAD;
    if (!tool && (id < ID_OPEN || id > ID_ABOUT))
        return true;
    // A disabled frame blocks every command in both ranges.
    if (!IsEnabled())
        return false;
    // A tool id is judged by its tool alone; without a tool bar it counts as enabled.
    if (tool)
        return toolBar == nullptr || toolBar->GetToolEnabled(id);
    wxMenuBar* menuBar = GetMenuBar();
    wxMenu* menu = nullptr;
    wxMenuItem* item = menuBar != nullptr ? menuBar->FindItem(id, &menu) : nullptr;
    // An id that no menu item carries is let through.
    if (item == nullptr)
        return true;
    if (!item->IsEnabled())
        return false;
    // A menu item that is enabled still counts as off while its top-level menu is greyed.
    for (size_t i = 0; i < menuBar->GetMenuCount(); ++i) {
        if (menuBar->GetMenu(i) == menu)
            return menuBar->IsEnabledTop(i);
    }
    return true;
}

void CFrame_Quillmap::MarkChanged()
{
    // editRevision counts edits. The Mark and Unmark calls come in pairs around an attempt, so an
    // edit the model refuses leaves the count where it was.
    ++editRevision;
}

void CFrame_Quillmap::UnmarkChanged()
{
    --editRevision;
}

// Keeps a table that was current still current across this change. For example, with edit and
// table revisions both at 5, both move to 6; with the table at 4, the edit revision moves to 6 and
// the table stays behind.
void CFrame_Quillmap::MarkUnsaved()
{
    bool tableCurrent = IsTableCurrent();
    ++editRevision;
    if (tableCurrent)
        tableRevision = editRevision;
}

void CFrame_Quillmap::MarkSaved()
{
    // The work counts as saved at the current edit revision.
    savedRevision = editRevision;
}

void CFrame_Quillmap::MarkTableGenerated()
{
    tableRevision = editRevision;
}

void CFrame_Quillmap::EnableControls(bool enable)
{
    addPointButton->Enable(enable);
    deletePointButton->Enable(enable);
    // The view switch follows NeedsRegionalView alone, whatever the enable argument is.
    switchViewButton->Enable(NeedsRegionalView());
    wxMenuBar* menuBar = GetMenuBar();
    bool unsaved = HasUnsavedChanges();
    menuBar->Enable(ID_SAVE, unsaved);
    toolBar->EnableTool(TOOL_SAVE, unsaved);
    // Position 1 is the edit menu; greying it also blocks its accelerators through TryBefore.
    menuBar->EnableTop(1, enable);
    bool canUndo = ctrl->GetUndoCount() != 0;
    bool canRedo = ctrl->GetRedoCount() != 0;
    menuBar->Enable(ID_UNDO, canUndo);
    toolBar->EnableTool(TOOL_UNDO, canUndo);
    menuBar->Enable(ID_REDO, canRedo);
    toolBar->EnableTool(TOOL_REDO, canRedo);
    bool hasPairs = ctrl->GetPointCount() != 0;
    UpdateUploadCommand();
    menuBar->Enable(ID_DELETE_ALL_POINTS, hasPairs);
    toolBar->EnableTool(TOOL_DELETE_ALL_POINTS, hasPairs);
    for (wxCheckBox* box : {controllerMirrorBox, controllerFlipBox, auxiliaryMirrorBox, auxiliaryFlipBox}) {
        box->Enable(enable);
    }
    for (int i = 0; i < 4; ++i) {
        controllerRotationButtons[i]->Enable(enable);
        auxiliaryRotationButtons[i]->Enable(enable);
    }
    getSnapshotButton->Enable(enable);
    identicalExposureButton->Enable(enable);
    variousExposureButton->Enable(enable);
    // The button that starts the various-exposure snapshot is shown only while the
    // various-exposure choice is selected.
    ShowExposureStart(variousExposureButton->GetValue());
    // A pick awaited on the panel keeps the point edits off through every
    // model change until it is made or the panel closes.
    if (getNewSnapshotPanel->IsShown())
        EnableSnapshotControls();
}

void CFrame_Quillmap::ShowExposureStart(bool show)
{
    startVariousExposureButton->Show(show);
    // The sizer gave a hidden button no room.
    getNewSnapshotPanel->Layout();
    getNewSnapshotPanel->Refresh();
}

bool CFrame_Quillmap::NeedsRegionalView() const
{
    // Without a controller snapshot no regional view is needed.
    if (controllerCamera == nullptr || controllerCamera->snapshot == nullptr)
        return false;
    wxSize panelSize = controllerPanel->GetSize();
    // True when the snapshot is larger than the panel in either direction. For example, 1920x1080
    // in an 800x600 panel gives true.
    return controllerCamera->snapshot->GetWidth() > panelSize.x ||
           controllerCamera->snapshot->GetHeight() > panelSize.y;
}

void CFrame_Quillmap::UpdateTitle()
{
    wxString title = wxString::Format("%s - %s", fileName, wxGetTranslation("Vellumark"));
    // A leading "*" marks unsaved work.
    if (HasUnsavedChanges())
        title = "*" + title;
    SetTitle(title);
}

void CFrame_Quillmap::UpdateUi()
{
    EnableControls(true);
    UpdateTitle();
}

void CFrame_Quillmap::ShowProgress(const wxString& caption, const wxString& message)
{
    // The frame keeps this dialog until HideProgress finishes and deletes it.
    progress = new CDlg_Progress(this, caption, message);
    progress->Show();
}

void CFrame_Quillmap::HideProgress()
{
    // Without a shown dialog nothing happens, so calling this again is harmless.
    if (progress == nullptr)
        return;
    progress->Finish();
    delete progress;
    progress = nullptr;
}

// GTK may send the show event again (a hide and show of the frame); the views
// are made only once.
void CFrame_Quillmap::OnShow(wxShowEvent& event)
{
    if (!event.IsShown() || showHandled)
        return;
    showHandled = true;
    FitToWorkArea();
    // The flag stays set for the size handler bound next.
    fitPending = true;
    Bind(wxEVT_SIZE, &CFrame_Quillmap::OnFrameExtentsKnown, this);
    ShowStartPictures();
}

void CFrame_Quillmap::ShowStartPictures()
{
    wxSize panelSize = controllerPanel->GetSize();
    wxString backgroundPath = GetProgramFolder() + "/" + BACKGROUND_PICTURE;
    wxImage background;
    if (wxFileName::FileExists(backgroundPath))
        background.LoadFile(backgroundPath, wxBITMAP_TYPE_ANY);
    // The pictures are scaled to the controller panel, and each camera gets its own copy. When the
    // background cannot be read or the panel has no size yet, the pictures stay as they were, but
    // the canvases are still made.
    if (background.IsOk() && panelSize.x > 0 && panelSize.y > 0) {
        background.Rescale(panelSize.x, panelSize.y);
        controllerPicture = background.Copy();
        auxiliaryPicture = background.Copy();
    } else {
        std::fprintf(stderr, "Quillmap: cannot read the background picture \"%s\"\n",
                     static_cast<const char*>(backgroundPath.utf8_str()));
    }
    CreateInitialCanvases();
}

void CFrame_Quillmap::OnClose(wxCloseEvent& event)
{
    // An upload's workers still report to the frame and read its table; an
    // opening fills the frame's load slots until it reports.
    bool opening = controllerLoadSlot.entry != nullptr;
    // Only a close that can be vetoed is stopped; a forced close goes on, and the destructor
    // abandons the opening.
    if ((uploadRunning || opening) && event.CanVeto()) {
        event.Veto();
        return;
    }
    // Cancel returns without Skip, so the frame stays open.
    if (AskSaveChanges() == wxID_CANCEL)
        return;
    event.Skip();
}

void CFrame_Quillmap::OnExit(wxCommandEvent&)
{
    // Goes through OnClose, with its veto and its question about saving.
    Close();
}

// An undo is a change too: after a save, undo and a new edit, the work must
// still count as unsaved.
void CFrame_Quillmap::OnUndo(wxCommandEvent&)
{
    MarkChanged();
    if (!ctrl->Undo())
        UnmarkChanged();
}

void CFrame_Quillmap::OnRedo(wxCommandEvent&)
{
    // Counted as a change like Undo, and taken back when there was nothing to redo.
    MarkChanged();
    if (!ctrl->Redo())
        UnmarkChanged();
}

void CFrame_Quillmap::OnDeleteAllPoints(wxCommandEvent&)
{
    // The count is taken back when the model deleted nothing.
    MarkChanged();
    if (!ctrl->DeleteAllPoints())
        UnmarkChanged();
}

// The message says what is missing: the opener, a PDF viewer or the file.
void CFrame_Quillmap::OnUserManual(wxCommandEvent&)
{
    // LaunchDocument calls this only on failure; a failure not listed here gets the general text.
    auto showFailure = [](DocumentLaunchFailure failure) {
        wxString text = wxGetTranslation("Cannot open the user's manual.");
        if (failure == DOCUMENT_NO_OPENER)
            text = wxGetTranslation("Cannot open the user's manual: xdg-open is not installed.");
        else if (failure == DOCUMENT_NO_VIEWER)
            text = wxGetTranslation("Cannot open the user's manual: no program to view PDF files is set up.");
        else if (failure == DOCUMENT_NO_FILE)
            text = wxGetTranslation("Cannot open the user's manual: the file is missing.");
        ShowMessageBox(wxOK, wxGetTranslation("Open User's Manual"), text);
    };
    LaunchDocument(GetProgramFolder() + "/" + MANUAL_FILE_NAME, showFailure);
}

void CFrame_Quillmap::OnAbout(wxCommandEvent&)
{
    // The About dialog is shown modally on the stack and gone when it closes.
    CDlg_About about;
    about.ShowModal();
}
